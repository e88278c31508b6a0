// The CD wizard's driving of the disc programs, below its window: starting
// DirectCD and Drag-to-Disc, waiting for their windows and for the keyboard
// focus (bounded, events served), keying Drag-to-Disc to format the chosen
// drive, taking the keyboard back, and asking the drive's door. It says
// nothing to the operator: each step returns what happened, and the window
// says it in its own words.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/ui.h"

namespace trimora::ui {

class DiscProgramDriver {
 public:
  // present tells whether the wizard is still open: a wait ends when it is
  // not. Everything given must outlive the driver.
  DiscProgramDriver(platform::Ui& ui, platform::System& system, platform::Keyboard& keyboard,
                    platform::FileSystem& fs, std::function<bool()> present);

  // True while a wait for a disc program's window or for the focus runs: the
  // wizard's page buttons do nothing then.
  bool Waiting() const { return waiting_; }

  // Starts DirectCD from path, told the chosen drive (none: nullptr), and
  // brings its window forward when it is there already. What the start
  // reports is not looked at.
  void StartDirectCd(const std::string& path, const platform::CdRecorder* drive);
  // True once DirectCD's window, shown since its last start, is gone: the
  // operator has closed it. Asked again and again, it looks each time.
  bool DirectCdClosed();

  enum class Format {
    KeysSent,       // every group of keys went into Drag-to-Disc holding the focus
    NotForwarded,   // its window did not come or take the focus: no more keys sent
    FocusTaken,     // keys had gone in, then another window took the focus: the rest not sent
    KeysRefused,    // the system refused a key: *why says which
    WizardClosed,   // the wizard was closed during a wait
  };
  // Has Drag-to-Disc (started from path when its window is not there) format
  // the disc in drive, the index-th drive of the list it shares with the
  // wizard. Each group of keys goes in only while Drag-to-Disc holds the
  // keyboard focus, looked at again before every group; once it has held it,
  // nothing of the wizard's moves the focus, so a group that finds it
  // elsewhere stops the keys at once (the operator clicked another window).
  // Once the keys are sent, it waits a little for the disc to show its
  // medium.
  Format FormatWithDragToDisc(const std::string& path, const platform::CdRecorder* drive, int index,
                              std::string* why);

  // Activates own (the wizard's window) when the focus is elsewhere, and
  // waits for the focus to come.
  void TakeFocusBack(platform::WindowId own);

  // Asks the disc program holding drive to eject its disc; a real drive no
  // program holds gets its tray opened. True when a disc program took the
  // request (and shows its eject dialog).
  bool AskEject(const platform::CdRecorder* drive);
  // Drag-to-Disc's eject dialog, waited for; 0 when it did not come or the
  // wizard was closed during the wait.
  platform::WindowId WaitForEjectDialog();
  // Brings window forward.
  void BringForward(platform::WindowId window);

 private:
  // The window titled exactly title, looked for until it exists or seconds
  // of the clock have passed, events served meanwhile; 0 when it did not
  // come or the wizard was closed during the wait.
  platform::WindowId WaitForWindow(const std::string& title, int seconds);
  // True once the keyboard focus is in window, looked at until seconds of
  // the clock have passed, events served meanwhile; false when it did not
  // come or the wizard was closed during the wait.
  bool WaitForFocus(platform::WindowId window, int seconds);
  // Serves events until done() holds or seconds of the clock have passed (a
  // clock set back ends the wait too); the wait ends when the wizard closes.
  void WaitUntil(const std::function<bool()>& done, int seconds);

  platform::Ui& ui_;
  platform::System& system_;
  platform::Keyboard& keyboard_;
  platform::FileSystem& fs_;
  std::function<bool()> present_;
  bool waiting_ = false;
  bool directCdSeen_ = false;  // DirectCD's window has shown since its start
};

}  // namespace trimora::ui

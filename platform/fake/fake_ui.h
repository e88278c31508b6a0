// A Ui for tests: dialogs answer from scripted queues, message boxes and
// shell opens are recorded, time is virtual, and a modal window runs a
// test-provided script (the operator's actions while it is open) and is
// closed afterwards if the script left it open. A window still open when
// the FakeUi goes keeps it as its observer: destroy such windows first (or
// do not touch them afterwards).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forms/form.h"
#include "platform/ui.h"

namespace trimora::platform {

struct RecordedMessage {
  std::string title;
  std::string text;
  MessageButtons buttons = MessageButtons::Ok;
  friend bool operator==(const RecordedMessage&, const RecordedMessage&) = default;
};

class FakeUi : public Ui, private forms::ControlObserver {
 public:
  FakeUi() = default;

  // --- Scripted answers --------------------------------------------------
  // Answers of the open and save dialogs, in order; nothing = Cancel. An
  // empty queue answers Cancel.
  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  // Answers of message boxes, in order; an empty queue answers Ok for an OK
  // box and Yes for a Yes/No box.
  std::deque<MessageAnswer> messageAnswers;
  // What the operator does while each modal window is open, in order of the
  // windows shown. An empty queue leaves the window to be closed at once.
  std::deque<std::function<void(forms::Form&)>> modalScripts;
  // Runs at every Yield, after the count went up (e.g. click Cancel at the
  // third block).
  std::function<void()> onYield;
  // Runs after a message box was recorded.
  std::function<void(const RecordedMessage&)> onMessage;
  bool shellOpenResult = true;
  // What AvailableScreen answers: a 1280 x 1024 pixel screen at 96 dpi.
  forms::Rect availableScreen{0, 0, 1280 * 15, 1024 * 15};
  LocalTime now{{2024, 5, 17}, 10, 20, 30};

  // --- Records ------------------------------------------------------------
  std::vector<RecordedMessage> messages;
  std::vector<FileDialogOptions> openDialogs;
  std::vector<FileDialogOptions> saveDialogs;
  std::vector<std::string> shellOpens;
  std::vector<std::string> modalForms;  // names, in order shown
  int yields = 0;

  // Texts of the recorded messages, in order.
  std::vector<std::string> MessageTexts() const;

  // --- Windows and time -------------------------------------------------------
  // Shows form as a non-modal window (the main window): runs Form_Load and
  // returns; it stays open until it asks to close or Close is called.
  void Show(forms::Form& form);
  // Closes an open window: Form_Unload runs once. Not asked: the end of a
  // modal window's script closes it this way.
  void Close(forms::Form& form);
  // The operator closes form through its title bar (and the form's own
  // RequestClose): closed unless Form_QueryUnload refuses; true when closed.
  bool CloseWindow(forms::Form& form);
  bool IsShown(const forms::Form& form) const;
  // Lets ms milliseconds of virtual time pass, firing the Tick of every
  // enabled timer of the open windows each time its interval elapses.
  void Advance(int ms);
  std::int64_t ElapsedMs() const { return clock_ms_; }

  // --- Ui ---------------------------------------------------------------------
  void ShowModal(forms::Form& form, forms::Form* owner) override;
  MessageAnswer MessageBox(forms::Form* owner, const std::string& text, const std::string& title,
                           MessageButtons buttons) override;
  std::optional<std::string> OpenFileDialog(forms::Form* owner, const FileDialogOptions& options) override;
  std::optional<std::string> SaveFileDialog(forms::Form* owner, const FileDialogOptions& options) override;
  void Yield() override;
  bool ShellOpen(const std::string& path) override;
  forms::Rect AvailableScreen(const forms::Form&) override { return availableScreen; }
  LocalTime Now() override { return now; }
  // windowIdBase + the form's place among the open windows (from 0); 0 when
  // it is not shown.
  std::uint64_t WindowIdOf(const forms::Form& form) override;
  std::uint64_t windowIdBase = 1;

 private:
  struct Shown {
    forms::Form* form;
    forms::ControlObserver* previousObserver;
  };
  void Open(forms::Form& form);
  void ControlChanged(forms::Control& control) override;
  void FormChanged(forms::Form& form) override;
  void FocusChanged(forms::Control& control) override;
  void Arm(forms::Control& timer);
  forms::ControlObserver* PreviousObserver(const forms::Form& form) const;

  std::vector<Shown> shown_;
  struct Armed {
    std::int64_t due;  // virtual time of the next tick
    int interval;
  };
  std::map<forms::Control*, Armed> due_;  // the enabled timers of open windows
  std::int64_t clock_ms_ = 0;
};

}  // namespace trimora::platform

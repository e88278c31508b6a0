// The desktop half of the platform seam: program launch, the CD/DVD
// recorders and their doors, and the top-level windows of the desktop. Files
// and folders (open, read, write, list, copy, move, delete) are in files.h.
// Nothing here throws; every call reports failure in its result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trimora::platform {

// A drive that burns the files of a folder onto a disc. The kernel's CD
// recorders have a device; an image recorder, declared in the settings,
// writes an image file instead.
struct CdRecorder {
  std::string name;        // "sr0", or the image recorder's name
  std::string device;      // "/dev/sr0", or the path of the image file
  bool image = false;      // true: device is the path of an image file
  std::string discFolder;  // the folder that stands for the disc; "" until the settings give one
  std::int64_t imageCapacity = 0;  // bytes of an image recorder's blank medium; 0 for a real drive
  std::string model{};             // a real drive's vendor and model as the kernel knows them; "" when unknown
  friend bool operator==(const CdRecorder&, const CdRecorder&) = default;
};

// A top-level window of the desktop; 0 stands for none.
using WindowId = std::uint64_t;

struct TopLevelWindow {
  WindowId id = 0;
  std::string title;  // UTF-8
  friend bool operator==(const TopLevelWindow&, const TopLevelWindow&) = default;
};

class System {
 public:
  virtual ~System() = default;

  // Starts the program argv[0] (a path, or a name looked up in PATH) with
  // the arguments argv, each passed as it is, never through a shell. The
  // program runs detached: in a session of its own, its input and output on
  // /dev/null, reaped when it ends; the call does not wait for it. False
  // when argv is empty or the program could not be started.
  virtual bool Launch(const std::vector<std::string>& argv) = 0;
  // The full path of this program's executable file; "" when unknown.
  virtual std::string ExecutablePath() = 0;

  // The CD recorders the kernel lists (drives that can write CD-R), in the
  // order of their names. Image recorders come from the settings and are
  // added by the caller. Empty when there are none or the list is unreadable.
  virtual std::vector<CdRecorder> CdRecorders() = 0;
  // Opens the tray of the drive whose device node is device. False when
  // device is no block device, cannot be opened or refuses to eject.
  virtual bool OpenDoor(const std::string& device) = 0;
  // Asks the disc program that holds the drive of discFolder to eject its
  // disc, which it answers with its eject dialog. False when no disc program
  // of this user holds that drive.
  virtual bool EjectHeldDisc(const std::string& discFolder) = 0;

  // The top-level windows shown on the desktop, topmost first where the
  // system knows the stacking order. Hidden windows do not count. Empty when
  // there is no window system.
  virtual std::vector<TopLevelWindow> TopLevelWindows() = 0;
  // Brings window to the foreground and gives it the keyboard focus. False
  // when it no longer exists or the request cannot be made; true means the
  // request was made, the desktop carries it out when it gets to it.
  virtual bool ActivateWindow(WindowId window) = 0;
  // True when the keyboard focus of the desktop is in window (on it or on a
  // window inside it); false when it is elsewhere, nowhere or unknown.
  virtual bool HasFocus(WindowId window) = 0;

  // The topmost window titled exactly title; 0 when there is none.
  WindowId FindWindow(const std::string& title);
  // The window titled exactly title or, when there is none, the topmost one
  // whose title begins with title; 0 when there is neither.
  WindowId FindWindowTitled(const std::string& title);
  // Activates FindWindowTitled(title). False when there is none or the
  // activation fails.
  bool ActivateWindowTitled(const std::string& title);
};

// Forwards every call to another system, so that a test double needs to
// override only the calls it changes.
class SystemWrapper : public System {
 public:
  explicit SystemWrapper(System& target) : target_(target) {}
  bool Launch(const std::vector<std::string>& argv) override { return target_.Launch(argv); }
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  std::vector<CdRecorder> CdRecorders() override { return target_.CdRecorders(); }
  bool OpenDoor(const std::string& device) override { return target_.OpenDoor(device); }
  bool EjectHeldDisc(const std::string& discFolder) override { return target_.EjectHeldDisc(discFolder); }
  std::vector<TopLevelWindow> TopLevelWindows() override { return target_.TopLevelWindows(); }
  bool ActivateWindow(WindowId window) override { return target_.ActivateWindow(window); }
  bool HasFocus(WindowId window) override { return target_.HasFocus(window); }

 protected:
  System& target() { return target_; }

 private:
  System& target_;
};

inline WindowId System::FindWindow(const std::string& title) {
  for (const TopLevelWindow& w : TopLevelWindows())
    if (w.title == title) return w.id;
  return 0;
}

inline WindowId System::FindWindowTitled(const std::string& title) {
  if (WindowId exact = FindWindow(title)) return exact;
  for (const TopLevelWindow& w : TopLevelWindows())
    if (w.title.starts_with(title)) return w.id;
  return 0;
}

inline bool System::ActivateWindowTitled(const std::string& title) {
  const WindowId chosen = FindWindowTitled(title);
  return chosen != 0 && ActivateWindow(chosen);
}

}  // namespace trimora::platform

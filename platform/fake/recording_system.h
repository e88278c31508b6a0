// A system for tests: it records every action (launches with their
// arguments, doors opened, ejects asked, windows activated) and answers from
// scripted state (the windows that exist, the recorders listed, the
// executable's path, failures on request). It launches nothing and opens no
// door.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace trimora::platform {

class RecordingSystem : public SystemWrapper {
 public:
  explicit RecordingSystem(System& target) : SystemWrapper(target) {}

  // --- Scripted state -----------------------------------------------------
  // The top-level windows, topmost first. ActivateWindow succeeds for these.
  std::vector<TopLevelWindow> windows;
  std::vector<CdRecorder> recorders;
  // ExecutablePath's answer; nothing: the target's.
  std::optional<std::string> executable_path;
  // Each of these calls fails (recorded, nothing done) when set.
  bool fail_launch = false;
  bool fail_open_door = false;
  // The disc folders whose drive a disc program holds: EjectHeldDisc succeeds
  // for these.
  std::vector<std::string> held_discs;
  // The window with the keyboard focus: a successful activation moves it
  // there after focus_delay more calls of HasFocus (never when negative),
  // as a window manager hands the focus over later than it was asked.
  WindowId focused = 0;
  int focus_delay = 0;

  // --- Records ------------------------------------------------------------
  std::vector<std::vector<std::string>> launches;
  std::vector<std::string> doors_opened;  // devices
  std::vector<std::string> ejects_asked;  // disc folders
  std::vector<WindowId> activated;
  int window_lookups = 0;  // calls of TopLevelWindows (FindWindow makes one)

  bool Launch(const std::vector<std::string>& argv) override;
  std::string ExecutablePath() override;
  std::vector<CdRecorder> CdRecorders() override { return recorders; }
  bool OpenDoor(const std::string& device) override;
  bool EjectHeldDisc(const std::string& discFolder) override;
  std::vector<TopLevelWindow> TopLevelWindows() override;
  bool ActivateWindow(WindowId window) override;
  bool HasFocus(WindowId window) override;

 private:
  WindowId focus_coming_ = 0;
  int focus_wait_ = 0;
};

}  // namespace trimora::platform

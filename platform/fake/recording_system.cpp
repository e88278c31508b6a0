#include "platform/fake/recording_system.h"

#include <algorithm>

namespace trimora::platform {

bool RecordingSystem::Launch(const std::vector<std::string>& argv) {
  launches.push_back(argv);
  return !fail_launch && !argv.empty() && !argv[0].empty();
}

std::string RecordingSystem::ExecutablePath() {
  return executable_path ? *executable_path : target().ExecutablePath();
}

bool RecordingSystem::EjectHeldDisc(const std::string& discFolder) {
  ejects_asked.push_back(discFolder);
  return std::find(held_discs.begin(), held_discs.end(), discFolder) != held_discs.end();
}

bool RecordingSystem::OpenDoor(const std::string& device) {
  doors_opened.push_back(device);
  return !fail_open_door;
}

std::vector<TopLevelWindow> RecordingSystem::TopLevelWindows() {
  ++window_lookups;
  return windows;
}

bool RecordingSystem::ActivateWindow(WindowId window) {
  activated.push_back(window);
  const bool exists =
      std::any_of(windows.begin(), windows.end(), [&](const TopLevelWindow& w) { return w.id == window; });
  focus_coming_ = exists && focus_delay >= 0 ? window : 0;
  focus_wait_ = focus_delay;
  if (focus_coming_ != 0 && focus_wait_ == 0) {
    focused = focus_coming_;
    focus_coming_ = 0;
  }
  return exists;
}

bool RecordingSystem::HasFocus(WindowId window) {
  if (focus_coming_ != 0 && focus_wait_-- <= 0) {
    focused = focus_coming_;
    focus_coming_ = 0;
  }
  return window != 0 && focused == window;
}

}  // namespace trimora::platform

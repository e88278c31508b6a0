#include "ui/cdwizard/disc_program_driver.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "capture/codecs.h"
#include "disc/disc_drives.h"
#include "keys/send_keys.h"

namespace trimora::ui {
namespace {

constexpr const char* kDragToDiscWindow = "DrgToDsc";
constexpr const char* kDirectCdWindow = "DirectCD";
constexpr const char* kEjectDialog = "Drag-to-Disc   Eject Options";
constexpr int kLaunchWaitSeconds = 5;
constexpr int kEjectWaitSeconds = 60;
constexpr int kFocusWaitSeconds = 5;
constexpr int kFormatWaitSeconds = 5;

// The clock's reading in whole seconds, for the bounded waits.
std::int64_t Seconds(const platform::LocalTime& t) {
  return capture::FromCivil({t.date.year, t.date.month, t.date.day, t.hour, t.minute, t.second}).seconds;
}

// The keys that choose the index-th drive in Drag-to-Disc's focused drive
// list, which lists the same drives in the same order: the first, then down
// to the chosen one.
std::string DriveChoiceKeys(int index) {
  return index > 0 ? "{HOME}{DOWN " + std::to_string(index) + "}" : "{HOME}";
}

}  // namespace

DiscProgramDriver::DiscProgramDriver(platform::Ui& ui, platform::System& system, platform::Keyboard& keyboard,
                                     platform::FileSystem& fs, std::function<bool()> present)
    : ui_(ui), system_(system), keyboard_(keyboard), fs_(fs), present_(std::move(present)) {}

void DiscProgramDriver::WaitUntil(const std::function<bool()>& done, int seconds) {
  waiting_ = true;
  const std::int64_t start = Seconds(ui_.Now());
  while (present_()) {
    if (done()) break;
    const std::int64_t elapsed = Seconds(ui_.Now()) - start;
    if (elapsed >= seconds || elapsed < 0) break;  // a clock set back ends the wait too
    ui_.Yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waiting_ = false;
}

platform::WindowId DiscProgramDriver::WaitForWindow(const std::string& title, int seconds) {
  platform::WindowId found = 0;
  WaitUntil([&] { return (found = system_.FindWindow(title)) != 0; }, seconds);
  return present_() ? found : 0;
}

bool DiscProgramDriver::WaitForFocus(platform::WindowId window, int seconds) {
  bool focused = false;
  if (window != 0) WaitUntil([&] { return focused = system_.HasFocus(window); }, seconds);
  return present_() && focused;
}

void DiscProgramDriver::StartDirectCd(const std::string& path, const platform::CdRecorder* drive) {
  // Told the wizard's drive, DirectCD formats that one when the operator
  // clicks 'format CD' without choosing.
  std::vector<std::string> argv{path};
  if (drive) argv.insert(argv.end(), {"--drive", drive->discFolder});
  system_.Launch(argv);
  const platform::WindowId w = system_.FindWindow(kDirectCdWindow);
  if (w) system_.ActivateWindow(w);
  directCdSeen_ = w != 0;
}

bool DiscProgramDriver::DirectCdClosed() {
  if (system_.FindWindow(kDirectCdWindow) != 0) {
    directCdSeen_ = true;
    return false;
  }
  return directCdSeen_;
}

DiscProgramDriver::Format DiscProgramDriver::FormatWithDragToDisc(const std::string& path,
                                                                  const platform::CdRecorder* drive, int index,
                                                                  std::string* why) {
  keys::clsSendKeys sender(keyboard_, system_);
  if (system_.FindWindow(kDragToDiscWindow) == 0) {
    system_.Launch({path});  // what the launch reports is not looked at
    WaitForWindow(kDragToDiscWindow, kLaunchWaitSeconds);
    if (!present_()) return Format::WizardClosed;
  }
  const bool formattedBefore = drive && disc::MediumCapacity(fs_, drive->discFolder).has_value();
  // Sent anywhere but into Drag-to-Disc holding the focus, keys would type
  // into whatever window has it. The drive list (Alt+K) gets the wizard's
  // drive before the choice to format (Alt+F) is carried out (Alt+O).
  struct Group {
    bool activate;
    std::string keys;
  };
  const Group groups[] = {{true, "%(K)"}, {false, DriveChoiceKeys(index)}, {false, "%(F)"}, {true, "%(O)"}};
  bool held = false;  // Drag-to-Disc has held the focus for a group of keys
  try {
    for (const Group& g : groups) {
      const platform::WindowId target = system_.FindWindowTitled(kDragToDiscWindow);
      if (held && target != 0 && !system_.HasFocus(target)) return Format::FocusTaken;
      if (target == 0 || (g.activate && !system_.ActivateWindow(target)) || !WaitForFocus(target, kFocusWaitSeconds))
        return present_() ? Format::NotForwarded : Format::WizardClosed;
      held = true;
      sender.SendKeys(g.keys, false);
    }
  } catch (const keys::SendKeysError& e) {
    *why = e.Description();
    return Format::KeysRefused;
  }
  // The operator types the file name next: the wizard takes the keyboard
  // back once the disc shows its medium, or after a short wait.
  if (drive && !formattedBefore) {
    WaitUntil([&] { return disc::MediumCapacity(fs_, drive->discFolder).has_value(); }, kFormatWaitSeconds);
    if (!present_()) return Format::WizardClosed;
  }
  return Format::KeysSent;
}

void DiscProgramDriver::TakeFocusBack(platform::WindowId own) {
  if (own != 0 && !system_.HasFocus(own) && system_.ActivateWindow(own)) WaitForFocus(own, kFocusWaitSeconds);
}

bool DiscProgramDriver::AskEject(const platform::CdRecorder* drive) {
  if (!drive) return false;
  // A disc program holding the drive answers with its eject dialog; a drive
  // nobody holds gets its tray opened.
  const bool held = system_.EjectHeldDisc(drive->discFolder);
  if (!held && !drive->image) system_.OpenDoor(drive->device);
  return held;
}

platform::WindowId DiscProgramDriver::WaitForEjectDialog() { return WaitForWindow(kEjectDialog, kEjectWaitSeconds); }

void DiscProgramDriver::BringForward(platform::WindowId window) { system_.ActivateWindow(window); }

}  // namespace trimora::ui

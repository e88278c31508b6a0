// The system of this machine through POSIX and Linux calls. It has no window
// system: it lists no windows and activates none (x11/x11_system adds them).
#pragma once

#include <string>

#include "platform/system.h"

namespace trimora::platform {

class PosixSystem : public System {
 public:
  // cdromInfo: the kernel's list of CD drives.
  static constexpr const char* kKernelCdromInfo = "/proc/sys/dev/cdrom/info";
  explicit PosixSystem(std::string cdromInfo = kKernelCdromInfo) : cdromInfo_(std::move(cdromInfo)) {}

  bool Launch(const std::vector<std::string>& argv) override;
  std::string ExecutablePath() override;
  // Reads the kernel's list only; no device is opened.
  std::vector<CdRecorder> CdRecorders() override;
  // The CDROMEJECT request.
  bool OpenDoor(const std::string& device) override;
  // Through the door socket of posix/disc_door.h.
  bool EjectHeldDisc(const std::string& discFolder) override;
  std::vector<TopLevelWindow> TopLevelWindows() override { return {}; }
  bool ActivateWindow(WindowId) override { return false; }
  bool HasFocus(WindowId) override { return false; }

 private:
  std::string cdromInfo_;
};

// The CD recorders in the text of the kernel's drive list: the columns of its
// "drive name:" row whose "Can write CD-R:" column is 1, each with the device
// /dev/NAME, sorted by name (sr2 before sr10). Exposed for tests of the format.
std::vector<CdRecorder> ParseCdromInfo(const std::string& text);

}  // namespace trimora::platform

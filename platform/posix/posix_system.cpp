#include "platform/posix/posix_system.h"

#include "platform/posix/disc_door.h"
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/cdrom.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cerrno>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace trimora::platform {
namespace {

bool IsDeviceName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(" \t\r", i)) != std::string::npos) {
    std::size_t end = text.find_first_of(" \t\r", i);
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

bool PosixSystem::Launch(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A clean start: no blocked signals, none ignored (this program ignores
  // SIGXFSZ, for one), and a session of its own.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;  // also when the program could not be executed
  // Waits for this child only, so that no zombie stays and no other wait in
  // the process (nor the SIGCHLD disposition) is disturbed.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::string PosixSystem::ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

std::vector<CdRecorder> PosixSystem::CdRecorders() {
  PosixFileSystem fs;
  std::string text;
  if (!fs.ReadFile(cdromInfo_, &text)) return {};
  std::vector<CdRecorder> drives = ParseCdromInfo(text);
  // The kernel's own list: its drives' vendor and model from sysfs (a list
  // given instead, as tests give one, names no real drive).
  if (cdromInfo_ == kKernelCdromInfo) {
    for (CdRecorder& d : drives) {
      std::string vendor, model;
      fs.ReadFile("/sys/block/" + d.name + "/device/vendor", &vendor);
      fs.ReadFile("/sys/block/" + d.name + "/device/model", &model);
      auto trim = [](std::string s) {
        const std::size_t a = s.find_first_not_of(" \t\n"), b = s.find_last_not_of(" \t\n");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
      };
      d.model = trim(trim(vendor) + " " + trim(model));
    }
  }
  return drives;
}

bool PosixSystem::OpenDoor(const std::string& device) {
  // Checked before the open too: opening some other kind of device can have
  // effects of its own.
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  // O_NONBLOCK: a drive without a disc opens all the same.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ejected = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && ::ioctl(fd, CDROMEJECT, 0) == 0;
  ::close(fd);
  return ejected;
}

bool PosixSystem::EjectHeldDisc(const std::string& discFolder) { return RingDoor(discFolder); }

std::vector<CdRecorder> ParseCdromInfo(const std::string& text) {
  std::vector<std::string> names, writesCdR;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    if (key == "drive name") names = Words(line.substr(colon + 1));
    if (key == "Can write CD-R") writesCdR = Words(line.substr(colon + 1));
  }
  std::vector<CdRecorder> recorders;
  for (std::size_t i = 0; i < names.size() && i < writesCdR.size(); ++i)
    if (writesCdR[i] == "1" && IsDeviceName(names[i])) recorders.push_back({names[i], "/dev/" + names[i], false, ""});
  // By the letters of the name, then by its number.
  auto order = [](const CdRecorder& r) {
    const std::size_t digit = std::min(r.name.find_first_of("0123456789"), r.name.size());
    return std::make_tuple(r.name.substr(0, digit), r.name.size() - digit, r.name);
  };
  std::sort(recorders.begin(), recorders.end(),
            [&](const CdRecorder& a, const CdRecorder& b) { return order(a) < order(b); });
  return recorders;
}

}  // namespace trimora::platform

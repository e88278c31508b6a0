// A folder on a chosen kind of file system, inside a test's own temporary
// folder: a plain folder on the machine's temporary file system, a small
// tmpfs mounted there, or a small exFAT image (made with mkfs.exfat,
// attached with losetup, mounted through FUSE: no unnamed files, no hard
// links, no links or device nodes at all). A mounted volume is unmounted and
// its loop device detached when the object is destroyed. Where this machine
// does not allow the mount, ok() is false and why() says why, so that the
// test can skip.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace trimora::testing {

enum class VolumeKind { TmpFolder, Tmpfs, ExFat };

inline const char* VolumeName(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::TmpFolder:
      return "TmpFolder";
    case VolumeKind::Tmpfs:
      return "Tmpfs";
    case VolumeKind::ExFat:
      break;
  }
  return "ExFat";
}
inline void PrintTo(VolumeKind kind, std::ostream* os) { *os << VolumeName(kind); }

// Runs a system tool (full path) and returns its exit status (-1 when it
// could not run or was killed); its stdout and stderr go to *output.
inline int RunTool(std::vector<std::string> args, std::string* output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) output->append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScratchVolume {
 public:
  ScratchVolume(VolumeKind kind, int megabytes) : kind_(kind) {
    if (kind == VolumeKind::TmpFolder) {
      path_ = base_.path();
      return;
    }
    path_ = base_.File("volume");
    ::mkdir(path_.c_str(), 0755);
    if (::geteuid() != 0) {
      why_ = "mounting a volume needs root";
      return;
    }
    if (kind == VolumeKind::Tmpfs) {
      const std::string options = "size=" + std::to_string(megabytes) + "m";
      if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
      }
      mounted_ = true;
      return;
    }
    for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/losetup", "/usr/sbin/mount.exfat-fuse"})
      if (::access(tool, X_OK) != 0) {
        why_ = std::string(tool) + " is missing (packages exfatprogs, exfat-fuse)";
        return;
      }
    const std::string image = base_.File("exfat.img");
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(megabytes) << 20) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized) {
      why_ = "cannot make the image file";
      return;
    }
    std::string out;
    if (RunTool({"/usr/sbin/mkfs.exfat", image}, &out) != 0) {
      why_ = "mkfs.exfat failed: " + out;
      return;
    }
    out.clear();
    if (RunTool({"/usr/sbin/losetup", "-f", "--show", image}, &out) != 0) {
      why_ = "losetup is not permitted here: " + out;
      return;
    }
    const auto start = out.rfind("/dev/");
    loop_ = start == std::string::npos ? "" : out.substr(start, out.find('\n', start) - start);
    if (loop_.empty()) {
      why_ = "losetup named no device: " + out;
      return;
    }
    out.clear();
    if (RunTool({"/usr/sbin/mount.exfat-fuse", loop_, path_}, &out) != 0) {
      why_ = "mount.exfat-fuse is not permitted here: " + out;
      return;
    }
    mounted_ = true;
  }

  ~ScratchVolume() {
    if (mounted_) {
      // A volume still in use (a child not yet gone) is detached lazily.
      bool done = false;
      for (int attempt = 0; attempt < 50 && !done; ++attempt) {
        done = ::umount2(path_.c_str(), 0) == 0;
        if (!done && errno != EBUSY) break;
        if (!done) ::usleep(100000);
      }
      if (!done) ::umount2(path_.c_str(), MNT_DETACH);
    }
    // The FUSE daemon may still hold the device: detaching then takes effect
    // once it lets go.
    if (!loop_.empty()) {
      std::string out;
      RunTool({"/usr/sbin/losetup", "-d", loop_}, &out);
    }
  }
  ScratchVolume(const ScratchVolume&) = delete;
  ScratchVolume& operator=(const ScratchVolume&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  VolumeKind kind() const { return kind_; }
  // The folder to work in: the mount point, or the plain folder.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The test's own folder that holds the volume (and the image file), for
  // files that must lie outside it.
  const TempDir& base() const { return base_; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const { return EntriesOf(path_); }

 private:
  VolumeKind kind_;
  TempDir base_;
  std::string path_, loop_, why_;
  bool mounted_ = false;
};

}  // namespace trimora::testing

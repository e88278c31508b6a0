#include "platform/posix/posix_system.h"

#include "platform/posix/disc_door.h"
#include "platform/posix/posix_files.h"

#include <dirent.h>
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
#include <span>
#include <cerrno>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace trimora::platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; this object no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

constexpr int kReadFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The names in the open folder fd, without "." and "..". Takes fd over.
bool ReadNames(int fd, std::vector<std::string>* names) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

// True when the entry name of the folder parent is the root of a mount (a
// bind mount of the same file system included, which has the same device).
bool IsMountRoot(int parent, const std::string& name) {
  struct statx sx {};
  return ::statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) == 0 &&
         (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Removes the entry name of the folder parent: a folder with everything in
// it, anything else (links included) by unlinking the name. With ownParent
// the parent folder is part of what is being removed, so that its
// permissions may be widened to remove what it holds. Nothing on another
// file system than device is entered or removed (a mount inside stays whole).
bool RemoveEntry(int parent, const std::string& name, bool ownParent, dev_t device) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device ||
      IsMountRoot(parent, name))
    return false;
  const int unlinkFlags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    int fd = ::openat(parent, name.c_str(), kReadFolder | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES &&
        ::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
      fd = ::openat(parent, name.c_str(), kReadFolder | O_NOFOLLOW);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != device || opened.st_ino != st.st_ino)) {
      ::close(fd);  // swapped meanwhile, or the root of a mount
      return false;
    }
    if (fd < 0) return false;
    Fd folder(::dup(fd));
    std::vector<std::string> names;
    bool ok = ReadNames(fd, &names) && folder.get() >= 0;
    // On past an entry that stays, so that all that can go is gone.
    for (const std::string& n : names) ok = folder.get() >= 0 && RemoveEntry(folder.get(), n, true, device) && ok;
    if (!ok) return false;
  }
  if (::unlinkat(parent, name.c_str(), unlinkFlags) == 0) return true;
  struct stat ps {};
  if (!ownParent || errno != EACCES || ::fstat(parent, &ps) != 0 ||
      ::fchmod(parent, (ps.st_mode & 07777) | S_IRWXU) != 0)
    return false;
  return ::unlinkat(parent, name.c_str(), unlinkFlags) == 0;
}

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

bool PosixSystem::MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool PosixSystem::RemoveFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const std::string parentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  if (name.empty() || name == "." || name == "..") return false;
  Fd parent(::open(parentPath.c_str(), kReadFolder));
  struct stat st {};
  if (parent.get() < 0 || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode))
    return false;
  return RemoveEntry(parent.get(), name, false, st.st_dev);
}

bool PosixSystem::ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  int fd = ::open(path.c_str(), kReadFolder);
  if (fd < 0) return false;
  Fd folder(::dup(fd));
  std::vector<std::string> names;
  if (!ReadNames(fd, &names) || folder.get() < 0) return false;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    FolderEntry e{name, EntryKind::Other, 0};
    if (S_ISREG(st.st_mode)) {
      e.kind = EntryKind::File;
      e.size = static_cast<std::int64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = EntryKind::Folder;
    }
    entries->push_back(e);
  }
  return true;
}

bool PosixSystem::ReadFile(const std::string& path, std::string* contents) {
  contents->clear();
  if (path.empty()) return false;
  // Only a regular file is read; a FIFO under the name cannot hang the open.
  std::unique_ptr<File> in = PosixFileSystem().OpenRead(path);
  if (!in) return false;
  std::uint8_t buf[8192];
  for (std::size_t got; (got = in->Read(buf)) > 0;) contents->append(reinterpret_cast<const char*>(buf), got);
  // A read error reads as the end: the size tells the two apart.
  const bool ok = static_cast<std::int64_t>(contents->size()) == in->Size();
  if (!ok) contents->clear();
  return ok;
}

bool PosixSystem::CopyFile(const std::string& from, const std::string& to) {
  // The file seam's own rules: only a regular file is read (a FIFO cannot
  // hang the open), the copy is made exclusively, inside the kernel where it
  // can.
  PosixFileSystem fs;
  std::unique_ptr<File> in = fs.OpenRead(from);
  if (!in) return false;
  std::unique_ptr<File> out = fs.CreateExclusive(to);
  if (!out) return false;
  while (fs.CopyRange(*in, *out, std::size_t{1} << 30) > 0) {
  }
  std::vector<std::uint8_t> buf(std::size_t{1} << 20);
  for (std::size_t got; (got = in->Read(buf)) > 0;)
    if (out->Write(std::span<const std::uint8_t>(buf.data(), got)) != got) break;
  // A read error reads as the end: the sizes tell the two apart.
  bool ok = out->Size() == in->Size() && out->Sync();
  ok = out->Close() && ok;
  if (!ok) fs.Remove(to);
  return ok;
}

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
  std::string text;
  if (!ReadFile(cdromInfo_, &text)) return {};
  std::vector<CdRecorder> drives = ParseCdromInfo(text);
  // The kernel's own list: its drives' vendor and model from sysfs (a list
  // given instead, as tests give one, names no real drive).
  if (cdromInfo_ == kKernelCdromInfo) {
    for (CdRecorder& d : drives) {
      std::string vendor, model;
      ReadFile("/sys/block/" + d.name + "/device/vendor", &vendor);
      ReadFile("/sys/block/" + d.name + "/device/model", &model);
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
  Fd fd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISBLK(st.st_mode) &&
         ::ioctl(fd.get(), CDROMEJECT, 0) == 0;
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

#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <system_error>
#include <vector>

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
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (st.st_dev != device || IsMountRoot(parent, name)) {
    errno = EXDEV;  // on another file system: stays
    return false;
  }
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
      errno = EXDEV;
      return false;
    }
    if (fd < 0) return false;
    Fd folder(::dup(fd));
    std::vector<std::string> names;
    bool ok = ReadNames(fd, &names) && folder.get() >= 0;
    int code = ok ? 0 : errno;
    // On past an entry that stays, so that all that can go is gone; the
    // first failure is the one reported.
    for (const std::string& n : names) {
      if (folder.get() >= 0 && RemoveEntry(folder.get(), n, true, device)) continue;
      if (ok) code = errno;
      ok = false;
    }
    if (!ok) {
      errno = code;
      return false;
    }
  }
  if (::unlinkat(parent, name.c_str(), unlinkFlags) == 0) return true;
  struct stat ps {};
  if (!ownParent || errno != EACCES || ::fstat(parent, &ps) != 0 ||
      ::fchmod(parent, (ps.st_mode & 07777) | S_IRWXU) != 0)
    return false;
  return ::unlinkat(parent, name.c_str(), unlinkFlags) == 0;
}


// An open descriptor as a File, or as a NewFile.
template <class Base>
class PosixFileOf : public Base {
 public:
  PosixFileOf(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFileOf() override { Close(); }

  std::size_t Read(std::span<std::uint8_t> buf) override {
    std::size_t done = 0;
    while (fd_ >= 0 && done < buf.size()) {
      ssize_t r = ::read(fd_, buf.data() + done, buf.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) Failed("read", errno);
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    if (fd_ < 0) Failed("read", EBADF);
    return done;
  }

  bool ReadsAt() const override { return true; }

  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) override {
    std::size_t done = 0;
    while (fd_ >= 0 && offset >= 0 && done < buf.size()) {
      ssize_t r = ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

  std::size_t Write(std::span<const std::uint8_t> buf) override {
    std::size_t done = 0;
    while (fd_ >= 0 && done < buf.size()) {
      ssize_t w = ::write(fd_, buf.data() + done, buf.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        Failed("write", w < 0 ? errno : ENOSPC);  // a write of nothing: no room left
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    if (fd_ < 0) Failed("write", EBADF);
    return done;
  }

  bool Seek(std::int64_t position) override {
    if (fd_ >= 0 && position >= 0 && ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == position) return true;
    return Failed("seek", fd_ < 0 ? EBADF : position < 0 ? EINVAL : errno);
  }

  std::int64_t Size() override {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) return static_cast<std::int64_t>(st.st_size);
    Failed("measure", fd_ < 0 ? EBADF : errno);
    return -1;
  }

  bool Sync() override { return (fd_ >= 0 && ::fsync(fd_) == 0) || Failed("flush", fd_ < 0 ? EBADF : errno); }

  bool Truncate(std::int64_t size) override {
    if (fd_ < 0 || size < 0) return Failed("cut", fd_ < 0 ? EBADF : EINVAL);
    int rc;
    do rc = ::ftruncate(fd_, static_cast<off_t>(size));
    while (rc != 0 && errno == EINTR);
    return rc == 0 || Failed("cut", errno);
  }

  void StartWriteback(std::int64_t offset, std::int64_t length) override {
    if (fd_ >= 0 && offset >= 0 && length > 0) ::sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE);
  }

  void ReadAhead(std::int64_t offset, std::int64_t length) override {
    if (fd_ >= 0 && offset >= 0 && length > 0) ::posix_fadvise(fd_, offset, length, POSIX_FADV_WILLNEED);
  }

  bool Close() override {
    if (fd_ < 0) return false;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || Failed("close", errno);
  }

  int Descriptor() const override { return fd_; }
  Error LastError() const override { return last_; }

 protected:
  // Keeps what the system answered to op; returns false.
  bool Failed(const char* op, int code) {
    last_ = {unnamed_ ? std::string(op) + " a new file in" : std::string(op), path_, code};
    return false;
  }

  int fd_;
  std::string path_;  // the file's name; for an unnamed file its folder
  bool unnamed_ = false;
  Error last_;
};
using PosixFile = PosixFileOf<File>;

std::unique_ptr<File> OpenWith(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd, path);
}

NameKind KindOfName(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return NameKind::Missing;
      case ENAMETOOLONG:
        return NameKind::TooLong;
      case EACCES:
        return NameKind::NotPermitted;
      default:
        return NameKind::Other;
    }
  }
  if (S_ISREG(st.st_mode)) return NameKind::RegularFile;
  if (S_ISDIR(st.st_mode)) return NameKind::Folder;
  return NameKind::Other;
}

// Temporary names this process holds, removed by the handler of any signal
// that would otherwise end the process without running destructors. The
// slots are written before they are marked used, so the handler only ever
// sees whole paths.
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
TemporarySlot gTemporaries[16];

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (TemporarySlot& slot : gTemporaries)
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Installed once, and only for signals nobody else handles: a program that
// turns SIGINT into a cancel keeps doing so, and its cancel removes the
// file through the owner's destructor.
void CatchFatalSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction sa {};
    sa.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Registers a temporary name for removal on a fatal signal; -1 when every
// slot is taken or the name is too long (it is then only removed normally).
int HoldTemporary(const std::string& path) {
  CatchFatalSignals();
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gTemporaries)); ++i) {
    TemporarySlot& slot = gTemporaries[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void ReleaseTemporary(int& slot) {
  if (slot >= 0) gTemporaries[slot].used.store(false, std::memory_order_release);
  slot = -1;
}

std::string RandomName(const std::string& folder, const std::string& prefix) {
  static std::mt19937 gen{std::random_device{}()};
  char name[16];
  std::snprintf(name, sizeof name, "%04X.tmp", static_cast<unsigned>(gen() & 0xFFFF));
  return folder + prefix + name;
}

// folder with its final '/'.
std::string FolderWithSlash(const std::string& folder) {
  std::string dir = folder.empty() ? std::string("./") : folder;
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Takes the lock that marks fd's file as being written: an open file
// description lock on the whole file, held until the descriptor is closed
// (also when the process is killed). False when another process holds a
// lock on it; a file system without such locks gives no lock and no
// refusal (its files are then never taken for leftovers either).
bool LockAsWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
}

// True when name is prefix + four hex digits + ".tmp": the name a working
// file of prefix gets here.
bool IsWorkingName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0 || !name.ends_with(".tmp"))
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the working files of prefix in dir that no living writer holds:
// what a killed run left. Only regular files of this user, looked at without
// following links; a file whose writing lock anybody holds stays.
void RemoveLeftoversIn(const std::string& dir, const std::string& prefix) {
  if (prefix.empty()) return;
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(folder))) {
    while (const dirent* e = ::readdir(d))
      if (IsWorkingName(e->d_name, prefix)) names.push_back(e->d_name);
    ::closedir(d);
  }
  for (const std::string& name : names) {
    struct stat before {};
    if (::fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        before.st_uid != ::getuid())
      continue;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    // The read lock is refused while a writer holds its lock; held here, it
    // keeps a writer that is just starting from taking this file.
    if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino &&
        ::fcntl(fd, F_OFD_SETLK, &probe) == 0) {
      struct stat now {};
      if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
          now.st_ino == opened.st_ino)
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(folder);
}

// Creates a new, uniquely named file prefix + "XXXX.tmp" in dir (which ends
// in '/') exclusively, never through a link, with the permissions of any
// other new file of the user, holding its writing lock. Its descriptor, and
// its name into *path; -1 on failure.
int CreateUniquelyNamed(const std::string& dir, const std::string& prefix, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = RandomName(dir, prefix);
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    // A run cleaning up leftovers may have taken the new file between its
    // creation and the lock: then it is that run's to remove, and another
    // name is tried.
    struct stat opened {}, named {};
    if (!LockAsWriting(fd) || ::fstat(fd, &opened) != 0 || ::lstat(candidate.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    *path = candidate;
    return fd;
  }
  return -1;
}

class PosixNewFile : public PosixFileOf<NewFile> {
 public:
  PosixNewFile(int fd, std::string folder, std::string prefix, std::string temporary)
      : PosixFileOf(fd, temporary.empty() ? folder : temporary), folder_(std::move(folder)), prefix_(std::move(prefix)), temporary_(std::move(temporary)) {
    unnamed_ = temporary_.empty();
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
    if (!temporary_.empty()) slot_ = HoldTemporary(temporary_);
  }
  ~PosixNewFile() override {
    // The temporary name goes only while it still names this file: a file
    // someone else put under that name is left where it is.
    const bool stillThisFile = !temporary_.empty() && StillNamed();
    Close();
    if (stillThisFile) ::unlink(temporary_.c_str());
    ReleaseTemporary(slot_);
  }

  PublishStatus Publish(const std::string& target, bool replace) override {
    if (fd_ < 0) return PublishStatus::Failed;
    const PublishStatus status = temporary_.empty() ? PublishUnnamed(target, replace) : PublishNamed(target, replace);
    if (status == PublishStatus::Failed) last_ = {"name", target, errno};
    return status;
  }

  std::string TemporaryName() const override { return temporary_; }

 private:
  // Links the open file under name; errno tells why not.
  bool LinkAs(const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc mounted: the descriptor itself (needs the privilege to
    // look up any file).
    return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  }

  PublishStatus PublishUnnamed(const std::string& target, bool replace) {
    if (!replace) {
      if (LinkAs(target)) return PublishStatus::Published;
      return errno == EEXIST ? PublishStatus::TargetExists : PublishStatus::Failed;
    }
    if (!Replaceable(target)) return PublishStatus::TargetNotRegular;
    // A private name first, then one rename over the old file.
    std::string link;
    for (int attempt = 0; attempt < 100 && link.empty(); ++attempt) {
      std::string candidate = RandomName(folder_, prefix_);
      if (LinkAs(candidate)) {
        link = candidate;
      } else if (errno != EEXIST) {
        return PublishStatus::Failed;
      }
    }
    if (link.empty()) return PublishStatus::Failed;
    int slot = HoldTemporary(link);
    PublishStatus status = PublishStatus::Published;
    if (!Replaceable(target)) {
      status = PublishStatus::TargetNotRegular;
    } else if (::rename(link.c_str(), target.c_str()) != 0) {
      status = PublishStatus::Failed;
    }
    if (status != PublishStatus::Published) ::unlink(link.c_str());
    ReleaseTemporary(slot);
    return status;
  }

  // True when the temporary name still leads to this very file.
  bool StillNamed() const {
    struct stat named {};
    return ino_ != 0 && ::lstat(temporary_.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == dev_ && named.st_ino == ino_;
  }

  PublishStatus PublishNamed(const std::string& target, bool replace) {
    // Nobody swapped another file in under the temporary name.
    if (!StillNamed()) return PublishStatus::Failed;
    if (!replace) {
      if (::link(temporary_.c_str(), target.c_str()) == 0) {
        ::unlink(temporary_.c_str());
        return Named();
      }
      if (errno == EEXIST) return PublishStatus::TargetExists;
      // No hard links here (FAT, exFAT): a rename that refuses to replace.
      if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Named();
      if (errno == EEXIST) return PublishStatus::TargetExists;
      if (errno != EINVAL && errno != ENOSYS) return PublishStatus::Failed;
      // Neither: the best this file system allows is a check just before.
      if (KindOfName(target) != NameKind::Missing) return PublishStatus::TargetExists;
    } else if (!Replaceable(target)) {
      return PublishStatus::TargetNotRegular;
    }
    if (::rename(temporary_.c_str(), target.c_str()) != 0) return PublishStatus::Failed;
    return Named();
  }

  PublishStatus Named() {
    temporary_.clear();
    ReleaseTemporary(slot_);
    return PublishStatus::Published;
  }

  static bool Replaceable(const std::string& target) {
    NameKind kind = KindOfName(target);
    return kind == NameKind::Missing || kind == NameKind::RegularFile;
  }

  std::string folder_, prefix_, temporary_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;  // the file's identity, taken when it was made
  int slot_ = -1;
};

}  // namespace

std::unique_ptr<File> PosixFileSystem::OpenRead(const std::string& path) {
  // O_NONBLOCK so that a FIFO given as a source cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Failed("open", path, errno), nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int code = S_ISREG(st.st_mode) ? errno : 0;  // 0: not a regular file
    ::close(fd);
    return Failed("open as a file", path, code), nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<File> PosixFileSystem::CreateReplace(const std::string& path) {
  NameKind kind = KindOfName(path);
  if (kind != NameKind::Missing && kind != NameKind::RegularFile) return Failed("create as a file", path, 0), nullptr;
  // Not truncated before it is known to be a regular file; O_NONBLOCK so
  // that a FIFO slipped in meanwhile cannot hang the open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Failed("create", path, errno), nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    const int code = S_ISREG(st.st_mode) ? errno : 0;
    ::close(fd);
    return Failed("create as a file", path, code), nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<NewFile> PosixFileSystem::CreateNew(const std::string& folder, const std::string& prefix) {
  const std::string dir = FolderWithSlash(folder);
  RemoveLeftoversIn(dir, prefix);
  // Read and write: a program given the file by its descriptor may read
  // back what it wrote.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // Locked from the start, so that the name it may get for a moment while
  // it is published is never taken for a leftover.
  if (fd >= 0 && LockAsWriting(fd)) return std::make_unique<PosixNewFile>(fd, dir, prefix, "");
  if (fd >= 0) {
    ::close(fd);
    return nullptr;
  }
  // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel
  // without them. Anything else (no such folder, no right to write) is final.
  if (errno != EOPNOTSUPP && errno != EISDIR) return Failed("create a file in", dir, errno), nullptr;
  std::string name;
  fd = CreateUniquelyNamed(dir, prefix, &name);
  if (fd < 0) return Failed("create a file in", dir, errno), nullptr;
  return std::make_unique<PosixNewFile>(fd, dir, prefix, name);
}

void PosixFileSystem::RemoveLeftovers(const std::string& folder, const std::string& prefix) {
  RemoveLeftoversIn(FolderWithSlash(folder), prefix);
}

namespace {

class PosixFolderTurn : public FolderTurn {
 public:
  explicit PosixFolderTurn(int fd) : fd_(fd) {}
  ~PosixFolderTurn() override { ::close(fd_); }  // the lock goes with the descriptor

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FolderTurn> PosixFileSystem::TakeFolderTurn(const std::string& folder) {
  const std::string name = folder.empty() ? "." : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed("open the folder", name, errno), nullptr;
  // A file system without flock (some network ones) answers ENOLCK or
  // EOPNOTSUPP: the turn then holds nothing.
  int rc;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  (void)rc;
  return std::make_unique<PosixFolderTurn>(fd);
}

NameKind PosixFileSystem::KindOf(const std::string& path) { return KindOfName(path); }

bool PosixFileSystem::SyncFolder(const std::string& folder) {
  const std::string name = folder.empty() ? "." : folder;
  int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed("flush the folder", name, errno);
  // A file system that cannot flush a folder (EINVAL) has nothing more to offer.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  if (!ok) Failed("flush the folder", name, errno);
  ::close(fd);
  return ok;
}

std::unique_ptr<File> PosixFileSystem::CreateExclusive(const std::string& path) {
  std::unique_ptr<File> file = OpenWith(path, O_WRONLY | O_CREAT | O_EXCL);
  if (!file) Failed("create", path, errno);
  return file;
}

std::unique_ptr<File> PosixFileSystem::CreateExclusiveWithMode(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  if (fd < 0) return Failed("create", path, errno), nullptr;
  // The mode as asked, whatever the user's mask takes away.
  if (::fchmod(fd, mode & 07777) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return Failed("set the permissions of", path, code), nullptr;
  }
  return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<File> PosixFileSystem::CreateTemporary(const std::string& folder, const std::string& prefix,
                                                       std::string* path) {
  std::string name;
  const int fd = CreateUniquelyNamed(FolderWithSlash(folder), prefix, &name);
  if (fd < 0) return Failed("create a file in", FolderWithSlash(folder), errno), nullptr;
  if (path) *path = name;
  return std::make_unique<PosixFile>(fd, name);
}

bool PosixFileSystem::InfoOf(const std::string& path, NameInfo* info) {
  *info = {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Failed("look at", path, errno);
  info->kind = S_ISREG(st.st_mode) ? NameKind::RegularFile : S_ISDIR(st.st_mode) ? NameKind::Folder : NameKind::Other;
  info->size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  info->modified = static_cast<std::int64_t>(st.st_mtime);
  return true;
}

std::string PosixFileSystem::AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return Failed("find the working folder for", path, ec.value()), "";
  return absolute.lexically_normal().string();
}

bool PosixFileSystem::MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || Failed("make the folder", path, errno);
}

bool PosixFileSystem::RemoveFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const std::string parentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  if (name.empty() || name == "." || name == "..") return Failed("remove the folder", path, EINVAL);
  Fd parent(::open(parentPath.c_str(), kReadFolder));
  struct stat st {};
  if (parent.get() < 0 || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Failed("remove the folder", path, errno);
  if (!S_ISDIR(st.st_mode)) return Failed("remove the folder", path, ENOTDIR);
  return RemoveEntry(parent.get(), name, false, st.st_dev) || Failed("remove the folder", path, errno);
}

bool PosixFileSystem::ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  int fd = ::open(path.c_str(), kReadFolder);
  if (fd < 0) return Failed("list the folder", path, errno);
  Fd folder(::dup(fd));
  std::vector<std::string> names;
  if (!ReadNames(fd, &names) || folder.get() < 0) return Failed("list the folder", path, errno);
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

bool PosixFileSystem::ReadFile(const std::string& path, std::string* contents) {
  const Error e = ReadFileThrough(*this, path, contents);
  if (e) last_ = e;
  return !e;
}

bool PosixFileSystem::CopyFile(const std::string& from, const std::string& to) {
  const Error e = CopyFileThrough(*this, from, to);
  if (e) last_ = e;
  return !e;
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || Failed("remove", path, errno);
}

bool PosixFileSystem::Move(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || Failed("rename", from, errno);
}

bool PosixFileSystem::MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return Failed("rename", from, errno);
  // A file system that cannot refuse in the rename itself.
  if (KindOf(to) != NameKind::Missing) return Failed("rename", from, EEXIST);
  return Move(from, to);
}

bool PosixFileSystem::Failed(const char* op, const std::string& path, int code) {
  last_ = {op, path, code};
  return false;
}

std::uint64_t PosixFileSystem::FreeBytes(const std::string& path) {
  // A file that does not exist yet lies on the volume of its folder.
  std::string folder = FolderOf(path);
  for (const std::string& probe : {path, folder.empty() ? std::string(".") : folder}) {
    struct statvfs vfs {};
    if (!probe.empty() && ::statvfs(probe.c_str(), &vfs) == 0)
      return static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
  }
  return 0;
}

std::size_t PosixFileSystem::CopyRange(File& from, File& to, std::size_t n) {
  int in = from.Descriptor(), out = to.Descriptor();
  if (in < 0 || out < 0) return 0;
  std::size_t done = 0;
  while (done < n) {
    ssize_t c = ::copy_file_range(in, nullptr, out, nullptr, n - done, 0);
    if (c < 0 && errno == EINTR) continue;
    if (c <= 0) break;
    done += static_cast<std::size_t>(c);
  }
  return done;
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

Error ReadFileThrough(FileSystem& fs, const std::string& path, std::string* contents) {
  contents->clear();
  if (path.empty()) return {"open", path, ENOENT};
  // Only a regular file is read; a FIFO under the name cannot hang the open.
  std::unique_ptr<File> in = fs.OpenRead(path);
  if (!in) return fs.LastError() ? fs.LastError() : Error{"open", path, 0};
  std::uint8_t buf[8192];
  for (std::size_t got; (got = in->Read(buf)) > 0;) contents->append(reinterpret_cast<const char*>(buf), got);
  // A read error reads as the end: the size tells the two apart.
  if (static_cast<std::int64_t>(contents->size()) == in->Size()) return {};
  contents->clear();
  return in->LastError() ? in->LastError() : Error{"read", path, EIO};
}

Error CopyFileThrough(FileSystem& fs, const std::string& from, const std::string& to) {
  // Only a regular file is read (a FIFO cannot hang the open), the copy is
  // made exclusively, inside the kernel where it can.
  std::unique_ptr<File> in = fs.OpenRead(from);
  if (!in) return fs.LastError() ? fs.LastError() : Error{"open", from, 0};
  std::unique_ptr<File> out = fs.CreateExclusive(to);
  if (!out) return fs.LastError() ? fs.LastError() : Error{"create", to, 0};
  while (fs.CopyRange(*in, *out, std::size_t{1} << 30) > 0) {
  }
  std::vector<std::uint8_t> buf(std::size_t{1} << 20);
  Error failed;
  for (std::size_t got; !failed && (got = in->Read(buf)) > 0;)
    if (out->Write(std::span<const std::uint8_t>(buf.data(), got)) != got)
      failed = out->LastError() ? out->LastError() : Error{"write", to, EIO};
  // A read error reads as the end: the sizes tell the two apart.
  if (!failed && out->Size() != in->Size()) failed = in->LastError() ? in->LastError() : Error{"read", from, EIO};
  if (!failed && !out->Sync()) failed = out->LastError() ? out->LastError() : Error{"flush", to, EIO};
  if (!out->Close() && !failed) failed = out->LastError() ? out->LastError() : Error{"close", to, EIO};
  out.reset();
  if (failed) fs.Remove(to);
  return failed;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LastPathPart(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NameProblem(NameKind kind) {
  switch (kind) {
    case NameKind::TooLong:
      return "is too long for its file system";
    case NameKind::NotPermitted:
      return "cannot be looked at: a folder on its way may not be searched";
    default:
      return "";
  }
}

}  // namespace trimora::platform

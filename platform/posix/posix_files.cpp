#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>

namespace trimora::platform {
namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }

  std::size_t Read(std::span<std::uint8_t> buf) override {
    std::size_t done = 0;
    while (fd_ >= 0 && done < buf.size()) {
      ssize_t r = ::read(fd_, buf.data() + done, buf.size() - done);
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
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    return done;
  }

  bool Seek(std::int64_t position) override {
    return fd_ >= 0 && position >= 0 && ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == position;
  }

  std::int64_t Size() override {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  bool Sync() override { return fd_ >= 0 && ::fsync(fd_) == 0; }

  void StartWriteback(std::int64_t offset, std::int64_t length) override {
    if (fd_ >= 0 && offset >= 0 && length > 0) ::sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE);
  }

  bool Close() override {
    if (fd_ < 0) return false;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

  int Descriptor() const override { return fd_; }

 private:
  int fd_;
};

std::unique_ptr<File> OpenWith(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd);
}

}  // namespace

std::unique_ptr<File> PosixFileSystem::OpenRead(const std::string& path) {
  // O_NONBLOCK so that a FIFO given as a source cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<File> PosixFileSystem::CreateReplace(const std::string& path) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC);
}

std::unique_ptr<File> PosixFileSystem::CreateExclusive(const std::string& path) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL);
}

std::unique_ptr<File> PosixFileSystem::CreateTemporary(const std::string& folder, const std::string& prefix,
                                                       std::string* path) {
  std::string dir = folder.empty() ? std::string("./") : folder;
  if (dir.back() != '/') dir += '/';
  std::random_device rd;
  std::mt19937 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "%04X.tmp", static_cast<unsigned>(gen() & 0xFFFF));
    std::string candidate = dir + prefix + name;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Same permissions as any other new file the user makes.
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
      if (path) *path = candidate;
      return std::make_unique<PosixFile>(fd);
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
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

bool PosixFileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::Move(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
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

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LastPathPart(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace trimora::platform

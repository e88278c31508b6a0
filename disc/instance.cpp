#include "disc/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/posix/disc_door.h"

namespace trimora::disc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerMs = 5000;  // a first one that is still starting answers within it
constexpr std::size_t kMaxDrive = 4096;

// The socket of role key on the display the program shows on, in folder.
std::string SocketPathIn(const std::string& folder, const std::string& key) {
  const char* display = std::getenv("DISPLAY");
  // FNV-1a keeps the name short whatever the display's name.
  std::uint64_t h = 14695981039346656037ull;
  for (const char* c = display ? display : ""; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return folder + "/instance-" + key + "-" + hex;
}

// The socket address of path; false when the path is too long for one.
bool Address(const std::string& path, sockaddr_un* a, socklen_t* length) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// The folder opened and locked, so that one start at a time looks at the
// name and takes it; -1 when the lock could not be had within kAnswerMs.
int LockFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kAnswerMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() > end) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fd;
}

// The uid of the process at the other end of fd; -1 when unknown.
long PeerUid(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? static_cast<long>(peer.uid) : -1;
}

bool SameUser(int fd) { return PeerUid(fd) == static_cast<long>(::getuid()); }

// Reads up to a line break before end; false on a timeout, an end or a line
// too long.
bool ReadLine(int fd, std::string* line, Clock::time_point end) {
  line->clear();
  char c = 0;
  while (line->size() <= kMaxDrive) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return false;
    const ssize_t got = ::read(fd, &c, 1);
    if (got != 1) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Hands drive over the connection fd to the program at path; true when it
// answered as the first of its role does. Otherwise *why says who holds the
// name.
bool HandOver(int fd, const std::string& path, const std::string& drive, std::string* why) {
  if (const long uid = PeerUid(fd); uid != static_cast<long>(::getuid())) {
    *why = "its socket " + path + " is held by a program of another user (user " + std::to_string(uid) + ").";
    return false;
  }
  std::string answer;
  if (WriteAll(fd, drive + "\n") && ReadLine(fd, &answer, Clock::now() + std::chrono::milliseconds(kAnswerMs)) &&
      answer == "ok")
    return true;
  *why = "the program that holds its socket " + path + " did not answer as a disc program does.";
  return false;
}

}  // namespace

std::string InstanceSocketPath(const std::string& key, std::string* why) {
  const std::string folder = platform::DiscSocketFolder(why);
  return folder.empty() ? "" : SocketPathIn(folder, key);
}

Instance::Instance(const std::string& key, const std::string& drive, std::function<void(const std::string&)> handed)
    : onHanded_(std::move(handed)) {
  if (drive.find('\n') != std::string::npos) {
    alone_ = "the name of its drive's folder holds a line break, which cannot be handed on.";
    return;
  }
  const std::string path = InstanceSocketPath(key, &alone_);
  if (path.empty()) return;
  const std::string folder = path.substr(0, path.rfind('/'));
  sockaddr_un a{};
  socklen_t length = 0;
  if (!Address(path, &a, &length)) {
    alone_ = "the path of its socket " + path + " is too long for a socket.";
    return;
  }
  const int lock = LockFolder(folder);
  if (lock < 0) {
    alone_ = "the folder " + folder + " of its socket cannot be opened and locked.";
    return;
  }
  // Under the lock a name is either missing, a first one's that listens, or
  // left by a program that ended: a first one binds and listens before it
  // lets go of the lock.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      alone_ = "something other than a socket has the name of its socket " + path + "; it is left as it is.";
      ::close(lock);
      return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0) {
      ::close(lock);  // the exchange is bounded; other starts may look meanwhile
      handed_ = HandOver(fd, path, drive, &alone_);
      ::close(fd);
      return;
    }
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (error != ECONNREFUSED) {  // EAGAIN: a holder that takes no calls
      alone_ = "its socket " + path + " cannot be reached (" + std::strerror(error) + ").";
      ::close(lock);
      return;
    }
    if (::unlink(path.c_str()) != 0) {
      alone_ = "the socket " + path + " that an ended program left cannot be removed.";
      ::close(lock);
      return;
    }
  } else if (errno != ENOENT) {
    alone_ = "its socket " + path + " cannot be looked at (" + std::strerror(errno) + ").";
    ::close(lock);
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0 ||
      ::lstat(path.c_str(), &st) != 0) {
    alone_ = "its socket " + path + " cannot be made (" + std::strerror(errno) + ").";
    if (fd >= 0) ::close(fd);
    ::close(lock);
    return;
  }
  ::close(lock);
  fd_ = fd;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &Instance::Take);
}

Instance::~Instance() {
  if (fd_ < 0) return;
  ::close(fd_);
  // The name goes with this program, unless another has taken it since.
  const int lock = LockFolder(path_.substr(0, path_.rfind('/')));
  struct stat st {};
  if (lock >= 0 && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
    ::unlink(path_.c_str());
  if (lock >= 0) ::close(lock);
}

void Instance::Take() {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string drive;
  const bool ok = SameUser(fd) && ReadLine(fd, &drive, Clock::now() + std::chrono::milliseconds(kAnswerMs)) &&
                  WriteAll(fd, "ok\n");
  ::close(fd);
  if (ok && onHanded_) onHanded_(drive);
}

}  // namespace trimora::disc

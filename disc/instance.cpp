#include "disc/instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace trimora::disc {
namespace {

constexpr int kAnswerMs = 5000;
constexpr std::size_t kMaxDrive = 4096;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Named after the user, the role, and the desktop (display and runtime
// folder) the program shows on.
sockaddr_un Address(const std::string& key, socklen_t* length) {
  const std::string desktop = Env("DISPLAY") + "\n" + Env("XDG_RUNTIME_DIR");
  const std::string name = "trimora-disc-instance/" + std::to_string(::getuid()) + "/" + key + "/" +
                           std::to_string(std::hash<std::string>{}(desktop));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof(a.sun_path) - 1);
  a.sun_path[0] = '\0';  // the abstract namespace: no file, gone with the process
  std::memcpy(a.sun_path + 1, name.data(), n);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Reads up to a line break within kAnswerMs; false on a timeout, an end or
// a line too long.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c = 0;
  while (line->size() <= kMaxDrive) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kAnswerMs) != 1) return false;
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

// Hands drive to the first instance; true when it took it.
bool HandOver(const sockaddr_un& a, socklen_t length, const std::string& drive) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string answer;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && SameUser(fd) &&
                  WriteAll(fd, drive + "\n") && ReadLine(fd, &answer) && answer == "ok";
  ::close(fd);
  return ok;
}

}  // namespace

Instance::Instance(const std::string& key, const std::string& drive, std::function<void(const std::string&)> handed)
    : onHanded_(std::move(handed)) {
  if (drive.find('\n') != std::string::npos) return;
  socklen_t length = 0;
  const sockaddr_un a = Address(key, &length);
  // A first one that is just starting may not listen yet: a few tries.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (HandOver(a, length, drive)) {
      handed_ = true;
      return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && ::listen(fd, 4) == 0) {
      fd_ = fd;
      notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, &Instance::Take);
      return;
    }
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return;
    ::usleep(100000);
  }
}

Instance::~Instance() {
  if (fd_ >= 0) ::close(fd_);
}

void Instance::Take() {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string drive;
  const bool ok = SameUser(fd) && ReadLine(fd, &drive) && WriteAll(fd, "ok\n");
  ::close(fd);
  if (ok && onHanded_) onHanded_(drive);
}

}  // namespace trimora::disc

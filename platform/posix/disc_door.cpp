#include "platform/posix/disc_door.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace trimora::platform {
namespace {

constexpr char kRequest[] = "eject\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kWaitMs = 5000;  // a busy holder still answers; a hung one does not hold the caller long

// The socket address of the name, in the abstract namespace; *length gets
// the address length to pass.
sockaddr_un Address(const std::string& name, socklen_t* length) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  a.sun_path[0] = '\0';
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Reads exactly the text expected within the wait; false otherwise.
bool Expect(int fd, const char* text) {
  const std::size_t want = std::strlen(text);
  std::string got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1) return false;
    char c[16];
    const ssize_t n = ::read(fd, c, std::min(sizeof c, want - got.size()));
    if (n <= 0) return false;
    got.append(c, static_cast<std::size_t>(n));
  }
  return got == text;
}

bool Send(int fd, const char* text) {
  const std::size_t n = std::strlen(text);
  return ::send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

}  // namespace

std::string DoorSocketName(const std::string& discFolder) {
  // FNV-1a keeps the name short whatever the folder's length.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : discFolder) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("trimora-disc-door-") + std::to_string(::getuid()) + "-" + hex;
}

int HoldDoor(const std::string& discFolder) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  socklen_t length = 0;
  const sockaddr_un a = Address(DoorSocketName(discFolder), &length);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TakeEjectRequest(int heldFd) {
  const int fd = ::accept4(heldFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  const bool asked = SameUser(fd) && Expect(fd, kRequest) && Send(fd, kAnswer);
  ::close(fd);
  return asked;
}

bool RingDoor(const std::string& discFolder) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  const sockaddr_un a = Address(DoorSocketName(discFolder), &length);
  const bool rung = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && SameUser(fd) &&
                    Send(fd, kRequest) && Expect(fd, kAnswer);
  ::close(fd);
  return rung;
}

}  // namespace trimora::platform

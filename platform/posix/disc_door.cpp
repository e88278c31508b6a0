#include "platform/posix/disc_door.h"
#include "platform/posix/identity.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/user_folders.h"

namespace trimora::platform {
namespace {

constexpr char kRequest[] = "eject\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kWaitMs = 5000;  // a busy holder still answers; a hung one does not hold the caller long

// The socket address of path; false when the path is too long for one.
bool Address(const std::string& path, sockaddr_un* a, socklen_t* length) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// The folder of the door sockets, with make: made when missing and ""
// (*why says why) when it is not a folder of this user that only this user
// may enter.
std::string DoorFolder(bool make, std::string* why) {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    base = runtime;
  else
    base = UserFolder("XDG_STATE_HOME", ".local/state");
  if (base.empty()) {
    *why = "there is no folder for its door: XDG_RUNTIME_DIR and HOME are not set, and the user has no home folder.";
    return "";
  }
  const std::string folder = base + "/trimora";
  if (!make) return folder;
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    *why = "the folder " + folder + " for its door cannot be made (" + std::strerror(errno) + ").";
    return "";
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    *why = "the folder " + folder + " for its door is not this user's own with mode 0700 (" +
           (S_ISDIR(st.st_mode) ? "a folder" : "not a folder") + " of user " + std::to_string(st.st_uid) +
           ", mode " + Octal(st.st_mode) + "); it is left as it is.";
    return "";
  }
  return folder;
}

// True when nobody holds the door socket path (a socket that an ended
// program left is removed); otherwise *why says who holds it or what has
// the name.
bool NameIsFree(const std::string& path, const sockaddr_un& a, socklen_t length, std::string* why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode)) {
    *why = "something other than a socket has the name of its door " + path + "; it is left as it is.";
    return false;
  }
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) {
    *why = "its door " + path + " cannot be tried.";
    return false;
  }
  const bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&a), length) == 0;
  const bool refused = !answered && errno == ECONNREFUSED;
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool known = answered && ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  ::close(probe);
  if (known && peer.uid != ::getuid()) {
    *why = "its door " + path + " is held by a program of another user (user " + std::to_string(peer.uid) + ").";
    return false;
  }
  if (!refused) {
    *why = "another disc program holds it.";
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    *why = "the socket " + path + " that an ended program left cannot be removed.";
    return false;
  }
  return true;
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

// The path of the socket of the drive of discFolder; with make, the folder
// is made and checked as DoorFolder does.
std::string SocketPath(const std::string& discFolder, bool make, std::string* why) {
  const std::string folder = DoorFolder(make, why);
  if (folder.empty()) return "";
  // The folder is known by what it is, so that every spelling of it finds
  // one door; FNV-1a keeps the name short whatever the key's length.
  const std::string key = IdentityKey(discFolder);
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key.empty() ? discFolder : key) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return folder + "/door-" + hex;
}

}  // namespace

std::string DiscSocketFolder(std::string* why) {
  std::string ignored;
  return DoorFolder(true, why ? why : &ignored);
}

std::string DoorSocketPath(const std::string& discFolder, std::string* why) {
  std::string ignored;
  return SocketPath(discFolder, true, why ? why : &ignored);
}

int HoldDoor(const std::string& discFolder, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  const std::string path = SocketPath(discFolder, true, why);
  if (path.empty()) return -1;
  sockaddr_un a{};
  socklen_t length = 0;
  if (!Address(path, &a, &length)) {
    *why = "the path of its door " + path + " is too long for a socket.";
    return -1;
  }
  // One program at a time looks at the name and takes it: two started
  // together cannot both take over a socket that a killed one left.
  const int folder = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0 || ::flock(folder, LOCK_EX) != 0) {
    if (folder >= 0) ::close(folder);
    *why = "the folder of its door cannot be opened.";
    return -1;
  }
  if (!NameIsFree(path, a, length, why)) {
    ::close(folder);
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0 || ::listen(fd, 4) != 0) {
    *why = "its door " + path + " cannot be made (" + std::strerror(errno) + ").";
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ::close(folder);  // and with it the lock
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
  sockaddr_un a{};
  socklen_t length = 0;
  std::string ignored;
  // Looked for, never made: the holder proves who it is by its credentials.
  if (!Address(SocketPath(discFolder, false, &ignored), &a, &length)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool rung = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && SameUser(fd) &&
                    Send(fd, kRequest) && Expect(fd, kAnswer);
  ::close(fd);
  return rung;
}

}  // namespace trimora::platform

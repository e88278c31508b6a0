// A working file as a living writer holds it: open, with the writer's
// lock (an open-file-description write lock on the whole file), so that no
// clean-up of leftovers may take it while the descriptor stays open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace trimora::testing {

// The open descriptor holding the lock on path; -1 when it cannot be had.
inline int HoldAsWriter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace trimora::testing

#include "cli/source_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "capture/format.h"

namespace trimora::cli {

std::string WhyUnreadable(const std::string& path) {
  struct stat st {};
  std::string why;
  if (::stat(path.c_str(), &st) != 0) {
    why = errno == ENOENT ? "there is no file of that name" : std::string("cannot be reached: ") + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = "is a folder, not a capture file";
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file (a device, FIFO or socket), not a capture file";
  } else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
  } else {
    ::close(fd);
  }
  return why.empty() ? "" : path + ": " + why;
}

std::string WhyNotASource(const std::string& path) {
  if (std::string why = WhyUnreadable(path); !why.empty()) return why;
  constexpr std::int64_t kBlock = capture::BlockSize;
  struct stat st {};
  ::stat(path.c_str(), &st);
  const std::int64_t size = st.st_size;
  if (size % kBlock != 0)
    return path + ": is not a capture file: its size, " + std::to_string(size) +
           " bytes, is not a whole number of 2 MiB blocks";
  if (size / kBlock < 2)
    return path + ": is not a capture file: it is " + std::to_string(size) + " bytes long, shorter than 2 blocks of 2 MiB";
  return path + ": is not a capture file: its last block's directory is not one of a capture file";
}

}  // namespace trimora::cli

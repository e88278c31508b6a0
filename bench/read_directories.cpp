// The floor of a source scan: reads the 10-byte directory header of every
// block of a capture file and nothing else, one read after the other; with
// --ahead it first asks the system to read every directory ahead
// (posix_fadvise WILLNEED), so that the device works on many at once.
//   bench_read_directories FILE [--ahead]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "capture/format.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--ahead") != 0)) {
    std::fprintf(stderr, "usage: bench_read_directories FILE [--ahead]\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto& g = trimora::capture::Geometry(trimora::capture::IsKind20D(argv[1]));
  const std::int64_t blocks = st.st_size / trimora::capture::BlockSize;
  auto directory = [&](std::int64_t b) { return b * trimora::capture::BlockSize + g.directoryOffset; };
  if (argc == 3)
    for (std::int64_t b = 0; b < blocks; ++b) ::posix_fadvise(fd, directory(b), g.directorySize, POSIX_FADV_WILLNEED);
  unsigned sum = 0;
  for (std::int64_t b = 0; b < blocks; ++b) {
    unsigned char header[10];
    if (::pread(fd, header, sizeof header, directory(b) + trimora::capture::DirStartSeconds) != sizeof header) return 1;
    sum += header[9];
  }
  ::close(fd);
  return sum == 0xFFFFFFFFu ? 1 : 0;  // uses what was read
}

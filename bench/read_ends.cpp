// The floor of listing capture files: reads the directory header of the
// first and the last block of each file named and nothing else, both asked
// for at once (posix_fadvise WILLNEED) and then read one after the other.
//   bench_read_ends FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "capture/format.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_read_ends FILE...\n");
    return 2;
  }
  unsigned sum = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      std::perror(argv[i]);
      return 1;
    }
    const auto& g = trimora::capture::Geometry(trimora::capture::IsKind20D(argv[i]));
    const std::int64_t blocks = st.st_size / trimora::capture::BlockSize;
    const std::int64_t ends[2] = {g.directoryOffset, (blocks - 1) * trimora::capture::BlockSize + g.directoryOffset};
    for (std::int64_t at : ends) ::posix_fadvise(fd, at, g.directorySize, POSIX_FADV_WILLNEED);
    for (std::int64_t at : ends) {
      unsigned char header[10];
      if (::pread(fd, header, sizeof header, at + trimora::capture::DirStartSeconds) != sizeof header) return 1;
      sum += header[9];
    }
    ::close(fd);
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;  // uses what was read
}

// Small capture files for the capture tests: whole blocks of zeros (sparse
// where the file system allows) with a directory header written into each.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/format.h"

namespace trimora::testing {

// One block's directory: the header fields the readers use, plus any bytes
// a test wants at other directory offsets.
struct DirHeader {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::uint8_t type = 0x30;
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> extra;  // directory offset, bytes
};

inline std::vector<std::uint8_t> DirectoryBytes(const DirHeader& h, bool is20D) {
  std::vector<std::uint8_t> dir(static_cast<std::size_t>(capture::Geometry(is20D).directorySize), 0);
  capture::WriteBigEndian(dir, capture::DirStartAgain, h.start, 4);
  capture::WriteBigEndian(dir, capture::DirStartSeconds, h.start, 4);
  capture::WriteBigEndian(dir, capture::DirEndSeconds, h.end, 4);
  dir[capture::DirHeaderLength] = capture::DirHeaderLengthValue;
  dir[capture::DirTypeByte] = h.type;
  for (const auto& [offset, bytes] : h.extra)
    for (std::size_t i = 0; i < bytes.size(); ++i) dir[static_cast<std::size_t>(offset) + i] = bytes[i];
  return dir;
}

// Writes a capture file of blocks.size() whole blocks. False on any error.
inline bool WriteCaptureFile(const std::string& path, bool is20D, const std::vector<DirHeader>& blocks) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(blocks.size()) * capture::BlockSize) == 0;
  for (std::size_t b = 0; ok && b < blocks.size(); ++b) {
    std::vector<std::uint8_t> dir = DirectoryBytes(blocks[b], is20D);
    off_t at = static_cast<off_t>(b) * capture::BlockSize + capture::Geometry(is20D).directoryOffset;
    ok = ::pwrite(fd, dir.data(), dir.size(), at) == static_cast<ssize_t>(dir.size());
  }
  return ::close(fd) == 0 && ok;
}

// A file of size bytes (zeros), for the size checks.
inline bool WriteSizedFile(const std::string& path, std::int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace trimora::testing

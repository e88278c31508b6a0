#include "capture/source_problem.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "capture/directory_reader.h"
#include "capture/format.h"

namespace trimora::capture {

std::string WhyUnreadable(platform::FileSystem& fs, const std::string& path) {
  platform::NameInfo info;
  std::string why;
  if (!fs.InfoOf(path, &info)) {
    const int code = fs.LastError().code;
    why = code == ENOENT ? "there is no file of that name" : std::string("cannot be reached: ") + std::strerror(code);
  } else if (info.kind == platform::NameKind::Folder) {
    why = "is a folder, not a capture file";
  } else if (info.kind != platform::NameKind::RegularFile) {
    why = "is not a regular file (a device, FIFO or socket), not a capture file";
  } else if (!fs.OpenRead(path)) {
    why = std::string("cannot be read: ") + std::strerror(fs.LastError().code);
  }
  return why.empty() ? "" : path + ": " + why;
}

std::string WhyNotASource(platform::FileSystem& fs, const std::string& path, bool shortLast) {
  if (std::string why = WhyUnreadable(fs, path); !why.empty()) return why;
  constexpr std::int64_t kBlock = BlockSize;
  platform::NameInfo info;
  fs.InfoOf(path, &info);
  const std::int64_t size = info.size;
  const bool shortShape = shortLast && size % kBlock != 0 && capture::IsCaptureSize(capture::IsKind20D(path), size);
  if (size % kBlock != 0 && !shortShape)
    return path + ": is not a capture file: its size, " + std::to_string(size) +
           " bytes, is not a whole number of 2 MiB blocks";
  if (!shortShape && size / kBlock < 2)
    return path + ": is not a capture file: it is " + std::to_string(size) + " bytes long, shorter than 2 blocks of 2 MiB";
  return path + ": is not a capture file: its last block's directory is not one of a capture file";
}

}  // namespace trimora::capture

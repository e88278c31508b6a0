#include "extract/disk_space.h"

#include <cmath>

namespace trimora::extract {

double CombineLargeInt(std::int32_t low, std::int32_t high) {
  return static_cast<double>(static_cast<std::uint32_t>(high)) * 4294967296.0 +
         static_cast<double>(static_cast<std::uint32_t>(low));
}

double GetFreeSpaceMB(platform::FileSystem& fs, const std::string& path) {
  if (path.empty()) return 0;
  return static_cast<double>(fs.FreeBytes(path)) / 1048576.0;
}

std::int64_t ShownFreeSpaceMB(platform::FileSystem& fs, const std::string& path) {
  return static_cast<std::int64_t>(std::llround(GetFreeSpaceMB(fs, path)));
}

}  // namespace trimora::extract

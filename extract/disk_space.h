// Free space of the volume that will hold a file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace trimora::extract {

// An unsigned 64-bit count from its two 32-bit halves, each taken as
// unsigned: high * 2^32 + low.
double CombineLargeInt(std::int32_t low, std::int32_t high);

// Free bytes of the volume that holds path (all of them, not only those left
// to this user) in MB of 1,048,576 bytes; 0 when unknown.
double GetFreeSpaceMB(platform::FileSystem& fs, const std::string& path);

// The free space as the operator is shown it and as the save checks it: in
// whole MB, rounded.
std::int64_t ShownFreeSpaceMB(platform::FileSystem& fs, const std::string& path);

}  // namespace trimora::extract

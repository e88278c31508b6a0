// The one range check of the engines, overflow-safe in the subtraction form.
#pragma once

#include <cstdint>

namespace trimora::extract {

// True when [off, off + len) lies inside [0, size).
constexpr bool Fits(std::int64_t off, std::int64_t len, std::int64_t size) {
  return off >= 0 && len >= 0 && len <= size && off <= size - len;
}

}  // namespace trimora::extract

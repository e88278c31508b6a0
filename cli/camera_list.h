// What the commands that take cameras and fail on their arguments share:
// the usage error (exit status 2) and the "--cameras" list.
#pragma once

#include <cstdint>
#include <string>

namespace trimora::cli {

// A usage error: message on stderr, exit status 2.
struct UsageError {
  std::string message;
};

// "1,3,5-8" (1-based, 1 to 32) as a mask, bit k-1 = camera k; throws
// UsageError for a text that is no such list.
std::uint32_t ParseCameraList(const std::string& text);

}  // namespace trimora::cli

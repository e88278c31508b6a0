// Outside programs a test runs, found as the program itself finds them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace trimora::testing {

// Why the program name cannot be started here, searched on PATH as
// posix_spawnp searches it (for a skip); "" when it can.
inline std::string WhyNoProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return "";
    start = end + 1;
  }
  return name + " is not on this machine's PATH (scripts/install-deps installs it)";
}

}  // namespace trimora::testing

#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace trimora::platform {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return "";
  const std::string dir = found->pw_dir;
  return dir.starts_with('/') && dir != "/" ? dir : "";
}

std::string UserFolder(const char* variable, const char* belowHome) {
  if (const char* value = std::getenv(variable); value && *value) return value;
  const std::string home = HomeFolder();
  return home.empty() ? "" : home + "/" + belowHome;
}

}  // namespace trimora::platform

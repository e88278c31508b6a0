// Environment variables changed by one test and put back as they were when
// it ends, and the home folder the password database gives this user.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trimora::testing {

class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::string> names) {
    for (std::string& name : names) {
      const char* value = ::getenv(name.c_str());
      saved_.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) Set(name.c_str(), value ? value->c_str() : nullptr);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Sets name to value; nullptr unsets it.
  static void Set(const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The home folder of this user's entry in the password database; "" when
// there is none, or it is the root folder.
inline std::string PasswdHome() {
  const passwd* entry = ::getpwuid(::getuid());
  const std::string home = entry && entry->pw_dir ? entry->pw_dir : "";
  return home == "/" ? "" : home;
}

}  // namespace trimora::testing

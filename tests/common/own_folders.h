// Every test program's first step: the home, settings, state, data, cache
// and runtime folders of the process (and of every program it starts) are
// fresh folders of this run alone, so that no test reads or writes the
// machine's or the user's settings and files, whatever the environment the
// suite was started in holds. Variables that point the program at other
// settings, disc or data folders are dropped: a test that wants one sets it
// to a folder of its own. The folders go when the process ends.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace trimora::testing {

inline void UseOwnFolders() {
  static std::string root;
  static pid_t owner = 0;
  std::string templ = (std::filesystem::temp_directory_path() / "trimora-home-XXXXXX").string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    std::perror("own test folders");
    std::exit(1);
  }
  root = buf.data();
  owner = ::getpid();
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_CONFIG_DIRS", "etc-xdg"},
      {"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", "data"},     {"XDG_CACHE_HOME", "cache"},
      {"XDG_RUNTIME_DIR", "run"},
  };
  for (const auto& [variable, name] : folders) {
    const std::string path = root + "/" + name;
    ::mkdir(path.c_str(), 0700);
    ::setenv(variable, path.c_str(), 1);
  }
  for (const char* variable : {"TRIMORA_REGISTRY_DIR", "TRIMORA_DISC_DIR", "TRIMORA_DATA_DIR"}) ::unsetenv(variable);
  // Only the process that made them removes them (not a forked child).
  std::atexit([] {
    if (::getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
}

}  // namespace trimora::testing

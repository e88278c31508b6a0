// What is under a name in a file system, as text, so that a test can show
// that a name was left exactly as it was.
#pragma once

#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/temp_dir.h"

namespace trimora::testing {

// The type and identity (inode) of what is under path, without following a
// link, and what it holds: a link's text and what it leads to, a device's
// numbers, a folder's entries, a file's bytes. "missing" when nothing is.
inline std::string DescribeName(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  const std::string id = "inode " + std::to_string(st.st_ino) + ": ";
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: {
      const std::vector<std::uint8_t> b = ReadAll(path);
      return id + "file '" + std::string(b.begin(), b.end()) + "'";
    }
    case S_IFLNK: {
      char to[PATH_MAX];
      const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
      const std::string text(to, n > 0 ? static_cast<std::size_t>(n) : 0);
      const std::string led = !text.empty() && text[0] == '/' ? text : path.substr(0, path.rfind('/') + 1) + text;
      return id + "link to " + text + " (" + DescribeName(led) + ")";
    }
    case S_IFCHR:
      return id + "character device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    case S_IFIFO:
      return id + "FIFO";
    case S_IFDIR: {
      std::string out = id + "folder [";
      for (const auto& e : std::filesystem::directory_iterator(path)) out += DescribeName(e.path().string()) + " ";
      return out + "]";
    }
  }
  return id + "something else";
}

}  // namespace trimora::testing

#include "platform/posix/identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

namespace trimora::platform {
namespace {

// The path from the root with its links resolved as far as it is there;
// "" when the working folder is unknown.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return "";
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  if (!ec) p = resolved;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Parent(const std::string& absolute) {
  const std::size_t slash = absolute.rfind('/');
  return slash == 0 ? "/" : absolute.substr(0, slash);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Flipped(std::string s) {
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
  }
  return s;
}

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file system of the folder at path takes names that differ
// only in case for one: an entry there is looked up under its other case,
// or, in a folder without one, a probe is made and looked up so.
bool FoldsCase(const std::string& folder) {
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || Flipped(name) == name) continue;
      struct stat a {}, b {};
      const bool folds = ::lstat((folder + "/" + name).c_str(), &a) == 0 &&
                         ::lstat((folder + "/" + Flipped(name)).c_str(), &b) == 0 && SameIdentity(a, b);
      ::closedir(d);
      return folds;
    }
    ::closedir(d);
  }
  const std::string probe = folder + "/.trimora-case-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  struct stat a {}, b {};
  const bool folds = ::lstat(probe.c_str(), &a) == 0 && ::lstat(Flipped(probe).c_str(), &b) == 0 && SameIdentity(a, b);
  ::unlink(probe.c_str());
  return folds;
}

// What path names: the file it leads to, or the deepest folder on its way
// that is there (*there) and the rest of the path (*rest, "" when the file
// itself is there). False when nothing on the way is there.
bool Identify(const std::string& path, struct stat* there, std::string* rest, std::string* folder) {
  std::string p = Absolute(path);
  rest->clear();
  while (!p.empty()) {
    if (::stat(p.c_str(), there) == 0) {
      *folder = p;
      return true;
    }
    if (p == "/") return false;
    const std::string name = p.substr(p.rfind('/') + 1);
    *rest = rest->empty() ? name : name + "/" + *rest;
    p = Parent(p);
  }
  return false;
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  std::string ra, rb, fa, fb;
  if (!Identify(a, &sa, &ra, &fa) || !Identify(b, &sb, &rb, &fb)) return Absolute(a) == Absolute(b);
  if (!SameIdentity(sa, sb)) return false;
  if (ra == rb) return true;
  return S_ISDIR(sa.st_mode) && Lower(ra) == Lower(rb) && FoldsCase(fa);
}

bool Within(const std::string& folder, const std::string& path) {
  for (std::string p = Absolute(path); !p.empty(); p = Parent(p)) {
    if (SameName(folder, p)) return true;
    if (p == "/") break;
  }
  return false;
}

std::string IdentityKey(const std::string& path) {
  const std::string absolute = Absolute(path);
  if (absolute.empty()) return "";
  if (absolute == "/") return "/";
  struct stat parent {};
  std::string rest, folder;
  if (!Identify(Parent(absolute), &parent, &rest, &folder)) return "";
  std::string name = absolute.substr(absolute.rfind('/') + 1);
  name = rest.empty() ? name : rest + "/" + name;
  if (S_ISDIR(parent.st_mode) && FoldsCase(folder)) name = Lower(name);
  return std::to_string(parent.st_dev) + ":" + std::to_string(parent.st_ino) + "/" + name;
}

}  // namespace trimora::platform

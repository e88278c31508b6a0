#include "platform/posix/identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>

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

bool HasLetters(const std::string& name) { return Flipped(name) != name; }

// Whether the file system of the folder takes names that differ only in
// case for one: a name of the folder is found under its other case, which
// the folder does not list (a file system through FUSE may give the two
// spellings two inode numbers, so the names are compared, not the files);
// in a folder without such a name, a probe made for the moment is (when
// probe is true; false otherwise).
bool FoldsCase(const std::string& folder, bool probe) {
  std::set<std::string> names;
  std::string sample;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      names.insert(name);
      if (sample.empty() && HasLetters(name)) sample = name;
    }
    ::closedir(d);
  }
  struct stat other {};
  if (!sample.empty())
    return !names.count(Flipped(sample)) && ::lstat((folder + "/" + Flipped(sample)).c_str(), &other) == 0;
  if (!probe) return false;
  const std::string made = folder + "/.trimora-case-probe-" + std::to_string(::getpid());
  const int fd = ::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  const bool folds = ::lstat(Flipped(made).c_str(), &other) == 0;
  ::unlink(made.c_str());
  return folds;
}

// path from the root, its links resolved as far as it is there, each name
// in lower case where the file system holding it folds case: one text for
// every spelling of a name on such a file system. "" when the working
// folder is unknown.
std::string Canonical(const std::string& path) {
  const std::string absolute = Absolute(path);
  if (absolute.empty() || absolute == "/") return absolute;
  std::string out, there = "/";
  bool folds = false, below = false;  // below: under a name that is not there
  dev_t device = 0;
  bool known = false;
  for (std::size_t at = 1; at <= absolute.size();) {
    std::size_t slash = absolute.find('/', at);
    if (slash == std::string::npos) slash = absolute.size();
    const std::string name = absolute.substr(at, slash - at);
    at = slash + 1;
    struct stat folder {};
    if (!below && ::stat(there.c_str(), &folder) == 0) {
      // Case folding is a file system's: asked once per device.
      if (!known || folder.st_dev != device) folds = FoldsCase(there, false);
      device = folder.st_dev;
      known = true;
    }
    out += "/" + (folds ? Lower(name) : name);
    there = there == "/" ? "/" + name : there + "/" + name;
    struct stat entry {};
    if (!below && ::stat(there.c_str(), &entry) != 0) below = true;
  }
  return out;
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
  if (Identify(a, &sa, &ra, &fa) && Identify(b, &sb, &rb, &fb) && SameIdentity(sa, sb) &&
      (ra == rb || (S_ISDIR(sa.st_mode) && Lower(ra) == Lower(rb) && FoldsCase(fa, true))))
    return true;
  const std::string ca = Canonical(a);
  return !ca.empty() && ca == Canonical(b);
}

bool Within(const std::string& folder, const std::string& path) {
  const std::string cf = Canonical(folder), cp = Canonical(path);
  if (!cf.empty() && (cp == cf || cf == "/" || cp.starts_with(cf + "/"))) return true;
  // Through a bind mount or a hard link to a folder: by the files.
  for (std::string p = Absolute(path); !p.empty(); p = Parent(p)) {
    if (SameName(folder, p)) return true;
    if (p == "/") break;
  }
  return false;
}

std::string IdentityKey(const std::string& path) {
  const std::string canonical = Canonical(path);
  if (canonical.empty()) return "";
  if (canonical == "/") return "/";
  struct stat parent {};
  std::string rest, folder;
  if (!Identify(Parent(canonical), &parent, &rest, &folder)) return "";
  const std::string name = canonical.substr(canonical.rfind('/') + 1);
  return std::to_string(parent.st_dev) + ":" + std::to_string(parent.st_ino) + "/" +
         (rest.empty() ? name : rest + "/" + name);
}

}  // namespace trimora::platform

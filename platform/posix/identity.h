// Files known by what they are, not by how their paths are spelled: two
// paths name the same file when the file system gives them one device and
// inode, links followed (bind mounts, "./", "..", links and the other case
// of a name on a case-insensitive file system all lead there). A name not
// there yet is known by the folder on its way that is there and the rest of
// the path, compared as that folder's file system compares names.
#pragma once

#include <string>

namespace trimora::platform {

// True when a and b lead to one file, or would once made.
bool SameName(const std::string& a, const std::string& b);

// True when path is folder or lies below it.
bool Within(const std::string& folder, const std::string& path);

// A text that is the same for every path SameName takes for one: the
// identity of path's parent folder and path's last name as that folder's
// file system compares it, so that it stays while the file under the name
// is replaced. "" when no folder on the way is there.
std::string IdentityKey(const std::string& path);

}  // namespace trimora::platform

// A small file (a record, a list of sums, a seal, a case file) written whole
// before it takes its name, so that no reader ever finds part of it there.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"

namespace trimora::platform {

// Writes text as a new file of path's folder (a NewFile: no name, or a
// working name that starts with prefix, until it is complete and flushed)
// and then gives it the name path in one step. Without replace anything
// under the name fails it (EEXIST), however late it appeared; with replace
// an earlier regular file goes in that step. A folder, link or device under
// the name is never replaced. The folder is not flushed: the caller flushes
// it once its files are named. No error on success; otherwise its operation
// is "create" (the name is taken, or no file can be made in the folder),
// "write", "flush" or "name", its path is path, and nothing is left under
// any name.
Error PublishWholeFile(FileSystem& fs, const std::string& path, std::string_view text, bool replace,
                       const std::string& prefix);

}  // namespace trimora::platform

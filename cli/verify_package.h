// trimora-cli verify PACKAGE [--sources FOLDER...] [--key PUB] [--json]:
// the receiver's one check of a case package (evidence/package_check.h).
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace trimora::cli {

// Prints the table of every excerpt, each problem naming its file, and one
// verdict line last ("Verified: ..." or "NOT verified: ..."), or one JSON
// object; the first problem also on stderr. 0 when verified, 1 otherwise.
int RunPackageVerify(platform::FileSystem& fs, const std::string& package, const std::vector<std::string>& sources,
                     const std::string& key, bool json);

}  // namespace trimora::cli

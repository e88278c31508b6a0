// An export is one thing: the excerpt NAME and its proof beside it
// (NAME.sha256, NAME.record.json, NAME.record.json.sig). Whoever asks for
// an export at a name asks for all of these files: a cut that may not
// replace is refused when any of them exists, and the question before a
// replace names every one that is there.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace trimora::exports {

// The names of the export at target: the excerpt first, then its proof
// files.
std::vector<std::string> ExportFilesAt(const std::string& target);
// Those of them that something has now.
std::vector<std::string> ExistingExportFiles(platform::FileSystem& fs, const std::string& target);
// The question a save dialog asks before target is taken: the first file
// that exists, "… already exists.\nDo you want to replace it?", and when
// more than one exists, every file that is replaced with it. "" when no
// file of the export exists.
std::string ReplaceQuestion(platform::FileSystem& fs, const std::string& target);

}  // namespace trimora::exports

#include "export/replace.h"

#include "evidence/record.h"

namespace trimora::exports {

std::vector<std::string> ExportFilesAt(const std::string& target) {
  return {target, evidence::Sha256PathOf(target), evidence::RecordPathOf(target),
          evidence::RecordPathOf(target) + ".sig"};
}

std::vector<std::string> ExistingExportFiles(platform::FileSystem& fs, const std::string& target) {
  std::vector<std::string> out;
  for (const std::string& f : ExportFilesAt(target))
    switch (fs.KindOf(f)) {
      case platform::NameKind::RegularFile:
      case platform::NameKind::Folder:
      case platform::NameKind::Other:
        out.push_back(f);
        break;
      default:  // missing, or a name that cannot be looked at
        break;
    }
  return out;
}

std::string ReplaceQuestion(platform::FileSystem& fs, const std::string& target) {
  const std::vector<std::string> existing = ExistingExportFiles(fs, target);
  if (existing.empty()) return "";
  std::string text = platform::LastPathPart(existing.front()) + " already exists.\nDo you want to replace it?";
  if (existing.size() > 1) {
    text += "\nReplaced with it:";
    for (const std::string& f : existing) text += " " + platform::LastPathPart(f);
  }
  return text;
}

}  // namespace trimora::exports

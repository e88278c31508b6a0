#include "export/medium.h"

#include <initializer_list>

#include "evidence/record.h"
#include "evidence/sums.h"
#include "extract/output_file.h"

namespace trimora::exports {

namespace {

// Removes the regular files among paths; the system's answer for the first
// that stays, none when all went.
platform::Error RemoveFiles(platform::FileSystem& fs, std::initializer_list<std::string> paths) {
  platform::Error stays;
  for (const std::string& path : paths)
    if (fs.KindOf(path) == platform::NameKind::RegularFile && !fs.Remove(path) && !stays) {
      stays = fs.LastError();
      if (!stays) stays = {"remove", path, 0};
    }
  return stays;
}

}  // namespace

std::string DiscFolderMedium::SumsPath() const { return root_ + "/" + evidence::kSumsFileName; }

platform::Error DiscFolderMedium::Prepare(const std::string& target) {
  // What a killed excerpt writer left on the disc would be burned with it:
  // it goes first, at the root and beside the excerpt.
  fs_.RemoveLeftovers(root_, extract::kWorkingPrefix);
  if (platform::FolderOf(target) != root_ + "/") fs_.RemoveLeftovers(platform::FolderOf(target), extract::kWorkingPrefix);
  return RemoveFiles(fs_, {evidence::Sha256PathOf(target), evidence::RecordPathOf(target),
                           evidence::RecordPathOf(target) + ".sig", SumsPath()});
}

platform::Error DiscFolderMedium::WriteBeside(const std::string& target, const std::string& sha256) {
  // Every file now on the disc; the excerpt by the hash its record holds.
  return evidence::WriteSumsFile(fs_, root_, {{target.substr(root_.size() + 1), sha256}});
}

std::string DiscFolderMedium::BesideProblem(const platform::Error& error) const {
  return evidence::SumsProblem(error);
}

platform::Error DiscFolderMedium::Withdraw(const std::string& target) {
  return RemoveFiles(fs_, {target, evidence::Sha256PathOf(target), evidence::RecordPathOf(target), SumsPath()});
}

}  // namespace trimora::exports

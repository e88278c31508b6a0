#include "export/naming.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "evidence/record.h"
#include "export/replace.h"
#include "platform/whole_file.h"

namespace trimora::exports {

namespace {

constexpr const char* kIntentHeader = "trimora replace\n";
constexpr const char* kNotRegularDetail = "a folder, link or device has the name";
// What ExportFilesAt appends to the excerpt's name for each proof file.
const std::vector<std::string> kProofSuffixes = {".sha256", ".record.json", ".record.json.sig"};
constexpr std::size_t kProofs = 3;

std::string FolderOfTarget(const std::string& target) {
  const std::string folder = platform::FolderOf(target);
  return folder.empty() ? std::string("./") : folder;
}

bool IsRegular(platform::FileSystem& fs, const std::string& path) {
  return fs.KindOf(path) == platform::NameKind::RegularFile;
}

// The system's answer to the last call on fs, as a failure of operation on
// path.
platform::Error Refused(platform::FileSystem& fs, const std::string& operation, const std::string& path) {
  platform::Error answer = fs.LastError();
  return answer ? platform::Failed(operation, path, answer) : platform::Error{operation, path, 0};
}

// True when name is kExportWorkingPrefix + four hex digits + ".tmp".
bool IsWorkingExcerptName(const std::string& name) {
  const std::string prefix = kExportWorkingPrefix;
  if (name.size() != prefix.size() + 8 || !name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Gives the staged files of the newer export at target their names: the
// proof files first (a proof the newer export has not goes), the excerpt
// last; then the folder is flushed and the intent file removed. Without a
// staged excerpt the excerpt had its name already, and with it every proof
// file: only the intent file is left to go. has[i] tells whether the newer
// export has kProofSuffixes[i].
platform::Error Complete(platform::FileSystem& fs, const std::string& target, const bool (&has)[kProofs]) {
  const std::string folder = FolderOfTarget(target);
  const std::string stagedExcerpt = StagedNameOf(target);
  if (IsRegular(fs, stagedExcerpt)) {
    for (std::size_t i = 0; i < kProofs; ++i) {
      const std::string final = target + kProofSuffixes[i], staged = StagedNameOf(final);
      if (IsRegular(fs, staged)) {
        if (!fs.Move(staged, final)) return Refused(fs, "name", final);
      } else if (!has[i] && IsRegular(fs, final) && !fs.Remove(final)) {
        return Refused(fs, "remove", final);
      }
    }
    if (!fs.Move(stagedExcerpt, target)) return Refused(fs, "name", target);
  }
  if (!fs.SyncFolder(folder)) return Refused(fs, "flush the folder of", target);
  const std::string intent = evidence::ReplacingPathOf(target);
  if (IsRegular(fs, intent) && !fs.Remove(intent)) return Refused(fs, "remove", intent);
  if (!fs.SyncFolder(folder)) return Refused(fs, "flush the folder of", target);
  return {};
}

// Removes what dead runs left for target and in its folder, in the folder's
// turn and after any interrupted replace there was finished: staged files
// of target (only a run in the turn makes them, and it names them before
// the turn ends, or dies), working excerpts whose writing lock nobody
// holds, and proof files named after a working excerpt that is gone (a
// living run's excerpt stands until its proof files have their names).
void RemoveDeadRuns(platform::FileSystem& fs, const std::string& target) {
  for (const std::string& f : ExportFilesAt(target))
    if (IsRegular(fs, StagedNameOf(f))) fs.Remove(StagedNameOf(f));
  const std::string folder = FolderOfTarget(target);
  fs.RemoveLeftovers(folder, kExportWorkingPrefix);
  std::vector<platform::FolderEntry> entries;
  if (!fs.ListFolder(folder, &entries)) return;
  const std::size_t baseSize = std::string(kExportWorkingPrefix).size() + 8;
  for (const platform::FolderEntry& e : entries) {
    if (e.kind != platform::EntryKind::File || e.name.size() <= baseSize) continue;
    const std::string base = e.name.substr(0, baseSize), suffix = e.name.substr(baseSize);
    bool proof = false;
    for (const std::string& s : kProofSuffixes) proof = proof || suffix == s;
    if (proof && IsWorkingExcerptName(base) && fs.KindOf(folder + base) == platform::NameKind::Missing)
      fs.Remove(folder + e.name);
  }
}

}  // namespace

NewExport::NewExport(platform::FileSystem& fs, std::string target) : fs_(fs), target_(std::move(target)) {
  static std::mt19937 gen{std::random_device{}()};
  const std::string folder = platform::FolderOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(gen() & 0xFFFF));
    working_ = folder + kExportWorkingPrefix + hex + ".tmp";
    bool free = true;
    for (const std::string& f : ExportFilesAt(working_)) free = free && fs_.KindOf(f) == platform::NameKind::Missing;
    if (free) break;
  }
}

NewExport::~NewExport() {
  if (!named_) {
    // The proof files first: a working excerpt stands as long as its proof
    // files do (see RemoveDeadRuns).
    const std::vector<std::string> works = ExportFilesAt(working_);
    for (std::size_t i = works.size(); i-- > 0;)
      if (IsRegular(fs_, works[i])) fs_.Remove(works[i]);
  }
  excerpt.reset();
}

platform::Error NewExport::Name(bool replace) {
  const std::string folder = FolderOfTarget(target_);
  std::unique_ptr<platform::FolderTurn> turn = fs_.TakeFolderTurn(folder);
  if (!turn) return Refused(fs_, "name", target_);
  if (platform::Error unfinished = FinishReplace(fs_, target_)) return unfinished;
  RemoveDeadRuns(fs_, target_);

  const std::vector<std::string> finals = ExportFilesAt(target_), works = ExportFilesAt(working_);
  for (std::size_t i = 0; i < finals.size(); ++i) {
    const std::string& f = finals[i];
    const platform::NameKind kind = fs_.KindOf(f);
    // What is no file of an export under a proof name the new export has no
    // file for stays as it is.
    if (i > 0 && kind != platform::NameKind::RegularFile && !IsRegular(fs_, works[i])) continue;
    switch (kind) {
      case platform::NameKind::Missing:
        break;
      case platform::NameKind::RegularFile:
        if (!replace) return {"name", f, EEXIST};
        break;
      case platform::NameKind::TooLong:
        return {"name", f, ENAMETOOLONG};
      case platform::NameKind::NotPermitted:
        return {"name", f, EACCES};
      default:
        return {"name", f, 0, kNotRegularDetail, platform::ErrorKind::NotRegular};
    }
  }
  if (!IsRegular(fs_, working_)) return {"name", target_, ENOENT};

  // Every file of the new export under its staged name, then the intent,
  // written whole and flushed with them: until it stands, no name at the
  // target has changed.
  bool has[kProofs] = {};
  std::string intent = kIntentHeader;
  for (std::size_t i = 0; i < works.size(); ++i) {
    if (!IsRegular(fs_, works[i])) continue;
    if (!fs_.Move(works[i], StagedNameOf(finals[i]))) {
      platform::Error failed = Refused(fs_, "name", finals[i]);
      for (std::size_t j = 0; j < i; ++j)
        if (IsRegular(fs_, StagedNameOf(finals[j]))) fs_.Move(StagedNameOf(finals[j]), works[j]);
      return failed;
    }
    if (i > 0) {
      has[i - 1] = true;
      intent += kProofSuffixes[i - 1] + "\n";
    }
  }
  const std::string intentPath = evidence::ReplacingPathOf(target_);
  platform::Error failed = platform::PublishWholeFile(fs_, intentPath, intent, false, ".trimora-intent-");
  if (!failed && !fs_.SyncFolder(folder)) {
    failed = Refused(fs_, "flush the folder of", target_);
    fs_.Remove(intentPath);
  }
  if (failed) {
    for (std::size_t i = 0; i < works.size(); ++i)
      if (IsRegular(fs_, StagedNameOf(finals[i]))) fs_.Move(StagedNameOf(finals[i]), works[i]);
    return failed;
  }
  named_ = true;
  return Complete(fs_, target_, has);
}

std::string StagedNameOf(const std::string& final) { return evidence::TaggedNameOf(final, ".trimora-staged-"); }

platform::Error FinishReplace(platform::FileSystem& fs, const std::string& target) {
  const std::string intentPath = evidence::ReplacingPathOf(target);
  const platform::NameKind kind = fs.KindOf(intentPath);
  if (kind == platform::NameKind::Missing) return {};
  const platform::Error unknown{"finish the replace at", target, 0,
                                "'" + intentPath + "' is no replace this program began"};
  platform::NameInfo info;
  std::string text;
  constexpr std::int64_t kMaxIntentBytes = 256;
  if (kind != platform::NameKind::RegularFile || !fs.InfoOf(intentPath, &info) || info.size > kMaxIntentBytes ||
      !fs.ReadFile(intentPath, &text) || !text.starts_with(kIntentHeader))
    return unknown;
  bool has[kProofs] = {};
  std::size_t at = std::string(kIntentHeader).size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return unknown;
    const std::string line = text.substr(at, end - at);
    std::size_t i = 0;
    while (i < kProofs && kProofSuffixes[i] != line) ++i;
    if (i == kProofs) return unknown;
    has[i] = true;
    at = end + 1;
  }
  return Complete(fs, target, has);
}

}  // namespace trimora::exports

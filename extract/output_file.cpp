#include "extract/output_file.h"

#include "extract/progress.h"

namespace trimora::extract {

bool OutputFile::Create() {
  std::string folder = platform::FolderOf(target_);
  file_ = fs_.CreateTemporary(folder.empty() ? std::string(".") : folder, "WAV", &path_);
  if (!file_) path_.clear();
  return file_ != nullptr;
}

void OutputFile::Release() {
  if (file_) file_->Close();
  file_.reset();
}

bool OutputFile::Commit() {
  if (path_.empty()) return false;
  bool ok = true;
  if (file_) {
    ok = file_->Sync();
    ok = file_->Close() && ok;
    file_.reset();
  }
  if (ok) ok = fs_.Move(path_, target_);
  if (!ok) {
    Discard();
    return false;
  }
  committed_ = true;
  return true;
}

void OutputFile::Discard() {
  if (file_) file_->Close();
  file_.reset();
  if (!committed_ && !path_.empty()) fs_.Remove(path_);
  path_.clear();
}

void RemoveExistingTarget(platform::FileSystem& fs, const std::string& target, SaveView& view) {
  if (!fs.Exists(target)) return;
  fs.Remove(target);
  YieldIfOpen(view);
}

SaveResult FailWriting(SaveView& view, SaveFlags& flags, SaveResult result, OutputFile* output) {
  if (view.IsOpen()) view.ShowMessage(kErrorWritingMessage);
  if (output) output->Discard();
  flags.gSaveRunning = false;
  result.outcome = SaveOutcome::Failed;
  return result;
}

SaveResult FailReading(SaveView& view, SaveFlags& flags, SaveResult result, OutputFile& output) {
  if (view.IsOpen()) view.ShowMessage(kErrorReadingMessage);
  output.Discard();
  flags.gSaveRunning = false;
  ++result.readErrors;
  result.outcome = SaveOutcome::Failed;
  return result;
}

}  // namespace trimora::extract

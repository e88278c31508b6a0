#include "extract/output_file.h"

namespace trimora::extract {

namespace {

std::string FolderOfTarget(const std::string& target) {
  std::string folder = platform::FolderOf(target);
  return folder.empty() ? std::string("./") : folder;
}

}  // namespace

std::string TargetExistsMessage(const std::string& target) { return "File '" + target + "' already exists."; }

bool OutputFile::Create(std::string* why) {
  if (options_.output == OutputMode::InPlace) {
    const platform::NameKind kind = fs_.KindOf(target_);
    if (kind != platform::NameKind::Missing && kind != platform::NameKind::RegularFile) {
      *why = kTargetNotRegularMessage;
      return false;
    }
    if (kind == platform::NameKind::RegularFile && !options_.replace) {
      *why = TargetExistsMessage(target_);
      return false;
    }
    inPlace_ = fs_.CreateReplace(target_);
    file_ = inPlace_.get();
  } else {
    new_ = fs_.CreateNew(FolderOfTarget(target_), "WAV");
    file_ = new_.get();
  }
  if (!file_) *why = kErrorWritingMessage;
  return file_ != nullptr;
}

bool OutputFile::Commit(std::string* why) {
  *why = kErrorWritingMessage;
  if (!file_ || !file_->Sync()) {
    Discard();
    return false;
  }
  if (new_) {
    // Whether the name holds an older excerpt that publishing will replace.
    const bool replacing = options_.replace && fs_.KindOf(target_) == platform::NameKind::RegularFile;
    switch (new_->Publish(target_, options_.replace)) {
      case platform::PublishStatus::Published:
        break;
      case platform::PublishStatus::TargetExists:
        *why = TargetExistsMessage(target_);
        Discard();
        return false;
      case platform::PublishStatus::TargetNotRegular:
        *why = kTargetNotRegularMessage;
        Discard();
        return false;
      case platform::PublishStatus::Failed:
        Discard();
        return false;
    }
    new_->Close();
    new_.reset();
    file_ = nullptr;
    if (!fs_.SyncFolder(FolderOfTarget(target_))) {
      // The name may not survive a crash, so this is no success. Where the
      // name was new it is taken back; where it replaced an older excerpt,
      // the complete new one stays rather than leave nothing at all.
      if (!replacing) fs_.Remove(target_);
      return false;
    }
  } else {
    const bool closed = inPlace_->Close();
    inPlace_.reset();
    file_ = nullptr;
    if (!closed || !fs_.SyncFolder(FolderOfTarget(target_))) {
      fs_.Remove(target_);
      return false;
    }
  }
  committed_ = true;
  why->clear();
  return true;
}

void OutputFile::Discard() {
  file_ = nullptr;
  new_.reset();  // an unpublished new file leaves nothing
  if (inPlace_) {
    inPlace_->Close();
    inPlace_.reset();
    if (!committed_) fs_.Remove(target_);
  }
}

SaveResult Fail(ExcerptProgress& progress, SaveFlags& flags, SaveResult result, const std::string& message) {
  if (progress.IsOpen()) progress.Message(message);
  flags.gSaveRunning = false;
  result.outcome = SaveOutcome::Failed;
  result.message = message;
  return result;
}

}  // namespace trimora::extract

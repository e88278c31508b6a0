#include "extract/output_file.h"

#include <algorithm>
#include <cerrno>

namespace trimora::extract {

namespace {

// A view of the output that hands what is written on to a sink, in file
// order. Writes may skip ahead (the builder leaves the rest of a data area
// unwritten before a block's directory): the gap reads as zeros and is
// handed on as such. It has no descriptor, so the bytes cannot bypass it
// through a kernel copy.
class TappedFile : public platform::File {
 public:
  TappedFile(platform::File& inner, OutputSink& sink) : inner_(inner), sink_(sink) {}
  // The inner file is closed only after this view: the sink has read back
  // what it was handed before then.
  ~TappedFile() override { sink_.Settle(); }

  std::size_t Read(std::span<std::uint8_t> buf) override {
    const std::size_t got = inner_.Read(buf);
    pos_ += static_cast<std::int64_t>(got);
    return got;
  }
  std::size_t Write(std::span<const std::uint8_t> buf) override {
    const std::size_t put = inner_.Write(buf);
    Hand(pos_, buf.first(put));
    pos_ += static_cast<std::int64_t>(put);
    return put;
  }
  bool Seek(std::int64_t position) override {
    if (!inner_.Seek(position)) return false;
    pos_ = position;
    return true;
  }
  std::int64_t Size() override { return inner_.Size(); }
  bool Sync() override { return inner_.Sync(); }
  bool Truncate(std::int64_t size) override {
    if (!inner_.Truncate(size)) return false;
    if (size < end_) Lose();
    else ZerosUpTo(size);
    return true;
  }
  void StartWriteback(std::int64_t offset, std::int64_t length) override { inner_.StartWriteback(offset, length); }
  bool Close() override { return inner_.Close(); }
  platform::Error LastError() const override { return inner_.LastError(); }

  // Hands on [at, at + n) of the inner file, written around this view, as
  // read back from it; the position is then at + n.
  bool HandWritten(std::int64_t at, std::int64_t n) {
    if (n <= 0) return true;
    if (at < end_) Lose();
    ZerosUpTo(at);
    bool ok = true;
    if (!lost_) {
      ok = sink_.AppendFrom(inner_, at, n);
      end_ = at + n;
    }
    pos_ = at + n;
    return inner_.Seek(pos_) && ok;
  }

 private:
  void Hand(std::int64_t at, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (at < end_) return Lose();
    ZerosUpTo(at);
    if (lost_) return;
    sink_.Append(bytes);
    end_ += static_cast<std::int64_t>(bytes.size());
  }
  void ZerosUpTo(std::int64_t at) {
    static const std::uint8_t kZeros[65536] = {};
    while (!lost_ && end_ < at) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(at - end_, sizeof kZeros));
      sink_.Append(std::span<const std::uint8_t>(kZeros, n));
      end_ += static_cast<std::int64_t>(n);
    }
  }
  void Lose() {
    if (!lost_) sink_.Lost();
    lost_ = true;
  }

  platform::File& inner_;
  OutputSink& sink_;
  std::int64_t pos_ = 0;  // the position of the inner file
  std::int64_t end_ = 0;  // bytes handed on: the output's [0, end_)
  bool lost_ = false;
};

// The refusal of the target's name: taken, or held by no regular file.
constexpr const char* kNameOperation = "give the excerpt the name";
constexpr const char* kNotRegularDetail = "it is held by something that is no regular file";

std::string FolderOfTarget(const std::string& target) {
  std::string folder = platform::FolderOf(target);
  return folder.empty() ? std::string("./") : folder;
}

}  // namespace

std::string TargetExistsMessage(const std::string& target) { return "File '" + target + "' already exists."; }

platform::Error OutputFile::Create() {
  if (options_.output == OutputMode::InPlace) {
    const platform::NameKind kind = fs_.KindOf(target_);
    if (kind != platform::NameKind::Missing && kind != platform::NameKind::RegularFile)
      return Failed({kNameOperation, target_, 0, kNotRegularDetail, platform::ErrorKind::NotRegular});
    if (kind == platform::NameKind::RegularFile && !options_.replace) return Failed({kNameOperation, target_, EEXIST});
    inPlace_ = fs_.CreateReplace(target_);
    file_ = inPlace_.get();
  } else {
    new_ = fs_.CreateNew(FolderOfTarget(target_), kWorkingPrefix);
    file_ = new_.get();
  }
  if (!file_) return Failed(fs_.LastError());
  if (options_.sink) tapped_ = std::make_unique<TappedFile>(*file_, *options_.sink);
  return {};
}

platform::Error OutputFile::Commit() {
  // The flush to disk runs while the sink still reads back and hashes what
  // was written.
  if (!file_ || !file_->Sync()) {
    platform::Error answer = file_ ? file_->LastError() : error_;
    Discard();
    return Failed(std::move(answer));
  }
  // Bytes written that cannot be read back from the file: it is no excerpt,
  // and never takes the target's name.
  if (options_.sink && !options_.sink->Settle()) {
    Discard();
    return Failed({"read back what was written to", target_, EIO});
  }
  if (new_) {
    // Whether the name holds an older excerpt that publishing will replace.
    const bool replacing = options_.replace && fs_.KindOf(target_) == platform::NameKind::RegularFile;
    switch (new_->Publish(target_, options_.replace)) {
      case platform::PublishStatus::Published:
        break;
      case platform::PublishStatus::TargetExists:
        Discard();
        return Failed({kNameOperation, target_, EEXIST});
      case platform::PublishStatus::TargetNotRegular:
        Discard();
        return Failed({kNameOperation, target_, 0, kNotRegularDetail, platform::ErrorKind::NotRegular});
      case platform::PublishStatus::Failed: {
        platform::Error answer = new_->LastError();
        Discard();
        return Failed(std::move(answer));
      }
    }
    tapped_.reset();
    if (options_.keepOpen)
      *options_.keepOpen = std::move(new_);
    else
      new_->Close();
    new_.reset();
    file_ = nullptr;
    if (!fs_.SyncFolder(FolderOfTarget(target_))) {
      platform::Error answer = fs_.LastError();
      // The name may not survive a crash, so this is no success. Where the
      // name was new it is taken back; where it replaced an older excerpt,
      // the complete new one stays rather than leave nothing at all.
      if (!replacing) fs_.Remove(target_);
      return Failed(std::move(answer));
    }
  } else {
    tapped_.reset();
    const bool closed = inPlace_->Close();
    platform::Error answer = closed ? platform::Error{} : inPlace_->LastError();
    inPlace_.reset();
    file_ = nullptr;
    if (!closed || !fs_.SyncFolder(FolderOfTarget(target_))) {
      if (closed) answer = fs_.LastError();
      fs_.Remove(target_);
      return Failed(std::move(answer));
    }
  }
  committed_ = true;
  return {};
}

std::string OutputFile::Message(const platform::Error& failure) const {
  // Only the target's own name is refused as taken or held.
  if (failure.path != target_) return kErrorWritingMessage;
  switch (failure.Kind()) {
    case platform::ErrorKind::Exists:
      return TargetExistsMessage(target_);
    case platform::ErrorKind::NotRegular:
      return kTargetNotRegularMessage;
    default:
      return kErrorWritingMessage;
  }
}

platform::Error OutputFile::Failed(platform::Error answer) {
  error_ = answer ? std::move(answer) : platform::Error{"write", target_, 0};
  return error_;
}

platform::Error OutputFile::error() const {
  if (error_ || !file_) return error_;
  return file_->LastError();
}

bool OutputSink::AppendFrom(platform::File& file, std::int64_t at, std::int64_t n) {
  if (n <= 0) return true;
  if (!file.Seek(at)) return false;
  platform::Bytes piece(static_cast<std::size_t>(std::min<std::int64_t>(n, std::int64_t{1} << 20)));
  while (n > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(piece.size())));
    const std::size_t got = file.Read(std::span(piece).first(want));
    Append(std::span<const std::uint8_t>(piece).first(got));
    if (got < want) return false;
    n -= static_cast<std::int64_t>(got);
  }
  return true;
}

bool OutputFile::HandOn(std::int64_t at, std::int64_t n) {
  return !tapped_ || static_cast<TappedFile&>(*tapped_).HandWritten(at, n);
}

void OutputFile::Discard() {
  tapped_.reset();
  file_ = nullptr;
  new_.reset();  // an unpublished new file leaves nothing
  if (inPlace_) {
    inPlace_->Close();
    inPlace_.reset();
    if (!committed_) fs_.Remove(target_);
  }
}

platform::Error ShortRead(const capture::mdlFileProcessing& source, const std::string& path) {
  platform::Error e{"read a whole block of", path, 0};
  if (source.gSourceHandle) {
    if (platform::Error failed = source.gSourceHandle->LastError()) return failed;
    // No error: the file ended early, shorter now than when it was judged.
    const std::int64_t size = source.gSourceHandle->Size();
    if (size >= 0) e.detail = "the file ends at byte " + std::to_string(size);
  }
  return e;
}

SaveResult Fail(ExcerptProgress& progress, const CancelToken& cancel, SaveResult result, const std::string& message) {
  if (progress.IsOpen()) progress.Message(message);
  cancel.Ended();
  result.outcome = SaveOutcome::Failed;
  result.message = message;
  return result;
}

}  // namespace trimora::extract

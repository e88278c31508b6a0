// The one owner of an engine's half-written output. Until Commit succeeds the
// target's name holds nothing of it: it is a new file with no name of its
// own (or, in place, the target that is removed again); a destroyed,
// uncommitted OutputFile leaves nothing behind.
#pragma once

#include <memory>
#include <string>

#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::extract {

// The start of the name an excerpt's working file has where its file system
// needs one ("WAV….tmp").
inline constexpr const char* kWorkingPrefix = "WAV";

class OutputFile {
 public:
  OutputFile(platform::FileSystem& fs, std::string target, const EngineOptions& options)
      : fs_(fs), target_(std::move(target)), options_(options) {}
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file and keeps it open. No error on success; else what
  // failed (Message gives the engine's words for it).
  platform::Error Create();
  // The file to write; with options.sink, a view of it that hands every
  // write on to the sink.
  platform::File& file() { return tapped_ ? *tapped_ : *file_; }
  // The file itself, for writes no sink sees (the block copy's kernel
  // copy): each stretch written so is then handed on with HandOn.
  platform::File& direct() { return *file_; }
  // Hands the sink, if any, the output's bytes [at, at + n), written through
  // direct(), to be read back from the file (from the page cache, soon after
  // they were written, by the sink now or on its own threads before the
  // file is closed): the bytes the file holds. False when what is read back
  // now comes up short. The file's position is then at + n.
  bool HandOn(std::int64_t at, std::int64_t n);
  // Flushes the data to disk, gives the file the target's name, and flushes
  // the folder, so that the name survives a crash. On a failure before the
  // name is given the output is removed and the target is as it was (in
  // place: gone). When only the folder's flush fails the run still fails:
  // a new name is taken back, and a name that held an older excerpt keeps
  // the complete new one, never a partial file and never nothing. No error
  // on success; else what failed.
  platform::Error Commit();
  // The message to show for a failure of Create or Commit: the target's
  // name taken or held by no regular file, or "Error writing file ...".
  std::string Message(const platform::Error& failure) const;
  // Removes the output (nothing once committed).
  void Discard();
  // What the system answered to the failure of Create or Commit, or to the
  // last failed call on the file.
  platform::Error error() const;

 private:
  platform::FileSystem& fs_;
  std::string target_;
  EngineOptions options_;
  std::unique_ptr<platform::NewFile> new_;
  std::unique_ptr<platform::File> inPlace_;
  platform::File* file_ = nullptr;
  std::unique_ptr<platform::File> tapped_;
  bool committed_ = false;
  platform::Error error_;

  // Keeps answer as the failure (a bare one when the system said nothing).
  platform::Error Failed(platform::Error answer);
};

// The message for a target that some file already has.
std::string TargetExistsMessage(const std::string& target);

// The system's answer to a read of path, the open source, that came up
// short: the source file's last failure, or else the file's end found early.
platform::Error ShortRead(const capture::mdlFileProcessing& source, const std::string& path);

// A run that ends without output: message shown once (while the window is
// open) and kept in the result, gSaveRunning cleared, outcome Failed.
SaveResult Fail(ExcerptProgress& progress, const CancelToken& cancel, SaveResult result, const std::string& message);

}  // namespace trimora::extract

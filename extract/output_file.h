// The file an engine writes its excerpt into: a temporary file created
// exclusively ("WAV...") in the target's folder, so that the final move onto
// the target is a rename on one volume. Until Commit succeeds the target's
// name holds nothing of the excerpt; a destroyed, uncommitted OutputFile
// removes its temporary file.
#pragma once

#include <memory>
#include <string>

#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::extract {

class OutputFile {
 public:
  OutputFile(platform::FileSystem& fs, std::string target) : fs_(fs), target_(std::move(target)) {}
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file and keeps it open. False when it cannot be.
  bool Create();
  platform::File& file() { return *file_; }
  const std::string& path() const { return path_; }
  // Closes the handle so that another writer can open the file by name.
  void Release();
  // Flushes the data to disk, closes the file and moves it onto the target.
  // On any failure the temporary file is removed and the result is false.
  bool Commit();
  // Closes and removes the temporary file (nothing once committed).
  void Discard();

 private:
  platform::FileSystem& fs_;
  std::string target_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  bool committed_ = false;
};

// Step 1 of both writing engines: a file under the target's name is deleted
// first, then the event loop is served once.
void RemoveExistingTarget(platform::FileSystem& fs, const std::string& target, SaveView& view);

// A write failure: "Error writing file ..." once (while the window is open),
// the output discarded, gSaveRunning cleared, outcome Failed.
SaveResult FailWriting(SaveView& view, SaveFlags& flags, SaveResult result, OutputFile* output = nullptr);
// A source that could not be opened at all: "Error reading file ..." once,
// the output discarded, gSaveRunning cleared, outcome Failed. (Blocks that
// merely read short are reported per block and written zero-filled.)
SaveResult FailReading(SaveView& view, SaveFlags& flags, SaveResult result, OutputFile& output);

}  // namespace trimora::extract

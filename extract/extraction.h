// What the extraction engines share with whoever runs them (the save
// progress window, trimora-cli cut, the CD wizard's copy): the save flags,
// the token a run is cancelled by, the narrow progress interface the engines
// report to, how a run writes its output, and what a run ended with.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "capture/file_processing.h"
#include "platform/error.h"
#include "platform/files.h"

namespace trimora::extract {

inline constexpr const char* kErrorReadingMessage = "Error reading file ...";
inline constexpr const char* kErrorWritingMessage = "Error writing file ...";
// What a caller reports when every selected block or image is in the excerpt.
inline constexpr const char* kSavingDoneMessage = "File saving has been done!";
inline constexpr const char* kNothingSavedMessage =
    "None of the selected images could be read: nothing was saved.";
inline constexpr const char* kTargetIsSourceMessage = "The target file cannot be the source file!";
inline constexpr const char* kTargetNotRegularMessage =
    "The target exists and is not a regular file (a folder, a device or a link): choose another name!";

// Flags and camera masks shared by the main window, the save progress window
// and the engines.
struct SaveFlags {
  bool gSavePending = false;   // start an extraction when the save window opens
  bool gCameraFilter = false;  // true: only the checked cameras are written
  bool gSaveRunning = false;   // an extraction runs; cleared to cancel it
  std::uint32_t gCameraMaskLow = 0;   // bit k-1: camera slot k (1..16) selected
  std::uint32_t gCameraMaskHigh = 0;  // bit k-17: camera slot k (17..32) selected
};

// How a run learns that the operator asked it to stop: a view of the flag
// its window clears to cancel (gSaveRunning), which the run tests once at
// the start of each block and clears when it ends. The default token
// belongs to a run nobody can stop (the disc copy).
class CancelToken {
 public:
  CancelToken() = default;
  explicit CancelToken(bool& running) : running_(&running) {}
  bool Cancelled() const { return running_ != nullptr && !*running_; }
  // The run is over: the flag says that no extraction runs any more.
  void Ended() const {
    if (running_ != nullptr) *running_ = false;
  }

 private:
  bool* running_ = nullptr;
};

// What an engine tells whoever runs it.
class ExcerptProgress {
 public:
  virtual ~ExcerptProgress() = default;
  // Where the bar stands, 0..100: after block `block` (1..blocks) of the
  // run, and once more with block 0 and 100 when the output is complete and
  // has its name.
  virtual void Progress(double percent, std::int32_t block, std::int32_t blocks) = 0;
  // A modal message with an OK button and the program's title "Trimora".
  virtual void Message(const std::string& text) = 0;
  // Serves the event loop once: repaints, and lets a Cancel click run.
  virtual void Yield() = 0;
  // False once the window has been closed: the engine must not touch it again.
  virtual bool IsOpen() const = 0;
  // The wait pointer over the window while the output is flushed and named.
  virtual void SetWaitPointer(bool wait) { (void)wait; }
};

// Where a run writes its output.
enum class OutputMode {
  // A new file that has no name until it is complete and flushed, then takes
  // the target's name in one step: a cancel or a failure leaves the target
  // as it was.
  NewFile,
  // The target itself, created or cut to nothing first (a regular file
  // only, never through a link); a cancel or a failure removes it.
  InPlace,
};

// Is handed the output's bytes as the engine writes them, every byte once and
// in file order (a gap the engine skips is handed on as the zeros it reads
// as), so that they can be hashed while the excerpt is written.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Append(std::span<const std::uint8_t> bytes) = 0;
  // Hands on [at, at + n) of file, the output read back. The sink may read
  // them later, on another thread (File::ReadAt), until Settle returns;
  // meanwhile the file stays open. False when fewer could be read now. By
  // default they are read at once into a buffer and appended; the file's
  // position is then at + n.
  virtual bool AppendFrom(platform::File& file, std::int64_t at, std::int64_t n);
  // Returns once every byte handed on by AppendFrom has been read back:
  // called before the file is named and before it is closed. False when
  // some of them could not be read back: the file does not hold what was
  // written, and the output is no excerpt.
  virtual bool Settle() { return true; }
  // The output was written again below bytes already handed on, or cut
  // shorter than them: what the sink was given is not the output any more.
  virtual void Lost() = 0;
};

struct EngineOptions {
  OutputMode output = OutputMode::NewFile;
  // An existing regular file under the target's name may be replaced. When
  // false the run fails, with nothing changed, if the name exists at the end.
  bool replace = false;
  // The bar runs from progressFrom (before the first block) to progressTo
  // (after the last); a negative progressTo is the engine's own end: 95 for
  // whole blocks, 97 for the camera filter.
  double progressFrom = 0;
  double progressTo = -1;
  // Sees what is written (not owned). The block copy still lets the kernel
  // copy each block and then hands the sink the block read back from the
  // output, so that the sink sees the bytes that are in the file.
  OutputSink* sink = nullptr;
  // Where a NewFile output goes once it has the target's name, still open
  // (not owned): while its writer keeps it, its writing lock says that a
  // living run holds it. nullptr: it is closed.
  std::unique_ptr<platform::NewFile>* keepOpen = nullptr;
};

enum class SaveOutcome {
  Done,        // every selected block or image is in the output
  Incomplete,  // the output exists, but blocks or images were left out
  Cancelled,   // stopped by the operator; no output
  Failed,      // no output; message says why
};

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::Failed;
  std::int32_t damagedImages = 0;  // images left out because their entries were damaged
  std::int32_t damagedBlocks = 0;  // blocks whose directory was damaged, so their images were left out
  std::int32_t readErrors = 0;     // blocks whose source reads came up short
  std::int32_t unreadImages = 0;   // images left out because they could not be read in full
  std::int32_t blocksWritten = 0;  // blocks of the output
  // Why a run failed: the message the operator was shown.
  std::string message;
  // What the system answered: to the failure that ended the run, or else to
  // the first read of the source that came up short. None for a failure of
  // the capture's contents (damaged images) or of a rule.
  platform::Error error;
};

}  // namespace trimora::extract

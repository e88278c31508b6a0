// The extraction engines and what they share with the windows that run them:
// the save flags, and the view they report their progress to. The save
// progress window and the command line implement SaveView, so both run the
// very same engine code.
#pragma once

#include <cstdint>
#include <string>

#include "capture/file_processing.h"

namespace trimora::extract {

inline constexpr const char* kErrorReadingMessage = "Error reading file ...";
inline constexpr const char* kErrorWritingMessage = "Error writing file ...";
inline constexpr const char* kSavingDoneMessage = "File saving has been done!";
// Save File refuses a target that is the source: the engines delete an
// existing target before they read the source.
inline constexpr const char* kTargetIsSourceMessage = "The target file cannot be the source file!";

// Flags and camera masks shared by the main window, the save progress window
// and the engines.
struct SaveFlags {
  bool gSavePending = false;   // start an extraction when the save window opens
  bool gCameraFilter = false;  // true: only the checked cameras are written
  bool gSaveRunning = false;   // an extraction runs; cleared to cancel it
  std::uint32_t gCameraMaskLow = 0;   // bit k-1: camera slot k (1..16) selected
  std::uint32_t gCameraMaskHigh = 0;  // bit k-17: camera slot k (17..32) selected
};

// What an engine does to the window that shows its progress.
class SaveView {
 public:
  virtual ~SaveView() = default;
  virtual void SetProgress(float percent) = 0;                 // ProgressBar1, 0..100
  virtual void SetPercentText(const std::string& text) = 0;    // Label3
  virtual void SetStatusText(const std::string& text) = 0;     // Label2
  virtual void SetOpenButtonsEnabled(bool enabled) = 0;        // cmdOpen, cmdOpenFolder
  virtual void SetCancelCaption(const std::string& text) = 0;  // cmdCancel
  virtual void StopAnimation() = 0;                            // Animation1
  virtual void SetWaitPointer(bool wait) = 0;
  // Serves the event loop once: repaints, and lets a Cancel click run.
  virtual void Yield() = 0;
  // A modal message box with an OK button and the program's title "Trimora".
  virtual void ShowMessage(const std::string& text) = 0;
  // False once the window has been closed: the engine must not touch it again.
  virtual bool IsOpen() const = 0;
  // Called after each block with its number in the run (1..blocks), right
  // after SetProgress and SetPercentText. The window needs nothing here; the
  // command line prints machine-readable progress from it.
  virtual void SetBlockProgress(std::int32_t block, std::int32_t blocks) {
    (void)block;
    (void)blocks;
  }
};

enum class SaveOutcome { Done, Cancelled, Failed };

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::Failed;
  std::int32_t damagedImages = 0;  // images left out because their entries were damaged
  std::int32_t damagedBlocks = 0;  // blocks left out because their directory was damaged
  std::int32_t readErrors = 0;     // blocks whose source reads came up short (zero-filled)
};

}  // namespace trimora::extract

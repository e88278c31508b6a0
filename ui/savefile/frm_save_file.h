// frmSaveFile: the modal window that runs one save to a file and shows its
// progress. Opened by the main window with flags.gSavePending set and the
// export it planned; 388 ms after it is shown its one-shot timer runs that
// export into the target's folder (whole blocks, or the image index and the
// camera-filtered writer), which reports into this window through
// ExcerptProgress. Closing the window at any
// moment cancels: a running engine stops at its next block and removes its
// output; a pending save never starts. One instance serves one save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/file_processing.h"
#include "extract/engines.h"
#include "extract/excerpt.h"
#include "extract/extraction.h"
#include "export/export.h"
#include "forms/form.h"
#include "platform/ui.h"

namespace trimora::ui {

inline constexpr const char* kSavingMessage = "File is being saved ...";
using extract::kSavingDoneMessage;
// Shown instead of the done text when the excerpt lacks blocks or images
// that could not be read or were damaged.
inline constexpr const char* kSavingIncompleteMessage = "File saved, but incomplete!";
// Shown instead of the done text when an engine reports a failure.
inline constexpr const char* kSavingFailedMessage = "File saving has failed!";
// Shown when Open or Open Folder found no program to open the file with.
inline constexpr const char* kNoOpenerMessage = "No program could be started to open the file.";

// Said when the excerpt stands but its record could not be written; the
// reason follows.
inline constexpr const char* kRecordNotWrittenMessage = "The file has been saved, but its record was not written: ";

class frmSaveFile : public forms::Form, public extract::ExcerptProgress {
 public:
  // clipPath: the copy animation clip (<data folder>/FILECOPY.avi); plan:
  // the export the main window's checks chose (source, target, range,
  // engine, cameras, whether to write the record).
  frmSaveFile(platform::Ui& ui, capture::mdlFileProcessing& source, extract::SaveFlags& flags,
              std::string clipPath, exports::ExportPlan plan);

  forms::Label Label2;
  forms::Animation Animation1;
  forms::Label Label3;
  forms::ProgressBar ProgressBar1;
  forms::Frame Frame1;
  forms::Button cmdOpen;
  forms::Button cmdOpenFolder;
  forms::Button cmdCancel;
  forms::Timer Timer1;

  void Form_Load() override;
  // The close sequence, however the window is closed.
  void Form_Unload() override;
  void Timer1_Timer();
  void cmdCancel_Click();
  void cmdOpen_Click();
  void cmdOpenFolder_Click();

  // The part of a path after its last "/"; the whole text when it has none.
  static std::string LastFilePart(const std::string& fFilePath);

  // The outcome of the save this window ran (Failed until one finished).
  const extract::SaveResult& Result() const { return result_; }
  bool Started() const { return started_; }

  // ExcerptProgress.
  void Progress(double percent, std::int32_t block, std::int32_t blocks) override;
  void Message(const std::string& text) override;
  void Yield() override;
  bool IsOpen() const override { return open_; }
  void SetWaitPointer(bool wait) override;

 private:
  void CloseWindow();
  void ShowEnd();
  // Opens path with its registered program; says so when none started.
  void ShellOpen(const std::string& path);

  platform::Ui& ui_;
  capture::mdlFileProcessing& source_;
  extract::SaveFlags& flags_;
  std::string clipPath_;
  exports::ExportPlan plan_;
  extract::SaveResult result_;
  bool open_ = false;
  bool started_ = false;
};

}  // namespace trimora::ui

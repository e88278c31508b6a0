#include "ui/savefile/frm_save_file.h"

#include "export/export.h"
#include "extract/progress.h"
#include "platform/files.h"
#include "trimora/version.h"

namespace trimora::ui {

using forms::Rect;

frmSaveFile::frmSaveFile(platform::Ui& ui, capture::mdlFileProcessing& source, extract::SaveFlags& flags,
                         std::string clipPath, exports::ExportPlan plan)
    : Form("frmSaveFile"),
      Label2(*this, "Label2"),
      Animation1(*this, "Animation1"),
      Label3(*this, "Label3"),
      ProgressBar1(*this, "ProgressBar1"),
      Frame1(*this, "Frame1"),
      cmdOpen(*this, "cmdOpen"),
      cmdOpenFolder(*this, "cmdOpenFolder"),
      cmdCancel(*this, "cmdCancel"),
      Timer1(*this, "Timer1"),
      ui_(ui),
      source_(source),
      flags_(flags),
      clipPath_(std::move(clipPath)),
      plan_(std::move(plan)) {
  SetCaption(kProgramTitle);
  SetFixedDialog(true);
  // Client area 5280 x 3195 inside a fixed dialog border and title bar.
  SetBounds({0, 0, 5370, 3600});

  Label2.SetText(kSavingMessage);
  Label2.SetBounds({420, 180, 4575, 375});
  Label2.SetFont({"Times New Roman", 12, true});
  Label2.SetForeColor(0x0000FF);
  Animation1.SetBounds({660, 720, 735, 555});
  Label3.SetBounds({1935, 1605, 1395, 315});
  Label3.SetFont({"MS Sans Serif", 8.25, true});
  Label3.SetForeColor(0xFF00FF);
  Label3.SetAlignment(forms::Align::Center);
  ProgressBar1.SetBounds({420, 1845, 4425, 315});
  Frame1.SetBounds({120, 2400, 5025, 25});
  cmdOpen.SetText("Open");
  cmdOpen.SetBounds({1650, 2595, 988, 358});
  cmdOpen.SetEnabled(false);
  cmdOpenFolder.SetText("Open Folder");
  cmdOpenFolder.SetBounds({2640, 2595, 988, 358});
  cmdOpenFolder.SetEnabled(false);
  cmdCancel.SetText("Cancel");
  cmdCancel.SetBounds({3840, 2595, 988, 358});
  cmdCancel.SetCancel(true);  // Escape does what Cancel does, and only while it may
  Timer1.SetInterval(388);

  cmdOpen.Click = [this] { cmdOpen_Click(); };
  cmdOpenFolder.Click = [this] { cmdOpenFolder_Click(); };
  cmdCancel.Click = [this] { cmdCancel_Click(); };
  Timer1.Tick = [this] { Timer1_Timer(); };
}

void frmSaveFile::Form_Load() {
  open_ = true;
  if (flags_.gSavePending) Timer1.SetEnabled(true);
  Animation1.SetVisible(true);
  Animation1.Open(clipPath_);  // a missing clip shows nothing
  Animation1.Play();
  cmdOpen.SetEnabled(false);
  cmdOpenFolder.SetEnabled(false);
  ProgressBar1.SetVisible(true);
  Label3.SetVisible(true);
  Label3.SetText("0%");
  cmdCancel.SetText("Cancel");
  ui_.Yield();
}

void frmSaveFile::Form_Unload() {
  if (flags_.gSaveRunning) flags_.gSaveRunning = false;  // the engine stops at its next block
  if (flags_.gSavePending) flags_.gSavePending = false;  // closed before the timer: nothing is saved
  if (Timer1.Enabled()) Timer1.SetEnabled(false);
  open_ = false;
}

void frmSaveFile::Timer1_Timer() {
  if (!flags_.gSavePending) return;
  flags_.gSavePending = false;
  Timer1.SetEnabled(false);
  flags_.gSaveRunning = true;
  started_ = true;
  // The target was chosen in a dialog that asked before replacing a file.
  // Closing the window clears gSaveRunning: the run stops at its next block.
  exports::FolderMedium folder;
  const exports::ExportResult exported =
      exports::Export(source_, plan_, folder, *this, extract::CancelToken(flags_.gSaveRunning));
  result_ = exported.run;
  flags_.gSaveRunning = false;
  if (exported.record == exports::RecordState::NotWritten && open_)
    Message(kRecordNotWrittenMessage + exports::RecordProblem(exported, folder));
  ShowEnd();
}

// Done, or done with parts left out: Open and Open Folder offered. Failed:
// the engine has shown its message and removed its output; the window
// offers only to close. A window closed meanwhile is left alone.
void frmSaveFile::ShowEnd() {
  if (!open_ || result_.outcome == extract::SaveOutcome::Cancelled) return;
  const bool saved = result_.outcome == extract::SaveOutcome::Done || result_.outcome == extract::SaveOutcome::Incomplete;
  Animation1.Stop();
  SetBusy(false);
  Label2.SetText(result_.outcome == extract::SaveOutcome::Done         ? kSavingDoneMessage
                 : result_.outcome == extract::SaveOutcome::Incomplete ? kSavingIncompleteMessage
                                                                       : kSavingFailedMessage);
  cmdOpen.SetEnabled(saved);
  cmdOpenFolder.SetEnabled(saved);
  cmdCancel.SetText("Exit");
}

void frmSaveFile::CloseWindow() {
  if (RequestClose) {
    RequestClose();
  } else if (open_) {
    Form_Unload();
  }
}

void frmSaveFile::cmdCancel_Click() { CloseWindow(); }

void frmSaveFile::ShellOpen(const std::string& path) {
  if (!ui_.ShellOpen(path)) ui_.MessageBox(this, kNoOpenerMessage, "Trimora", platform::MessageButtons::Ok);
}

void frmSaveFile::cmdOpen_Click() {
  ShellOpen(plan_.job.target);
  CloseWindow();
}

void frmSaveFile::cmdOpenFolder_Click() {
  const std::string& target = plan_.job.target;
  if (!target.empty()) {
    platform::FileDialogOptions options;
    options.title = "Trimora";
    options.initialFolder = target.substr(0, target.size() - LastFilePart(target).size());
    std::optional<std::string> chosen = ui_.OpenFileDialog(this, options);
    if (chosen && !chosen->empty()) ShellOpen(*chosen);
  }
  CloseWindow();
}

std::string frmSaveFile::LastFilePart(const std::string& fFilePath) { return platform::LastPathPart(fFilePath); }

void frmSaveFile::Progress(double percent, std::int32_t, std::int32_t) {
  if (!open_) return;
  ProgressBar1.SetValue(static_cast<float>(percent));
  Label3.SetText(extract::PercentText(percent));
}
void frmSaveFile::SetWaitPointer(bool wait) {
  if (open_) SetBusy(wait);
}
void frmSaveFile::Yield() { ui_.Yield(); }
void frmSaveFile::Message(const std::string& text) {
  ui_.MessageBox(this, text, "Trimora", platform::MessageButtons::Ok);
}

}  // namespace trimora::ui

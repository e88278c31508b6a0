#include "ui/cdwizard/frm_save_to_cd.h"

#include "extract/progress.h"
#include "platform/files.h"
#include "trimora/version.h"

namespace trimora::ui {

frmSaveToCD::frmSaveToCD(CdWizardPlatform platform, capture::mdlFileProcessing& source, extract::SaveFlags& flags,
                         std::function<CdChoices()> choices)
    : Form("frmSaveToCD"),
      Label2(*this, "Label2"),
      Label1(*this, "Label1"),
      Combo1(*this, "Combo1"),
      Text1(*this, "Text1"),
      Check1(*this, "Check1"),
      ProgressBar1(*this, "ProgressBar1"),
      Label3(*this, "Label3"),
      Animation1(*this, "Animation1"),
      Frame1(*this, "Frame1"),
      cmdCancel(*this, "cmdCancel"),
      ui_(platform.ui),
      fs_(platform.fs),
      system_(platform.system),
      keyboard_(platform.keyboard),
      settings_(platform.settings),
      discFolderRoot_(std::move(platform.discFolderRoot)),
      clipPath_(std::move(platform.clipPath)),
      source_(source),
      flags_(flags),
      choices_(std::move(choices)) {
  SetCaption(kProgramTitle);
  SetFixedDialog(true);
  // Client area 5145 x 3195 inside a fixed dialog border and title bar.
  SetBounds({0, 0, 5235, 3600});

  Label2.SetText("Welcome to CD Creator Wizard!");
  Label2.SetBounds({360, 120, 4575, 375});
  Label2.SetFont({"Times New Roman", 12, true});
  Label2.SetForeColor(0xFF0000);  // blue, as 0xBBGGRR
  Label1.SetBounds({480, 840, 4275, 1095});
  Combo1.SetBounds({1380, 600, 2400, 315});
  Combo1.SetVisible(false);
  Text1.SetBounds({780, 600, 3600, 315});
  Text1.SetVisible(false);
  Check1.SetText("Add Vistane Files");
  Check1.SetBounds({900, 1200, 2400, 255});
  Check1.SetVisible(false);
  ProgressBar1.SetBounds({360, 1785, 4425, 315});
  ProgressBar1.SetVisible(false);
  Label3.SetBounds({1875, 1545, 1395, 255});
  Label3.SetFont({"MS Sans Serif", 8.25, true});
  Label3.SetAlignment(platform::Align::Center);
  Label3.SetVisible(false);
  Animation1.SetBounds({600, 720, 735, 555});
  Animation1.SetVisible(false);
  Frame1.SetBounds({120, 2400, 4905, 25});

  static constexpr const char* kCaptions[8] = {"&Next >", "&Next >", "&Next >", "&Next >",
                                               "&Finish", "< &Back", "< &Back", "< &Back"};
  static constexpr int kLefts[8] = {2640, 2640, 2640, 2640, 2640, 1650, 1650, 1650};
  for (int i = 0; i < 8; ++i) {
    platform::Button& b = cmdNext.emplace_back(*this, "cmdNext(" + std::to_string(i) + ")");
    b.SetText(kCaptions[i]);
    b.SetBounds({kLefts[i], 2658, 988, 358});
    b.SetVisible(i == 5);
    b.Click = [this, i] { cmdNext_Click(i); };
  }
  cmdNext[5].SetEnabled(false);
  cmdCancel.SetText("Cancel");
  cmdCancel.SetBounds({3840, 2658, 988, 358});
  cmdCancel.Click = [this] { cmdCancel_Click(); };
}

std::string frmSaveToCD::LastFilePart(const std::string& fFilePath) { return platform::LastPathPart(fFilePath); }

void frmSaveToCD::Progress(double percent, std::int32_t, std::int32_t) {
  if (!open_) return;
  ProgressBar1.SetValue(static_cast<float>(percent));
  Label3.SetText(extract::PercentText(percent));
}
void frmSaveToCD::SetWaitPointer(bool wait) {
  if (open_) SetBusy(wait);
}
void frmSaveToCD::Yield() { ui_.Yield(); }
void frmSaveToCD::Message(const std::string& text) {
  ui_.MessageBox(this, text, "Trimora", platform::MessageButtons::Ok);
}

// --- The pages ------------------------------------------------------------------

bool frmSaveToCD::Open() { return false; }
void frmSaveToCD::Form_Load() { open_ = true; }
void frmSaveToCD::Form_Unload() { open_ = false; }
void frmSaveToCD::cmdNext_Click(int) {}
void frmSaveToCD::cmdCancel_Click() {
  if (RequestClose) RequestClose();
}

}  // namespace trimora::ui

#include "ui/cdwizard/frm_save_to_cd.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "capture/codecs.h"
#include "extract/progress.h"
#include "disc/disc_drives.h"
#include "platform/files.h"
#include "trimora/version.h"
#include "ui/common/registry.h"

namespace trimora::ui {
namespace {

constexpr int kWatchMs = 250;  // how often DirectCD's window is looked for

}  // namespace

frmSaveToCD::frmSaveToCD(CdWizardPlatform platform, capture::mdlFileProcessing& source,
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
      Timer1(*this, "Timer1"),
      ui_(platform.ui),
      fs_(platform.fs),
      system_(platform.system),
      settings_(platform.settings),
      discFolderRoot_(std::move(platform.discFolderRoot)),
      clipPath_(std::move(platform.clipPath)),
      source_(source),
      choices_(std::move(choices)),
      copy_(platform.fs, source, *this),
      driver_(platform.ui, platform.system, platform.keyboard, platform.fs, [this] { return open_; }) {
  SetCaption(kProgramTitle);
  SetFixedDialog(true);
  // Client area 5145 x 3195 inside a fixed dialog border and title bar.
  SetBounds({0, 0, 5235, 3600});

  Label2.SetText("Welcome to CD Creator Wizard!");
  Label2.SetBounds({360, 120, 4575, 375});
  Label2.SetFont({"Times New Roman", 12, true});
  Label2.SetForeColor(0x0000FF);  // blue
  Label1.SetBounds({480, 840, 4275, 1095});
  // As wide as the window allows: the drives are listed by their folders'
  // paths, and the tool tip shows the chosen one in full.
  Combo1.SetBounds({1380, 600, 3645, 315});
  Combo1.Click = [this] { ShowChosenDriveTip(); };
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
  Label3.SetAlignment(forms::Align::Center);
  Label3.SetVisible(false);
  Animation1.SetBounds({600, 720, 735, 555});
  Animation1.SetVisible(false);
  Frame1.SetBounds({120, 2400, 4905, 25});

  static constexpr const char* kCaptions[8] = {"&Next >", "&Next >", "&Next >", "&Next >",
                                               "&Finish", "< &Back", "< &Back", "< &Back"};
  static constexpr int kLefts[8] = {2640, 2640, 2640, 2640, 2640, 1650, 1650, 1650};
  for (int i = 0; i < 8; ++i) {
    forms::Button& b = cmdNext.emplace_back(*this, "cmdNext(" + std::to_string(i) + ")");
    b.SetText(kCaptions[i]);
    b.SetBounds({kLefts[i], 2658, 988, 358});
    b.SetVisible(i == 5);
    b.Click = [this, i] { cmdNext_Click(i); };
  }
  cmdNext[5].SetEnabled(false);
  cmdCancel.SetText("Cancel");
  cmdCancel.SetBounds({3840, 2658, 988, 358});
  cmdCancel.SetCancel(true);  // Escape does what Cancel does, and only while it may
  cmdCancel.Click = [this] { cmdCancel_Click(); };
  Timer1.SetInterval(kWatchMs);
  Timer1.Tick = [this] { Timer1_Timer(); };
}

std::string DeclareImageRecorderHint(const platform::SettingsStore& settings) {
  const std::string entry = "\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n\"Image\"=\"/home/you/excerpt.iso\"";
  if (const std::string user = settings.SettingsPlace(platform::SettingsRoot::CurrentUser); !user.empty())
    return "To write an ISO image file instead, declare an image recorder in your settings file " + user +
           ":\n[HKEY_CURRENT_USER" + entry;
  return "To write an ISO image file instead, an image recorder can be declared in the machine's settings file " +
         settings.SettingsPlace(platform::SettingsRoot::LocalMachine) +
         " (you have no settings file of your own):\n[HKEY_LOCAL_MACHINE" + entry;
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

namespace {

constexpr const char* kDirectCdExe = "DirectCD.exe";
constexpr const char* kDragToDiscExe = "DrgToDsc.exe";
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

constexpr const char* kWelcomeTitle = "Welcome to CD Creator Wizard!";
constexpr const char* kWelcomeText =
    "This wizard only supports the DirectCD\u00AE software Version 3.0 or later."
    "   If you are sure that DirectCD\u00AE was already installed on your computer,  please click the 'Next' "
    "button,  otherwise click the 'Cancel' button!";
constexpr const char* kDriveTitle = "Please Select CD Recorder Drive:";
constexpr const char* kDriveTextDirectCd =
    "After selecting the CD recorder drive, please click the 'Next' button. "
    "  The DirectCD\u00AE program will be launched.  Please insert a blank CD and click the 'format CD' button! "
    "  When you get the CD Ready dialog box, please click OK and then close the DirectCD\u00AE program!";
constexpr const char* kDriveTextDragToDisc =
    "After selecting the CD recorder drive, please insert a recordable CD and then click the 'Next' button. ";
constexpr const char* kFileTitle = "Please Input File Name:";
constexpr const char* kFileText = "After entering a file name,  please click the 'Next' button. ";
constexpr const char* kCopyingTitle = "The File is being saved to the CD ...";
constexpr const char* kCopiedTitle = "The Files have been saved to the CD!";
constexpr const char* kCopiedTextDirectCd =
    "After clicking the 'Next' button,  the Eject options dialog box will appear. "
    " Please select the option 'Close to Read on Any Computer',  then click the OK button!";
constexpr const char* kCopiedTextDragToDisc =
    "After clicking the 'Next' button,  the Drag-to-Disc Eject options dialog box will appear. "
    " Please select the option 'Make this disc readable on any CD or DVD drive',  then click the Eject button!";
constexpr const char* kDoneTitle = "CD Creator Wizard Is Done!";
constexpr const char* kDoneText = "To close this wizard,  click the 'Finish' button.";
constexpr const char* kSourcePageTitle = "Please Select Capture File(s):";
constexpr const char* kSourcePageText = "After selecting capture file(s), please click the 'Next' button. ";

}  // namespace

bool frmSaveToCD::Open() {
  drives_ = disc::DiscDrives(system_, settings_, discFolderRoot_);
  Combo1.Clear();
  for (const platform::CdRecorder& d : drives_) Combo1.AddItem(DriveLabel(d));
  if (drives_.empty()) {
    ui_.MessageBox(nullptr, std::string(kNoCdRomMessage) + "\n\n" + DeclareImageRecorderHint(settings_),
                   "Trimora", platform::MessageButtons::Ok);
    return false;
  }
  Combo1.SetListIndex(Combo1.ListCount() - 1);
  ShowChosenDriveTip();
  mViewerRoot = ReadRegString(settings_, platform::SettingsRoot::CurrentUser, "strFramdexSpecial", "FramdexPath", "");
  cmdNext[0].SetVisible(true);
  Forward(0);
  SetWelcomeTexts();
  return true;
}

void frmSaveToCD::SetDefaultButton(int i) {
  for (int b = 0; b < 5; ++b) cmdNext[b].SetDefault(b == i);
}

void frmSaveToCD::Forward(int i) {
  SetDefaultButton(i);
  cmdNext[i].SetFocus();
}

void frmSaveToCD::Form_Load() { open_ = true; }

void frmSaveToCD::Form_Unload() {
  open_ = false;
  Timer1.SetEnabled(false);
  SetBusy(false);  // the pointer never stays an hourglass once the wizard is gone
}

bool frmSaveToCD::Form_QueryUnload() { return !copying_; }

void frmSaveToCD::cmdCancel_Click() {
  if (copied_) Say(DragToDiscFlow() ? kNotClosedDragToDiscMessage : kNotClosedDirectCdMessage);
  Close();
}

void frmSaveToCD::Close() {
  if (RequestClose) RequestClose();
}

bool frmSaveToCD::DragToDiscFlow() const { return !mDragToDiscPath.empty(); }

void frmSaveToCD::SetTexts(const std::string& title, const std::string& text, int top) {
  Label2.SetText(title);
  Label1.SetText(text);
  Label1.SetTop(top);
}

void frmSaveToCD::SetWelcomeTexts() { SetTexts(kWelcomeTitle, kWelcomeText, 840); }

void frmSaveToCD::SetDriveTexts() {
  if (DragToDiscFlow())
    SetTexts(kDriveTitle, kDriveTextDragToDisc, 1320);
  else
    SetTexts(kDriveTitle, kDriveTextDirectCd, 1120);
}

void frmSaveToCD::Say(const std::string& text) { ui_.MessageBox(this, text, "Message", platform::MessageButtons::Ok); }

bool frmSaveToCD::Ask(const std::string& text) {
  return ui_.MessageBox(this, text, "Message", platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes;
}

void frmSaveToCD::cmdNext_Click(int Index) {
  if (driver_.Waiting()) return;  // a wait for a disc program's window or the focus is under way
  switch (Index) {
    case 0: WelcomeNext(); break;
    case 1: DriveNext(); break;
    case 2: FileNext(); break;
    case 3: CopiedNext(); break;
    case 4: Close(); break;
    case 5: DriveBack(); break;
    case 6: FileBack(); break;
    case 7: CopyBack(); break;
    default: break;
  }
}

void frmSaveToCD::WelcomeNext() {
  cmdNext[0].SetVisible(false);
  cmdNext[1].SetVisible(true);
  cmdNext[1].SetEnabled(false);
  cmdCancel.SetEnabled(false);
  mDirectCdPath = ReadRegString(settings_, platform::SettingsRoot::LocalMachine, std::string(kAppPaths) + kDirectCdExe,
                                "", "");
  mDragToDiscPath =
      ReadRegString(settings_, platform::SettingsRoot::LocalMachine, std::string(kAppPaths) + kDragToDiscExe, "", "");
  if (mDirectCdPath.empty()) {
    Say(std::string("The program [") + kDirectCdExe + "] is not found! The wizard will not continue.");
    Close();
    return;
  }
  cmdNext[1].SetEnabled(true);
  cmdNext[5].SetEnabled(true);
  cmdCancel.SetEnabled(true);
  Forward(1);
  SetDriveTexts();
  Combo1.SetVisible(true);
}

void frmSaveToCD::DriveBack() {
  cmdNext[5].SetEnabled(false);
  cmdNext[0].SetVisible(true);
  Forward(0);
  cmdNext[1].SetVisible(false);
  SetWelcomeTexts();
  Combo1.SetVisible(false);
}

void frmSaveToCD::DriveNext() {
  cmdNext[1].SetVisible(false);
  cmdNext[2].SetVisible(true);
  Forward(2);
  cmdNext[5].SetVisible(false);
  cmdNext[6].SetVisible(true);
  SetTexts(kFileTitle, kFileText, 1830);
  Combo1.SetVisible(false);
  Check1.SetVisible(true);
  Text1.SetVisible(true);
  Text1.SetFocus();
  const std::string target = capture::TrimBlanks(choices_().target);
  if (!target.empty()) Text1.SetText(LastFilePart(target));
  if (DragToDiscFlow()) {
    if (Ask(kFormatQuestion)) FormatWithDragToDisc();
  } else {
    driver_.StartDirectCd(mDirectCdPath, ChosenDrive());
    Timer1.SetEnabled(true);
  }
}

void frmSaveToCD::Timer1_Timer() {
  if (!open_ || !Text1.Visible()) {  // the file page is left: nothing more to watch
    Timer1.SetEnabled(false);
    return;
  }
  if (driver_.Waiting() || !driver_.DirectCdClosed()) return;
  Timer1.SetEnabled(false);
  TakeFocusBack();
}

void frmSaveToCD::FileBack() {
  cmdNext[2].SetVisible(false);
  cmdNext[1].SetVisible(true);
  Forward(1);
  cmdNext[6].SetVisible(false);
  cmdNext[5].SetVisible(true);
  SetDriveTexts();
  Combo1.SetVisible(true);
  Check1.SetVisible(false);
  Text1.SetVisible(false);
}

void frmSaveToCD::CopyBack() {
  cmdNext[3].SetVisible(false);
  cmdNext[2].SetVisible(true);
  cmdNext[2].SetEnabled(true);
  Forward(2);
  cmdCancel.SetEnabled(true);
  cmdNext[7].SetVisible(false);
  cmdNext[6].SetVisible(true);
  SetTexts(kSourcePageTitle, kSourcePageText, 1830);
}

void frmSaveToCD::RetryOrClose() {
  if (Ask(kDiskNotReadyQuestion)) {
    CopyBack();
    FileBack();
  } else {
    Say(kWillNotContinueMessage);
    Close();
  }
}

void frmSaveToCD::FileNext() {
  const std::string name = capture::TrimBlanks(Text1.Text());
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    Say(name.empty() ? kNoFileNameMessage : kOneNameMessage);
    Text1.SetFocus();
    return;
  }
  // The excerpt's name on the disc, and its record's beside it, must each
  // be a name the disc's file system takes.
  if (DiscFileName(name, source_.gIs20D).size() + std::string_view(kLongestRecordSuffix).size() > kMaxNameBytes) {
    Say(kNameTooLongMessage);
    Text1.SetFocus();
    return;
  }
  bool blnVS = Check1.Value() != 0;
  mNeededMB = filesSizeForTest ? filesSizeForTest(blnVS) : FilesSize(blnVS);
  const double freeMB =
      std::nearbyint(disc::DiscFreeSpaceMB(fs_, drives_, ChosenFolder() + "/" + name));
  mFreeMB = static_cast<std::int32_t>(std::clamp(freeMB, 0.0, 2147483647.0));
  if (mNeededMB == 0) {  // the operator declined a missing package file
    Close();
    return;
  }
  if (mFreeMB == 0) {
    RetryOrClose();
    return;
  }
  if (mNeededMB >= mFreeMB) {
    Say(kTooBigMessage);
    Close();
    return;
  }
  Label2.SetText(kCopyingTitle);
  cmdNext[2].SetVisible(false);
  cmdNext[3].SetVisible(true);
  cmdNext[3].SetEnabled(false);
  SetDefaultButton(3);
  Check1.SetVisible(false);
  Text1.SetVisible(false);
  Label1.SetText("");
  cmdNext[6].SetVisible(false);
  cmdNext[7].SetVisible(true);
  cmdNext[7].SetEnabled(false);
  cmdCancel.SetEnabled(false);
  copying_ = true;  // from here until the copy returns the window stays open
  ui_.Yield();
  blnVS = Check1.Value() != 0;
  const bool copied = copyFilesForTest ? copyFilesForTest(blnVS) : CopyFiles(blnVS);
  copying_ = false;
  if (!copied) {
    RetryOrClose();
    return;
  }
  SetTexts(kCopiedTitle, DragToDiscFlow() ? kCopiedTextDragToDisc : kCopiedTextDirectCd, 880);
  copied_ = true;
  cmdNext[3].SetEnabled(true);
  Forward(3);
  cmdCancel.SetEnabled(true);
}

void frmSaveToCD::CopiedNext() {
  // Nothing on the page invites a click while the door is asked and the
  // eject dialog awaited.
  cmdNext[3].SetEnabled(false);
  cmdCancel.SetEnabled(false);
  copied_ = false;  // the disc program has been asked to close the disc
  const bool held = driver_.AskEject(ChosenDrive());
  platform::WindowId dialog = 0;
  if (!held) {
    // No program can close the disc: said at once, instead of a wait for a
    // dialog that cannot come.
    Say(DragToDiscFlow() ? kNobodyHoldsDragToDiscMessage : kNobodyHoldsDirectCdMessage);
  } else if (DragToDiscFlow()) {
    SetBusy(true);
    // Clicks made while the door call ran land here, on disabled buttons,
    // instead of being carried out during the wait.
    ui_.Yield();
    cmdCancel.SetEnabled(true);  // the way out of the wait
    dialog = driver_.WaitForEjectDialog();
    if (!open_) return;
    SetBusy(false);
    if (dialog != 0)
      driver_.BringForward(dialog);
    else
      Say(kNoEjectDialogMessage);
  }
  SetTexts(kDoneTitle, kDoneText, 1680);
  cmdNext[3].SetVisible(false);
  cmdNext[4].SetVisible(true);
  Forward(4);
  cmdNext[7].SetEnabled(false);
  cmdCancel.SetEnabled(false);
  if (dialog != 0) driver_.BringForward(dialog);
}

std::string frmSaveToCD::DiscFileName(const std::string& name, bool is20D) {
  const char* ext = is20D ? ".20D" : ".60D";
  return name.ends_with(ext) ? name : name + ext;
}

std::string frmSaveToCD::DriveLabel(const platform::CdRecorder& drive) {
  if (drive.image) return drive.name + " (" + platform::LastPathPart(drive.device) + ")";
  return drive.model.empty() ? drive.device : drive.device + " (" + drive.model + ")";
}

void frmSaveToCD::ShowChosenDriveTip() {
  const platform::CdRecorder* drive = ChosenDrive();
  Combo1.SetToolTipText(drive ? drive->device + "\nFiles on the disc: " + drive->discFolder : "");
}

std::string frmSaveToCD::ChosenFolder() const {
  const platform::CdRecorder* drive = ChosenDrive();
  return drive ? drive->discFolder : "";
}

const platform::CdRecorder* frmSaveToCD::ChosenDrive() const {
  const int i = Combo1.ListIndex();
  return i >= 0 && i < static_cast<int>(drives_.size()) ? &drives_[static_cast<std::size_t>(i)] : nullptr;
}

void frmSaveToCD::TakeFocusBack() {
  driver_.TakeFocusBack(ui_.WindowIdOf(*this));
  if (open_ && Text1.Visible()) Text1.SetFocus();
}

void frmSaveToCD::FormatWithDragToDisc() {
  // Read anew: the program may have been installed or moved since the
  // wizard's welcome page.
  const std::string path = ReadRegString(settings_, platform::SettingsRoot::LocalMachine,
                                         std::string(kAppPaths) + kDragToDiscExe, "", "");
  std::string why;
  switch (driver_.FormatWithDragToDisc(path, ChosenDrive(), Combo1.ListIndex(), &why)) {
    case DiscProgramDriver::Format::KeysSent: TakeFocusBack(); break;
    case DiscProgramDriver::Format::NotForwarded: Say(kNoDragToDiscMessage); break;
    case DiscProgramDriver::Format::FocusTaken: Say(kFocusTakenMessage); break;
    case DiscProgramDriver::Format::KeysRefused: Say(std::string(kKeysFailedMessage) + why); break;
    case DiscProgramDriver::Format::WizardClosed: break;
  }
}

}  // namespace trimora::ui

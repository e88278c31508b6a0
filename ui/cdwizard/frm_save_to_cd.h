// frmSaveToCD: the CD creator wizard. Opened modally by the main window's
// Save To CD after the excerpt was planned, it walks five pages (welcome,
// recorder drive, file name, copy, done): it has the disc program make the
// chosen drive writable, measures the excerpt and the viewer package against
// the disc's free space, writes them onto the disc's folder through the
// excerpt's export, and opens the drive's door so that the disc program
// closes the disc. One instance serves one opening.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/file_processing.h"
#include "export/export.h"
#include "extract/engines.h"
#include "extract/excerpt.h"
#include "extract/extraction.h"
#include "platform/files.h"
#include "forms/form.h"
#include "platform/keyboard.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "ui/cdwizard/disc_copy.h"
#include "ui/cdwizard/disc_program_driver.h"

namespace trimora::ui {

// The wizard's messages.
inline constexpr const char* kNoCdRomMessage = "No CDRom was detected on your computer, the wizard will not continue!";
// Said after it: how to get a drive without a CD recorder, naming the
// settings file that settings reads: the user's, or for a user without
// one the machine's.
std::string DeclareImageRecorderHint(const platform::SettingsStore& settings);
inline constexpr const char* kFormatQuestion = "Do you want to format this CD?";
inline constexpr const char* kNoFileNameMessage = "You must input a file name!";
inline constexpr const char* kBeingClosedMessage =
    "The disc in this drive is being closed by the disc program: nothing more can be written onto it. Wait until "
    "it is ejected, then put in a new disc.";
inline constexpr const char* kDiskNotReadyQuestion = "Disk not ready! Do you want to try again?";
inline constexpr const char* kWillNotContinueMessage = "The wizard will not continue.";
inline constexpr const char* kTooBigMessage = "The total size of the file you selected is too big to fit on the CD!";
// Refuses a name that could lead out of the disc's folder.
inline constexpr const char* kOneNameMessage =
    "The file name must be a single name: it cannot contain \"/\" or be \".\" or \"..\"!";
// Said when the disc program's window could not be brought forward, so no keys were sent.
inline constexpr const char* kNoDragToDiscMessage =
    "The Drag-to-Disc window could not be brought forward to take the keys, so the CD was not formatted. "
    "Please format the CD in Drag-to-Disc yourself, then click the 'Next' button.";
// Said when another window took the keyboard from Drag-to-Disc (the
// operator's click) while its keys went in, so the rest were not sent.
inline constexpr const char* kFocusTakenMessage =
    "The keyboard was taken from Drag-to-Disc (by a click on another window) while the wizard was sending it "
    "the keys to format the CD, so the remaining keys were stopped and the CD was not formatted. "
    "Please format the CD in Drag-to-Disc yourself, then click the 'Next' button.";
// A name longer than the disc's file system takes, with the record's beside it.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr const char* kLongestRecordSuffix = ".record.json";
inline constexpr const char* kNameTooLongMessage =
    "The file name is too long for the CD! Please input a shorter name.";
// Cancel on the copy-finished page: the files are on the disc, which is not closed.
inline constexpr const char* kNotClosedDragToDiscMessage =
    "The files are on the CD, but the CD was not closed, so other computers cannot read it yet. "
    "To close it, click Eject in the Drag-to-Disc window of the disc, with the option "
    "'Make this disc readable on any CD or DVD drive' selected.";
inline constexpr const char* kNotClosedDirectCdMessage =
    "The files are on the CD, but the CD was not closed, so other computers cannot read it yet. "
    "To close it, click Eject in the DirectCD window of the disc, with the option "
    "'Close to Read on Any Computer' selected.";
// The door was asked, but no disc program holds the drive.
inline constexpr const char* kNobodyHoldsDragToDiscMessage =
    "No Drag-to-Disc holds the CD in this drive, so it cannot be closed from here. "
    "Please start Drag-to-Disc: it finds the formatted CD and offers to eject it.";
inline constexpr const char* kNobodyHoldsDirectCdMessage =
    "No DirectCD holds the CD in this drive, so it cannot be closed from here. "
    "Please start DirectCD: it finds the formatted CD and offers to eject it.";
// Said when a keystroke could not be sent; the reason follows.
inline constexpr const char* kKeysFailedMessage = "The keys for Drag-to-Disc could not be sent: ";
// Said when the eject dialog did not appear within the wait.
inline constexpr const char* kNoEjectDialogMessage =
    "The Drag-to-Disc Eject Options dialog box did not appear. "
    "Please eject the CD in Drag-to-Disc yourself and close it to be read on any drive.";

// Said when the excerpt's export record or the disc's SHA256SUMS could not
// be written, so the excerpt was taken off the disc again; the reason follows.
inline constexpr const char* kRecordNotOnDiscMessage =
    "The file was not saved to the CD, because its record could not be written: ";

// What the wizard takes from the main window, read when it needs it.
struct CdChoices {
  std::string source;  // Text1, trimmed
  std::string target;  // Text6 (the Save File target; its last part names the disc file)
  std::int32_t first = 1, last = 1;  // Slider1, Slider2
  std::int64_t sizeMB = 0;           // the range's MB as Text4 shows it (ExcerptSizeMB of the sliders)
  extract::ExcerptPlan plan;         // the engine and cameras the main window's checks chose
};

// Everything outside the wizard that it works with.
struct CdWizardPlatform {
  platform::Ui& ui;
  platform::FileSystem& fs;
  platform::System& system;      // drives, launches, windows and doors
  platform::Keyboard& keyboard;  // the keystrokes for the disc program
  platform::SettingsStore& settings;
  std::string discFolderRoot;  // disc::DiscFolderRoot() in the program
  std::string clipPath;        // <data folder>/FILECOPY.avi
};

class frmSaveToCD : public forms::Form, public extract::ExcerptProgress {
 public:
  // source: the loaded source; choices reads the main window when asked.
  frmSaveToCD(CdWizardPlatform platform, capture::mdlFileProcessing& source, std::function<CdChoices()> choices);

  forms::Label Label2;
  forms::Label Label1;
  forms::ComboBox Combo1;
  forms::TextBox Text1;
  forms::CheckBox Check1;
  forms::ProgressBar ProgressBar1;
  forms::Label Label3;
  forms::Animation Animation1;
  forms::Frame Frame1;
  std::deque<forms::Button> cmdNext;  // cmdNext[0..7], named "cmdNext(i)"
  forms::Button cmdCancel;
  // Watches DirectCD's window while the file page shows after its start.
  forms::Timer Timer1;

  // The opening: false when the wizard closes without being shown (no drive).
  bool Open();
  void Form_Load() override;
  void Form_Unload() override;
  // False while the copy runs: the window cannot be closed then.
  bool Form_QueryUnload() override;
  void cmdNext_Click(int Index);
  void cmdCancel_Click();
  // Once the operator has closed DirectCD's window, the wizard takes the
  // keyboard back for the file name.
  void Timer1_Timer();

  // The part of a path after its last "/"; the whole text when it has none.
  static std::string LastFilePart(const std::string& fFilePath);
  // The excerpt's file name on the disc: name with the source kind's
  // extension, unless it ends with it already.
  static std::string DiscFileName(const std::string& name, bool is20D);
  // MB the disc must take: the excerpt's, plus the package's when blnVS and
  // all ten files are there; 0 when the operator declined a missing file.
  std::int32_t FilesSize(bool& blnVS);
  // Writes the package (when asked and found) and the excerpt onto the disc,
  // and, unless the user's settings turn it off, the excerpt's export record
  // beside it and SHA256SUMS of the whole disc at its root; false on any
  // failure, leaving no partial excerpt and no record of it.
  bool CopyFiles(bool& blnVS);
  // The camera-filtered excerpt of SPoint..EPoint of Filename, written as
  // TargetFilename on the disc; false on any failure.
  bool SendDataToClassCD(const std::string& Filename, const std::string& TargetFilename, std::int32_t SPoint,
                         std::int32_t EPoint);

  // ExcerptProgress: the copy page's bar and percentage.
  void Progress(double percent, std::int32_t block, std::int32_t blocks) override;
  void Message(const std::string& text) override;
  void Yield() override;
  bool IsOpen() const override { return open_; }
  // True while a wait for a disc program's window or for the focus runs:
  // the page buttons do nothing then.
  bool Waiting() const { return driver_.Waiting(); }
  void SetWaitPointer(bool wait) override;

  // Tests of the pages put these in place of FilesSize and CopyFiles; unset
  // in the program.
  std::function<std::int32_t(bool&)> filesSizeForTest;
  std::function<bool(bool&)> copyFilesForTest;

  // Form-level state.
  std::string mDirectCdPath;
  std::string mDragToDiscPath;
  std::string mViewerRoot;
  std::int32_t mNeededMB = 0;
  std::int32_t mFreeMB = 0;
  std::int32_t mProgressBase = 0;
  std::vector<std::string> mPackageFiles;
  std::vector<std::int32_t> mPackageFileSizes;
  std::int32_t mTotalMB = 0;

 private:
  // The page steps, by the button that runs them.
  void WelcomeNext();   // cmdNext(0)
  void DriveNext();     // cmdNext(1)
  void FileNext();      // cmdNext(2)
  void CopiedNext();    // cmdNext(3): the door, then the done page
  void DriveBack();     // cmdNext(5)
  void FileBack();      // cmdNext(6)
  void CopyBack();      // cmdNext(7)
  // "Disk not ready!": Yes lands on the drive page, No closes the wizard.
  void RetryOrClose();
  // Has Drag-to-Disc format the disc in the chosen drive by its keys, then
  // takes the keyboard back for the file name.
  void FormatWithDragToDisc();
  // The keyboard back in the wizard's window, on the file name.
  void TakeFocusBack();
  // The drive chosen in Combo1; nullptr for none.
  const platform::CdRecorder* ChosenDrive() const;
  // The drive as the operator knows it: an image recorder's name and image
  // file, a real drive's device and model.
  static std::string DriveLabel(const platform::CdRecorder& drive);
  // Combo1's tool tip: the chosen drive's whole path and its disc's folder.
  void ShowChosenDriveTip();
  // The chosen drive's disc folder; "" for none.
  std::string ChosenFolder() const;
  // Button cmdNext(i) goes forward on this page: the default, with the focus.
  void Forward(int i);
  // cmdNext(i) is the default button, the others not.
  void SetDefaultButton(int i);
  bool DragToDiscFlow() const;
  void SetTexts(const std::string& title, const std::string& text, int top);
  void SetWelcomeTexts();
  void SetDriveTexts();
  void Say(const std::string& text);  // a message titled "Message"
  bool Ask(const std::string& text);  // Yes/No titled "Message": true on Yes
  void Close();
  // The export of discPlan_ with job onto the disc at discRoot_; false when
  // no excerpt stands on the disc, a withdrawn one said with its reason.
  bool ExportOntoDisc(extract::ExcerptJob job);

  platform::Ui& ui_;
  platform::FileSystem& fs_;
  platform::System& system_;
  platform::SettingsStore& settings_;
  std::string discFolderRoot_;
  std::string clipPath_;
  capture::mdlFileProcessing& source_;
  std::function<CdChoices()> choices_;
  std::vector<platform::CdRecorder> drives_;  // in Combo1's order
  bool open_ = false;
  bool copying_ = false;  // CopyFiles runs: the window refuses to close
  bool copied_ = false;   // the copy-finished page shows: the disc is not closed yet
  // During a copy: the export's plan and the disc's root folder.
  exports::ExportPlan discPlan_;
  std::string discRoot_;
  DiscCopy copy_;  // the package and the excerpt onto the disc
  DiscProgramDriver driver_;  // the disc programs' start, keys, windows and door
};

}  // namespace trimora::ui

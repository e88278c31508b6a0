// frmTrimora: the main window. It takes the source file, the time range
// (sliders over block numbers, or a custom start and end instant), the
// cameras and the target file, and opens the save progress window. A source
// is loaded exactly while Text1 is not empty.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "capture/coverage.h"
#include "capture/file_processing.h"
#include "extract/camera_selection.h"
#include "extract/extraction.h"
#include "extract/excerpt.h"
#include "extract/time_range.h"
#include "platform/files.h"
#include "forms/form.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "ui/common/registry.h"
#include "ui/savefile/frm_save_file.h"

namespace trimora::ui {

// The main window's source, target and block range.
struct SaveChoices {
  std::string source;  // Text1, trimmed
  std::string target;  // Text6, trimmed
  std::int32_t first = 1, last = 1;  // Slider1, Slider2
};

using extract::kSelectCameraMessage;
using extract::kSelectSourceFirstMessage;
using extract::kNotEnoughSpaceMessage;
using extract::kSelectTargetFirstMessage;
inline constexpr const char* kSliderStartMessage = "The Start Time should be earlier than the Ending Time!";
inline constexpr const char* kSliderEndMessage = "The End Time should be later than the Start Time!";
using extract::kTargetIsSourceMessage;

inline constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

class frmTrimora : public forms::Form {
 public:
  // startFolder: the working directory at start-up (where the dialogs
  // start); clipPath: the save window's animation clip.
  frmTrimora(platform::Ui& ui, platform::FileSystem& fs, capture::mdlFileProcessing& source,
             extract::SaveFlags& flags, platform::SettingsStore& settings, std::string startFolder,
             std::string clipPath);

  // Source File.
  forms::Frame Frame1;
  forms::Label Label1;
  forms::TextBox Text1;
  forms::Button Command1;
  forms::Label Label2;
  forms::TextBox Text2;
  forms::Label Label3;
  forms::TextBox Text3;
  forms::Label Label4;
  // Target File Info.
  forms::Frame Frame2;
  forms::Label Label8;
  forms::TextBox Text6;
  forms::Button Command2;
  forms::Label Label7;
  forms::TextBox Text5;
  forms::Label Label6;
  forms::TextBox Text4;
  // Custom range switch and disk space.
  forms::CheckBox CheckCTRS;
  forms::Label Label10;
  forms::TextBox Text7;
  forms::Label Label9;
  // Target File Setup.
  forms::Frame Frame3;
  forms::Label Label12;
  forms::Slider Slider1;
  forms::Label Label11;
  forms::Slider Slider2;
  forms::Frame Frame7;
  forms::Button cmdClear;
  forms::Button cmdSet;
  forms::Button Command8;
  // Custom Time Range Setup.
  forms::Frame Frame4;
  forms::Frame Frame6;
  forms::Calendar Calendar1;
  forms::Label Label13;  // "H:"
  forms::TextBox Text8;
  forms::UpDown UpDownH;
  forms::Label Label14;  // "M:"
  forms::TextBox Text9;
  forms::UpDown UpDownM;
  forms::Label Label15;  // "S:"
  forms::TextBox Text10;
  forms::UpDown UpDownS;
  forms::Frame Frame5;
  forms::Calendar Calendar2;
  forms::Label Label16;
  forms::TextBox Text11;
  forms::UpDown UpDown1;
  forms::Label Label17;
  forms::TextBox Text12;
  forms::UpDown UpDown2;
  forms::Label Label18;
  forms::TextBox Text13;
  forms::UpDown UpDown3;
  forms::Button Command5;
  forms::Button Command6;
  // Buttons.
  forms::Button Command3;
  forms::Button Command7;
  forms::Button Command4;
  // Camera slot k (1..32) is Check1[k - 1]; Label5[0] is the "MB" beside
  // Text4, Label5[16] the number of slot 1, Label5[k - 1] of slots 2..16 and
  // Label5[k] of slots 17..32.
  std::deque<forms::CheckBox> Check1;
  std::deque<forms::Label> Label5;

  // Window state.
  std::string mStartDate, mEndDate;  // dates last taken from the calendars, as text
  std::int16_t mStartDay = 0, mEndDay = 0;
  std::string mStartTimeText, mEndTimeText;  // start of block Slider1, end of block Slider2
  std::string gDirectCDExe;
  std::string mDirectCDPath;  // the CD program's registered path, "" when none

  // Opens the CD creator wizard; unset while there is none.
  std::function<void()> ShowCdWizard;

  void Form_Load() override;
  // Choosing the source: the open dialog, then OpenSource.
  void Command1_Click();
  // Command1_Click's steps with path in place of the dialog's answer.
  void OpenSource(const std::string& path);
  // A file dropped on the window: loaded as OpenSource does when it is a
  // valid source; otherwise refused with the usual message, and the source
  // loaded before stays loaded.
  void DropSource(const std::string& path);
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  void Command5_Click();
  void Command6_Click();
  void Command7_Click();
  void Command8_Click();
  // Marks along both sliders' grooves where the checked cameras have
  // footage: strong inside the chosen range, pale outside it, each with its
  // times as tool tip. None while no source is loaded.
  void UpdateCoverage();
  void cmdSet_Click();
  void cmdClear_Click();
  void CheckCTRS_Click();
  void Slider1_Change();
  void Slider1_Scroll();
  void Slider2_Change();
  void Slider2_Scroll();
  void Calendar1_DateClick();
  void Calendar1_MonthChange();
  void Calendar2_DateClick();
  void Calendar2_MonthChange();

  // The camera verdict (0 none, 1 all present, 2 a subset); sets the masks.
  int GetCameraSelection();
  double GetFreeSpaceMB(const std::string& path);

  // Layouts.
  void ShowCameraPanel(bool thirtyTwo);
  void ApplySaveToCdLayout(bool shown);
  // Camera slot k's check box and number label.
  forms::CheckBox& CameraBox(int slot) { return Check1[static_cast<std::size_t>(slot - 1)]; }
  forms::Label& CameraLabel(int slot);

  // What a save takes from this window now (paths trimmed, range ordered).
  SaveChoices CurrentChoices() const;
  // Everything the excerpt checks need, as the window shows it now.
  extract::ExcerptRequest CurrentRequest();
  // What the checks of the last Save To CD chose: the engine and the cameras
  // the wizard's excerpt holds.
  const extract::ExcerptPlan& CdPlan() const { return cdPlan_; }

 private:
  // Shows the source loaded into the state (texts, sliders, camera panel).
  void ShowSource(const std::string& path);
  // "This file is not a valid source file!", with what is wrong with path.
  void RefuseSource(const std::string& path);
  // The enabled and the checked camera boxes (bit k-1 = slot k); the slot count.
  int ReadCameraBoxes(std::uint32_t& enabled, std::uint32_t& checked);
  void SetStartDate(const forms::Date& d);
  void SetEndDate(const forms::Date& d);
  // The general date-time text of block b's entry in times; "" while no
  // source is loaded or b is no block of it.
  std::string BlockTimeText(const std::vector<capture::DateTime>& times, int b) const;
  void UpdateStartTime();
  void UpdateEndTime();
  void UpdateSelectionSize();
  bool ThirtyTwoCameras() const;
  forms::Date Today();
  void Message(const std::string& text);
  // The module flags say what an accepted plan chose (gCameraFilter and the
  // camera masks); the save window and the wizard take the plan itself.
  void ShowPlanInFlags(const extract::ExcerptPlan& plan);

  platform::Ui& ui_;
  platform::FileSystem& fs_;
  capture::mdlFileProcessing& source_;
  extract::SaveFlags& flags_;
  platform::SettingsStore& settings_;
  std::string startFolder_;
  std::string clipPath_;
  forms::Date startDate_, endDate_;  // the dates mStartDate and mEndDate name
  int raisedBy_ = 1950;  // how far expanding last moved the window up (twips)
  std::int64_t shownFreeMB_ = 0;  // the target volume's free MB as Text7 shows it
  extract::ExcerptPlan cdPlan_;
  capture::BlockCameras coverage_;  // the loaded source's cameras per block
};

}  // namespace trimora::ui

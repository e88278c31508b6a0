#include "ui/main/frm_trimora.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "capture/codecs.h"
#include "capture/source_problem.h"
#include "extract/disk_space.h"
#include "export/replace.h"
#include "extract/excerpt.h"
#include "trimora/version.h"
#include "ui/common/registry.h"

namespace trimora::ui {

using capture::DateTime;
using capture::TrimBlanks;
using forms::Rect;

namespace {

constexpr int kCollapsedHeight = 7305, kExpandedHeight = 11205;
constexpr int kFrame3Collapsed = 3195, kFrame3Expanded = 7095;
constexpr int kButtonsTopCollapsed = 6300, kButtonsTopExpanded = 10200;
constexpr int kWindowShift = 1950;  // half of the height difference: the middle stays

constexpr const char* kSourceFilter =
    "JPEG2000 Image Sequences (*.20D)|*.20D|Wavelet Image Sequences (*.60D)|*.60D";
constexpr const char* kTarget60DFilter = "Wavelet Image Sequences (*.60D)|*.60D";
constexpr const char* kTarget20DFilter = "JPEG2000 Image Sequences (*.20D)|*.20D";

forms::Date ToDate(DateTime t) {
  capture::CivilTime c = capture::ToCivil(t);
  return {c.year, c.month, c.day};
}

DateTime FromDate(const forms::Date& d) { return capture::FromCivil({d.year, d.month, d.day, 0, 0, 0}); }

// r moved as little as needed to lie wholly inside area; a window larger
// than the area keeps its left or top edge on the area's. An empty area
// (no screen known) leaves r as it is.
Rect KeepInside(Rect r, const Rect& area) {
  if (area.width <= 0 || area.height <= 0) return r;
  r.left = std::max(area.left, std::min(r.left, area.left + area.width - r.width));
  r.top = std::max(area.top, std::min(r.top, area.top + area.height - r.height));
  return r;
}

}  // namespace

frmTrimora::frmTrimora(platform::Ui& ui, platform::FileSystem& fs, capture::mdlFileProcessing& source,
                       extract::SaveFlags& flags, platform::SettingsStore& settings, std::string startFolder,
                       std::string clipPath)
    : Form("frmTrimora"),
      Frame1(*this, "Frame1"),
      Label1(*this, "Label1", &Frame1),
      Text1(*this, "Text1", &Frame1),
      Command1(*this, "Command1", &Frame1),
      Label2(*this, "Label2", &Frame1),
      Text2(*this, "Text2", &Frame1),
      Label3(*this, "Label3", &Frame1),
      Text3(*this, "Text3", &Frame1),
      Label4(*this, "Label4", &Frame1),
      Frame2(*this, "Frame2"),
      Label8(*this, "Label8", &Frame2),
      Text6(*this, "Text6", &Frame2),
      Command2(*this, "Command2", &Frame2),
      Label7(*this, "Label7", &Frame2),
      Text5(*this, "Text5", &Frame2),
      Label6(*this, "Label6", &Frame2),
      Text4(*this, "Text4", &Frame2),
      CheckCTRS(*this, "CheckCTRS"),
      Label10(*this, "Label10"),
      Text7(*this, "Text7"),
      Label9(*this, "Label9"),
      Frame3(*this, "Frame3"),
      Label12(*this, "Label12", &Frame3),
      Slider1(*this, "Slider1", &Frame3),
      Label11(*this, "Label11", &Frame3),
      Slider2(*this, "Slider2", &Frame3),
      Frame7(*this, "Frame7", &Frame3),
      cmdClear(*this, "cmdClear", &Frame7),
      cmdSet(*this, "cmdSet", &Frame7),
      Command8(*this, "Command8", &Frame7),
      Frame4(*this, "Frame4", &Frame3),
      Frame6(*this, "Frame6", &Frame4),
      Calendar1(*this, "Calendar1", &Frame6),
      Label13(*this, "Label13", &Frame6),
      Text8(*this, "Text8", &Frame6),
      UpDownH(*this, "UpDownH", Text8, &Frame6),
      Label14(*this, "Label14", &Frame6),
      Text9(*this, "Text9", &Frame6),
      UpDownM(*this, "UpDownM", Text9, &Frame6),
      Label15(*this, "Label15", &Frame6),
      Text10(*this, "Text10", &Frame6),
      UpDownS(*this, "UpDownS", Text10, &Frame6),
      Frame5(*this, "Frame5", &Frame4),
      Calendar2(*this, "Calendar2", &Frame5),
      Label16(*this, "Label16", &Frame5),
      Text11(*this, "Text11", &Frame5),
      UpDown1(*this, "UpDown1", Text11, &Frame5),
      Label17(*this, "Label17", &Frame5),
      Text12(*this, "Text12", &Frame5),
      UpDown2(*this, "UpDown2", Text12, &Frame5),
      Label18(*this, "Label18", &Frame5),
      Text13(*this, "Text13", &Frame5),
      UpDown3(*this, "UpDown3", Text13, &Frame5),
      Command5(*this, "Command5", &Frame4),
      Command6(*this, "Command6", &Frame4),
      Command3(*this, "Command3"),
      Command7(*this, "Command7"),
      Command4(*this, "Command4"),
      ui_(ui),
      fs_(fs),
      source_(source),
      flags_(flags),
      settings_(settings),
      startFolder_(std::move(startFolder)),
      clipPath_(std::move(clipPath)) {
  SetCaption(kProgramTitle);
  SetBounds({2000, 2400, 11235, kCollapsedHeight});

  // Source File and Target File Info: labels at the left, wide boxes, "..."
  // at the right end of the file name row, "MB" after the size box.
  auto fileGroup = [](forms::Frame& frame, Rect r, forms::Label& nameLabel, forms::TextBox& name,
                      forms::Button& browse, forms::Label& rangeLabel, forms::TextBox& range,
                      forms::Label& sizeLabel, forms::TextBox& size, const char* caption) {
    frame.SetText(caption);
    frame.SetBounds(r);
    nameLabel.SetText("File Name:");
    nameLabel.SetBounds({150, 420, 1000, 255});
    name.SetBounds({1200, 360, 3500, 315});
    browse.SetText("...");
    browse.SetBounds({4760, 360, 390, 315});
    rangeLabel.SetText("Time Range:");
    rangeLabel.SetBounds({150, 960, 1000, 255});
    range.SetBounds({1200, 900, 3950, 315});
    sizeLabel.SetText("File Size:");
    sizeLabel.SetBounds({150, 1500, 1000, 255});
    size.SetBounds({1200, 1440, 1500, 315});
  };
  fileGroup(Frame1, {180, 180, 5300, 1935}, Label1, Text1, Command1, Label2, Text2, Label3, Text3, "Source File");
  fileGroup(Frame2, {5640, 180, 5300, 1935}, Label8, Text6, Command2, Label7, Text5, Label6, Text4,
            "Target File Info");
  for (forms::TextBox* box : {&Text1, &Text2, &Text3, &Text4, &Text5, &Text6, &Text7}) box->SetLocked(true);
  Label4.SetText("MB");
  Label4.SetBounds({2760, 1500, 450, 255});

  CheckCTRS.SetText("Set Custom Time Range");
  CheckCTRS.SetBounds({420, 2280, 2800, 255});
  Label10.SetText("Available Disk Space:");
  Label10.SetBounds({5820, 2280, 1900, 255});
  Text7.SetBounds({7800, 2220, 1950, 315});
  Label9.SetText("MB");
  Label9.SetBounds({9840, 2280, 450, 255});

  // Target File Setup.
  Frame3.SetText("Target File Setup");
  Frame3.SetBounds({180, 2800, 10755, kFrame3Collapsed});
  Label12.SetText("Start Time:");
  Label12.SetBounds({240, 540, 1400, 255});
  Slider1.SetBounds({1800, 420, 8800, 500});
  Label11.SetText("End Time:");
  Label11.SetBounds({240, 1140, 1400, 255});
  Slider2.SetBounds({1800, 1020, 8800, 500});
  Slider1.SetEnabled(false);  // no source yet
  Slider2.SetEnabled(false);

  Frame7.SetText("Camera Setup");
  Frame7.SetBounds({2305, 1880, 6150, 765});
  cmdClear.SetPicture("clear-all");
  cmdClear.SetToolTipText("Clear all");
  cmdClear.SetBounds({4130, 180, 300, 240});
  cmdSet.SetPicture("select-all");
  cmdSet.SetToolTipText("Select all");
  cmdSet.SetBounds({4130, 420, 300, 240});
  Command8.SetText("Check Availability");
  Command8.SetBounds({4490, 240, 1560, 375});

  Label5.emplace_back(*this, "Label5(0)", &Frame2);
  Label5[0].SetText("MB");
  Label5[0].SetBounds({2760, 1500, 450, 255});
  for (int i = 0; i < 32; ++i) {
    Check1.emplace_back(*this, "Check1(" + std::to_string(i) + ")", &Frame7);
    int slot = i + 1;
    int left = slot <= 16 ? 120 + 240 * (slot - 1) : 4020 + 240 * (slot - 17);
    Check1[i].SetBounds({left, 390, 240, 255});
    Check1[i].Click = [this] { UpdateCoverage(); };
  }
  for (int i = 1; i <= 32; ++i) Label5.emplace_back(*this, "Label5(" + std::to_string(i) + ")", &Frame7);
  for (int slot = 1; slot <= 32; ++slot) {
    forms::Label& label = CameraLabel(slot);
    label.SetText(std::to_string(slot));
    label.SetBounds({CameraBox(slot).Bounds().left, 190, 240, 200});
    label.SetFont({"", 7, false});
    label.SetAlignment(forms::Align::Center);
  }

  // Custom Time Range Setup: a calendar and three spinner rows per instant.
  Frame4.SetText("Custom Time Range Setup");
  Frame4.SetBounds({240, 3180, 10275, 3675});
  auto instantGroup = [](forms::Frame& frame, int left, const char* caption, forms::Calendar& calendar,
                         forms::Label* labels[3], forms::TextBox* boxes[3], forms::UpDown* spins[3]) {
    frame.SetText(caption);
    frame.SetBounds({left, 300, 4300, 3240});
    calendar.SetBounds({120, 300, 3150, 2820});
    const char* names[3] = {"H:", "M:", "S:"};
    for (int r = 0; r < 3; ++r) {
      int top = 540 + 600 * r;
      labels[r]->SetText(names[r]);
      labels[r]->SetBounds({3360, top + 60, 255, 255});
      boxes[r]->SetBounds({3620, top, 420, 315});
      spins[r]->SetBounds({4040, top, 195, 315});
      spins[r]->SetRange(0, r == 0 ? 23 : 59);
    }
  };
  forms::Label* startLabels[3] = {&Label13, &Label14, &Label15};
  forms::TextBox* startBoxes[3] = {&Text8, &Text9, &Text10};
  forms::UpDown* startSpins[3] = {&UpDownH, &UpDownM, &UpDownS};
  instantGroup(Frame6, 180, "Start Time", Calendar1, startLabels, startBoxes, startSpins);
  forms::Label* endLabels[3] = {&Label16, &Label17, &Label18};
  forms::TextBox* endBoxes[3] = {&Text11, &Text12, &Text13};
  forms::UpDown* endSpins[3] = {&UpDown1, &UpDown2, &UpDown3};
  instantGroup(Frame5, 4600, "End Time", Calendar2, endLabels, endBoxes, endSpins);
  Command5.SetText("Confirm");
  Command5.SetBounds({9060, 1200, 1095, 435});
  Command6.SetText("Reset");
  Command6.SetBounds({9060, 1800, 1095, 435});
  Frame4.SetVisible(false);

  Command3.SetText("Save File");
  Command3.SetBounds({2800, kButtonsTopCollapsed, 1935, 435});
  Command7.SetText("Save To CD");
  Command7.SetBounds({4657, kButtonsTopCollapsed, 1935, 435});
  Command7.SetVisible(false);
  Command4.SetText("Exit");
  Command4.SetBounds({6515, kButtonsTopCollapsed, 1935, 435});

  Command1.Click = [this] { Command1_Click(); };
  Command2.Click = [this] { Command2_Click(); };
  Command3.Click = [this] { Command3_Click(); };
  Command4.Click = [this] { Command4_Click(); };
  Command5.Click = [this] { Command5_Click(); };
  Command6.Click = [this] { Command6_Click(); };
  Command7.Click = [this] { Command7_Click(); };
  Command8.Click = [this] { Command8_Click(); };
  cmdSet.Click = [this] { cmdSet_Click(); };
  cmdClear.Click = [this] { cmdClear_Click(); };
  CheckCTRS.Click = [this] { CheckCTRS_Click(); };
  Slider1.Change = [this] { Slider1_Change(); };
  Slider1.Scroll = [this] { Slider1_Scroll(); };
  Slider2.Change = [this] { Slider2_Change(); };
  Slider2.Scroll = [this] { Slider2_Scroll(); };
  // While a thumb is dragged its tip shows the instant under it.
  Slider1.TipAt = [this](int b) { return BlockTimeText(source_.gBlockStartTimes, b); };
  Slider2.TipAt = [this](int b) { return BlockTimeText(source_.gBlockEndTimes, b); };
  Calendar1.DateClick = [this] { Calendar1_DateClick(); };
  Calendar1.MonthChange = [this] { Calendar1_MonthChange(); };
  Calendar2.DateClick = [this] { Calendar2_DateClick(); };
  Calendar2.MonthChange = [this] { Calendar2_MonthChange(); };
  FileDropped = [this](const std::string& path) { DropSource(path); };
}

forms::Label& frmTrimora::CameraLabel(int slot) {
  std::size_t index = slot == 1 ? 16 : slot <= 16 ? static_cast<std::size_t>(slot - 1) : static_cast<std::size_t>(slot);
  return Label5[index];
}

void frmTrimora::Message(const std::string& text) {
  ui_.MessageBox(this, text, "Message", platform::MessageButtons::Ok);
}

forms::Date frmTrimora::Today() { return ui_.Now().date; }

bool frmTrimora::ThirtyTwoCameras() const { return capture::Is32CameraSource(source_.gIs20D, source_.gBlockType); }

// --- Start-up and layout ---------------------------------------------------------

void frmTrimora::Form_Load() {
  gDirectCDExe = "DirectCD.exe";
  forms::Date today = Today();
  SetStartDate(today);
  Calendar1.SetValue(today);
  SetEndDate(today);
  Calendar2.SetValue(today);

  SetHeight(kCollapsedHeight);
  Frame3.SetHeight(kFrame3Collapsed);
  for (forms::Button* b : {&Command3, &Command4, &Command7}) b->SetTop(kButtonsTopCollapsed);
  Frame4.SetVisible(false);

  mDirectCDPath = ReadRegString(settings_, platform::SettingsRoot::LocalMachine, kAppPathsKey + gDirectCDExe, "", "");
  // Save To CD is offered when a disc program is registered.
  ApplySaveToCdLayout(!mDirectCDPath.empty());

  ShowCameraPanel(false);
  cmdSet_Click();
}

void frmTrimora::ApplySaveToCdLayout(bool shown) {
  Command7.SetVisible(shown);
  if (shown) {
    Command7.SetLeft(4657);
    Command3.SetLeft(2200);
    Command4.SetLeft(7115);
  } else {
    Command3.SetLeft(2800);
    Command4.SetLeft(6515);
  }
}

void frmTrimora::ShowCameraPanel(bool thirtyTwo) {
  Frame7.SetLeft(thirtyTwo ? 390 : 2305);
  Frame7.SetWidth(thirtyTwo ? 9975 : 6150);
  for (int slot = 17; slot <= 32; ++slot) {
    CameraLabel(slot).SetVisible(thirtyTwo);
    CameraBox(slot).SetVisible(thirtyTwo);
  }
  cmdClear.SetLeft(thirtyTwo ? 7980 : 4130);
  cmdSet.SetLeft(thirtyTwo ? 7980 : 4130);
  Command8.SetLeft(thirtyTwo ? 8340 : 4490);
}

// Expanding grows the window by 3900 and moves it up by half of that, so that
// its middle stays, unless that would take a part of it off the screen's free
// area: then it moves only as far as stays on screen. Collapsing moves it
// down by as much as expanding moved it up, back to where it was.
void frmTrimora::CheckCTRS_Click() {
  const Rect r = Bounds();
  const Rect area = ui_.AvailableScreen(*this);
  if (CheckCTRS.Value() == 1) {
    const Rect expanded = KeepInside({r.left, r.top - kWindowShift, r.width, kExpandedHeight}, area);
    raisedBy_ = r.top - expanded.top;
    SetBounds(expanded);
    Frame3.SetHeight(kFrame3Expanded);
    for (forms::Button* b : {&Command3, &Command4, &Command7}) b->SetTop(kButtonsTopExpanded);
    Frame4.SetVisible(true);
  } else {
    SetBounds(KeepInside({r.left, r.top + raisedBy_, r.width, kCollapsedHeight}, area));
    Frame3.SetHeight(kFrame3Collapsed);
    for (forms::Button* b : {&Command3, &Command4, &Command7}) b->SetTop(kButtonsTopCollapsed);
    Frame4.SetVisible(false);
  }
}

// --- Source ------------------------------------------------------------------------

namespace {

// Empties the window of a loaded source before another is chosen.
void ClearSource(frmTrimora& w, platform::Ui& ui) {
  if (w.Text1.Text().empty()) return;
  for (forms::TextBox* box : {&w.Text1, &w.Text2, &w.Text3, &w.Text4, &w.Text5, &w.Text6, &w.Text7})
    box->SetText("");
  w.Command6_Click();
  w.Slider1.SetEnabled(false);
  w.Slider2.SetEnabled(false);
  w.UpdateCoverage();
  ui.Yield();
}

}  // namespace

void frmTrimora::Command1_Click() {
  ClearSource(*this, ui_);
  shownFreeMB_ = 0;  // Text7 is empty again
  platform::FileDialogOptions options;
  options.title = "Select Source File";
  options.initialFolder = startFolder_;
  options.filter = kSourceFilter;
  std::optional<std::string> chosen = ui_.OpenFileDialog(this, options);
  if (!chosen) return;
  OpenSource(*chosen);
}

void frmTrimora::OpenSource(const std::string& path) {
  ClearSource(*this, ui_);
  Slider1.SetValue(Slider1.Min());
  Slider2.SetValue(Slider2.Max());
  if (path.empty()) return;

  SetBusy(true);
  bool valid = capture::CheckSourceFile(source_, path);
  SetBusy(false);
  if (!valid) {
    RefuseSource(path);
    return;
  }
  ShowSource(path);
}

void frmTrimora::RefuseSource(const std::string& path) {
  Message(std::string(capture::kNotValidSourceMessage) + "\n\n" + capture::WhyNotASource(source_.fs, path));
}

void frmTrimora::DropSource(const std::string& path) {
  // Judged on the side: a refused file touches neither the window nor the
  // loaded source's block index; an accepted one is not read again.
  capture::mdlFileProcessing probe(source_.fs);
  SetBusy(true);
  capture::SourceScan found = capture::CheckSource(probe, path);
  SetBusy(false);
  if (found.verdict == 0) {
    RefuseSource(path);
    return;
  }
  ClearSource(*this, ui_);
  Slider1.SetValue(Slider1.Min());
  Slider2.SetValue(Slider2.Max());
  source_.Load(std::move(found));
  ShowSource(path);
}

void frmTrimora::ShowSource(const std::string& path) {
  const std::int32_t count = source_.gBlockCount;
  Text1.SetText(path);
  mStartTimeText = capture::GeneralDateText(source_.gBlockStartTimes[1]);
  mEndTimeText = capture::GeneralDateText(source_.gBlockEndTimes[static_cast<std::size_t>(count)]);
  Text2.SetText(mStartTimeText + "----" + mEndTimeText);
  Text5.SetText(Text2.Text());

  Command6_Click();

  Text3.SetText(std::to_string(static_cast<std::int64_t>(count) * 2));
  Text4.SetText(Text3.Text());

  Slider1.SetEnabled(true);
  Slider1.SetMax(count);
  Slider2.SetEnabled(true);
  Slider2.SetMax(count);
  Slider2.SetValue(count);
  // Positions that did not move kept the previous source's tool-tips.
  UpdateStartTime();
  UpdateEndTime();

  ShowCameraPanel(ThirtyTwoCameras());
  Command8_Click();
  coverage_ = capture::ReadBlockCameras(source_, path).value_or(capture::BlockCameras{});
  UpdateCoverage();
}

void frmTrimora::UpdateCoverage() {
  std::vector<forms::SliderMark> marks;
  if (Text1.Text().empty()) coverage_.clear();  // read anew with the next source
  if (!coverage_.empty()) {
    std::uint32_t checked = 0;
    const int slots = capture::CameraSlots(source_.gIs20D, source_.gBlockType);
    for (int slot = 1; slot <= slots; ++slot)
      if (CameraBox(slot).Value() == 1) checked |= 1u << (slot - 1);
    const std::int32_t first = std::min(Slider1.Value(), Slider2.Value());
    const std::int32_t last = std::max(Slider1.Value(), Slider2.Value());
    // Each span in up to three pieces: before, inside and after the range.
    auto add = [&](const capture::CoverageSpan& span, std::int32_t from, std::int32_t to, bool strong) {
      from = std::max(from, span.firstBlock);
      to = std::min(to, span.lastBlock);
      if (from > to) return;
      const std::string tip = "Footage " +
                              capture::GeneralDateText(source_.gBlockStartTimes[static_cast<std::size_t>(from)]) +
                              " - " + capture::GeneralDateText(source_.gBlockEndTimes[static_cast<std::size_t>(to)]);
      marks.push_back({from, to, strong, tip});
    };
    for (const capture::CoverageSpan& span :
         capture::CoverageSpans(source_, coverage_, checked, 1, source_.gBlockCount)) {
      add(span, span.firstBlock, first - 1, false);
      add(span, first, last, true);
      add(span, last + 1, span.lastBlock, false);
    }
  }
  Slider1.SetMarks(marks);
  Slider2.SetMarks(std::move(marks));
}

// --- Time range ----------------------------------------------------------------------

void frmTrimora::UpdateSelectionSize() {
  Text4.SetText(std::to_string(extract::ExcerptSizeMB(Slider1.Value(), Slider2.Value())));
}

std::string frmTrimora::BlockTimeText(const std::vector<capture::DateTime>& times, int b) const {
  if (Text1.Text().empty() || b < 1 || b > source_.gBlockCount || static_cast<std::size_t>(b) >= times.size())
    return "";
  return capture::GeneralDateText(times[static_cast<std::size_t>(b)]);
}

void frmTrimora::UpdateStartTime() {
  const std::string text = BlockTimeText(source_.gBlockStartTimes, Slider1.Value());
  if (text.empty()) return;
  mStartTimeText = text;
  Slider1.SetToolTipText(mStartTimeText);
  Text5.SetText(mStartTimeText + "----" + mEndTimeText);
  UpdateSelectionSize();
}

void frmTrimora::UpdateEndTime() {
  const std::string text = BlockTimeText(source_.gBlockEndTimes, Slider2.Value());
  if (text.empty()) return;
  mEndTimeText = text;
  Slider2.SetToolTipText(mEndTimeText);
  Text5.SetText(mStartTimeText + "----" + mEndTimeText);
  UpdateSelectionSize();
}

// An operator's move that crosses the other slider is refused by its Scroll
// with a message: until then the window keeps showing the range it had.
void frmTrimora::Slider1_Change() {
  if (Slider1.UserMoving() && Slider1.Value() > Slider2.Value()) return;
  UpdateStartTime();
  UpdateCoverage();
}
void frmTrimora::Slider2_Change() {
  if (Slider2.UserMoving() && Slider2.Value() < Slider1.Value()) return;
  UpdateEndTime();
  UpdateCoverage();
}

void frmTrimora::Slider1_Scroll() {
  if (Text1.Text().empty()) return;
  if (Slider1.Value() > Slider2.Value()) {
    Message(kSliderStartMessage);
    Slider1.SetValue(Slider2.Value());
  }
  UpdateStartTime();
}

void frmTrimora::Slider2_Scroll() {
  if (Text1.Text().empty()) return;
  if (Slider2.Value() < Slider1.Value()) {
    Message(kSliderEndMessage);
    Slider2.SetValue(Slider1.Value());
  }
  UpdateEndTime();
}

void frmTrimora::SetStartDate(const forms::Date& d) {
  startDate_ = d;
  mStartDate = capture::ShortDateText(FromDate(d));
}

void frmTrimora::SetEndDate(const forms::Date& d) {
  endDate_ = d;
  mEndDate = capture::ShortDateText(FromDate(d));
}

void frmTrimora::Calendar1_DateClick() { SetStartDate(Calendar1.Value()); }
void frmTrimora::Calendar2_DateClick() { SetEndDate(Calendar2.Value()); }

// The day last taken is kept in the month now shown (the month's last day
// where it has fewer days).
void frmTrimora::Calendar1_MonthChange() {
  mStartDay = static_cast<std::int16_t>(startDate_.day);
  Calendar1.SetDay(mStartDay);
  SetStartDate(Calendar1.Value());
}

void frmTrimora::Calendar2_MonthChange() {
  mEndDay = static_cast<std::int16_t>(endDate_.day);
  Calendar2.SetDay(mEndDay);
  SetEndDate(Calendar2.Value());
}

void frmTrimora::Command6_Click() {
  const bool loaded = !Text2.Text().empty() && source_.gBlockCount >= 1 &&
                      source_.gBlockStartTimes.size() > 1 &&
                      source_.gBlockEndTimes.size() > static_cast<std::size_t>(source_.gBlockCount);
  if (!loaded) {
    forms::Date today = Today();
    SetStartDate(today);
    SetEndDate(today);
    Calendar1.SetValue(today);
    Calendar2.SetValue(today);
    for (forms::UpDown* s : {&UpDownH, &UpDownM, &UpDownS, &UpDown1, &UpDown2, &UpDown3}) s->SetValue(0);
  } else {
    DateTime start = source_.gBlockStartTimes[1];
    DateTime end = source_.gBlockEndTimes[static_cast<std::size_t>(source_.gBlockCount)];
    SetStartDate(ToDate(start));
    SetEndDate(ToDate(end));
    Calendar1.SetValue(ToDate(start));
    Calendar2.SetValue(ToDate(end));
    UpDownH.SetValue(capture::DateTimePart(1, start).value_or(0));
    UpDownM.SetValue(capture::DateTimePart(2, start).value_or(0));
    UpDownS.SetValue(capture::DateTimePart(3, start).value_or(0));
    UpDown1.SetValue(capture::DateTimePart(1, end).value_or(0));
    UpDown2.SetValue(capture::DateTimePart(2, end).value_or(0));
    UpDown3.SetValue(capture::DateTimePart(3, end).value_or(0));
  }
  Slider1.SetValue(Slider1.Min());
  Slider2.SetValue(Slider2.Max());
}

void frmTrimora::Command5_Click() {
  extract::PanelInstant start{FromDate(Calendar1.Value()), UpDownH.Value(), UpDownM.Value(), UpDownS.Value()};
  extract::PanelInstant end{FromDate(Calendar2.Value()), UpDown1.Value(), UpDown2.Value(), UpDown3.Value()};
  extract::ConfirmResult r =
      extract::ConfirmTimeRange(source_, !Text1.Text().empty(), start, end, Slider1.Value(), Slider2.Value());
  if (!r.applied) {
    Message(r.message);
    if (r.reset) Command6_Click();
    return;
  }
  Slider1.SetValue(r.first);
  Slider2.SetValue(r.last);
}

// --- Cameras -------------------------------------------------------------------------------

void frmTrimora::cmdSet_Click() {
  for (forms::CheckBox& box : Check1) box.SetValue(1);
  UpdateCoverage();
}

void frmTrimora::cmdClear_Click() {
  for (forms::CheckBox& box : Check1) box.SetValue(0);
  UpdateCoverage();
}

void frmTrimora::Command8_Click() {
  if (Text1.Text().empty()) {
    Message(kSelectSourceFirstMessage);
    return;
  }
  const std::int32_t first = std::min(Slider1.Value(), Slider2.Value());
  const std::int32_t last = std::max(Slider1.Value(), Slider2.Value());
  source_.CheckCameraAvailability(Text1.Text(), first, last);
  const bool thirtyTwo = ThirtyTwoCameras();
  const int shown = capture::CameraSlots(source_.gIs20D, source_.gBlockType);
  for (int i = 0; i < shown; ++i) Check1[static_cast<std::size_t>(i)].SetEnabled(false);
  const std::int32_t n = last - first + 1;
  for (std::int32_t k = 1; k <= n; ++k) {
    const auto low = static_cast<std::size_t>(k) < source_.gBlockCameraMask.size()
                         ? static_cast<std::uint32_t>(source_.gBlockCameraMask[static_cast<std::size_t>(k)])
                         : 0u;
    const auto high = thirtyTwo && static_cast<std::size_t>(k) < source_.gBlockCameraMaskHigh.size()
                          ? static_cast<std::uint32_t>(source_.gBlockCameraMaskHigh[static_cast<std::size_t>(k)])
                          : 0u;
    for (int b = 0; b < 16; ++b) {
      if (low & (1u << b)) Check1[static_cast<std::size_t>(b)].SetEnabled(true);
      if (high & (1u << b)) Check1[static_cast<std::size_t>(b + 16)].SetEnabled(true);
    }
  }
}

int frmTrimora::GetCameraSelection() {
  std::uint32_t enabled = 0, checked = 0;
  const int slots = ReadCameraBoxes(enabled, checked);
  return extract::EvaluateCameraSelection(enabled, checked, slots, flags_);
}

int frmTrimora::ReadCameraBoxes(std::uint32_t& enabled, std::uint32_t& checked) {
  const int slots = capture::CameraSlots(source_.gIs20D, source_.gBlockType);
  enabled = checked = 0;
  for (int slot = 1; slot <= slots; ++slot) {
    forms::CheckBox& box = CameraBox(slot);
    if (box.Enabled()) enabled |= 1u << (slot - 1);
    if (box.Value() == 1) checked |= 1u << (slot - 1);
  }
  return slots;
}

// --- Target and save ---------------------------------------------------------------------

double frmTrimora::GetFreeSpaceMB(const std::string& path) { return extract::GetFreeSpaceMB(fs_, path); }

void frmTrimora::Command2_Click() {
  if (Text1.Text().empty()) {
    Message(kSelectSourceFirstMessage);
    return;
  }
  Text6.SetText("");
  platform::FileDialogOptions options;
  options.title = "Save New File";
  options.initialFolder = startFolder_;
  options.filter = source_.gIs20D ? kTarget20DFilter : kTarget60DFilter;
  options.overwritePrompt = true;
  // The question names every file of the export that a save there replaces.
  options.replaceQuestion = [this](const std::string& path) { return exports::ReplaceQuestion(fs_, path); };
  std::optional<std::string> chosen = ui_.SaveFileDialog(this, options);
  if (!chosen || chosen->empty()) return;
  Text6.SetText(*chosen);
  shownFreeMB_ = std::llround(GetFreeSpaceMB(*chosen));
  Text7.SetText(std::to_string(shownFreeMB_));
}

SaveChoices frmTrimora::CurrentChoices() const {
  SaveChoices c;
  c.source = TrimBlanks(Text1.Text());
  c.target = TrimBlanks(Text6.Text());
  c.first = std::min(Slider1.Value(), Slider2.Value());
  c.last = std::max(Slider1.Value(), Slider2.Value());
  return c;
}

extract::ExcerptRequest frmTrimora::CurrentRequest() {
  extract::ExcerptRequest r;
  const SaveChoices c = CurrentChoices();
  r.source = Text1.Text().empty() ? std::string() : c.source;
  r.target = Text6.Text().empty() ? std::string() : c.target;
  r.replace = true;  // the target dialog asked before replacing a file
  r.first = c.first;
  r.last = c.last;
  r.cameraSlots = ReadCameraBoxes(r.present, r.checked);
  // The numbers Text4 and Text7 show, from what they are shown of.
  r.sizeMB = extract::ExcerptSizeMB(Slider1.Value(), Slider2.Value());
  r.freeMB = shownFreeMB_;
  return r;
}

void frmTrimora::Command3_Click() {
  const extract::ExcerptPlan plan = extract::PlanExcerpt(fs_, CurrentRequest());
  if (!plan.ok()) {
    Message(plan.message);
    return;
  }
  ShowPlanInFlags(plan);
  flags_.gSavePending = true;
  const SaveChoices c = CurrentChoices();
  exports::ExportPlan exportPlan;
  exportPlan.excerpt = plan;
  exportPlan.job = {c.source, c.target, c.first, c.last, {}, extract::ReadMode::PerImage};
  exportPlan.job.options.replace = true;  // the target dialog asked before replacing a file
  exportPlan.record =
      ReadRegString(settings_, platform::SettingsRoot::CurrentUser, kEvidenceKey, kWriteRecordValue, "") == "1";
  frmSaveFile window(ui_, source_, flags_, clipPath_, exportPlan);
  const Rect& r = Bounds();
  const Rect& w = window.Bounds();
  window.SetBounds({r.left + (r.width - w.width) / 2, r.top + (r.height - w.height) / 2, w.width, w.height});
  ui_.ShowModal(window, this);
}

void frmTrimora::Command7_Click() {
  extract::ExcerptRequest request = CurrentRequest();
  request.checkTarget = false;  // the wizard names its file and checks the disc's room itself
  cdPlan_ = extract::PlanExcerpt(fs_, request);
  if (!cdPlan_.ok()) {
    Message(cdPlan_.message);
    return;
  }
  ShowPlanInFlags(cdPlan_);
  if (ShowCdWizard) ShowCdWizard();
}

void frmTrimora::ShowPlanInFlags(const extract::ExcerptPlan& plan) {
  flags_.gCameraFilter = plan.cameraFilter;
  flags_.gCameraMaskLow = plan.cameraMaskLow;
  flags_.gCameraMaskHigh = plan.cameraMaskHigh;
}

void frmTrimora::Command4_Click() {
  if (RequestClose) RequestClose();
}

}  // namespace trimora::ui

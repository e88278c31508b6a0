// frmTrimora driven like an operator: start-up, source selection, the time
// range, the camera panel and the target.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ui/ui_fixture.h"

namespace trimora::testing {
namespace {

using forms::Date;
using platform::MessageButtons;
using platform::RecordedMessage;
using forms::Rect;

const std::int32_t kT0 = At(2024, 5, 17, 10, 0, 0);
constexpr const char* kNotValid = "This file is not a valid source file!";

// --- Start-up and layout ---------------------------------------------------------

TEST_F(MainWindowTest, StartsCollapsedWithSixteenCheckedCameraSlots) {
  EXPECT_EQ(win.Caption(), "Trimora 4.0");
  EXPECT_EQ(win.Bounds().height, 7305);
  EXPECT_EQ(win.Frame3.Bounds().height, 3195);
  EXPECT_FALSE(win.Frame4.Visible());
  for (forms::Button* b : {&win.Command3, &win.Command4, &win.Command7}) EXPECT_EQ(b->Bounds().top, 6300);
  // Without a CD wizard the layout without "Save To CD" applies.
  EXPECT_FALSE(win.Command7.Visible());
  EXPECT_EQ(win.Command3.Bounds().left, 2800);
  EXPECT_EQ(win.Command4.Bounds().left, 6515);
  EXPECT_EQ(win.gDirectCDExe, "DirectCD.exe");

  EXPECT_EQ(win.Frame7.Bounds().left, 2305);
  EXPECT_EQ(win.Frame7.Bounds().width, 6150);
  EXPECT_EQ(win.cmdSet.Bounds().left, 4130);
  EXPECT_EQ(win.cmdClear.Bounds().left, 4130);
  EXPECT_EQ(win.Command8.Bounds().left, 4490);
  for (int slot = 1; slot <= 32; ++slot) {
    EXPECT_EQ(win.CameraBox(slot).Value(), 1) << slot;  // select all checks hidden slots too
    EXPECT_EQ(win.CameraBox(slot).Visible(), slot <= 16) << slot;
    EXPECT_EQ(win.CameraLabel(slot).Visible(), slot <= 16) << slot;
    EXPECT_EQ(win.CameraLabel(slot).Text(), std::to_string(slot));
    EXPECT_EQ(win.CameraBox(slot).Bounds().top, 390);
    EXPECT_EQ(win.CameraBox(slot).Bounds().left, slot <= 16 ? 120 + 240 * (slot - 1) : 4020 + 240 * (slot - 17));
  }
  // Slot numbers: Label5(16) is slot 1, Label5(k-1) slots 2..16, Label5(k) slots 17..32.
  EXPECT_EQ(win.Find("Label5(16)")->Text(), "1");
  EXPECT_EQ(win.Find("Label5(1)")->Text(), "2");
  EXPECT_EQ(win.Find("Label5(15)")->Text(), "16");
  EXPECT_EQ(win.Find("Label5(17)")->Text(), "17");
  EXPECT_EQ(win.Find("Label5(0)")->Text(), "MB");
  EXPECT_EQ(win.Find("Check1(31)"), &win.Check1[31]);

  EXPECT_EQ(win.Calendar1.Value(), (Date{2024, 5, 17}));
  EXPECT_EQ(win.Calendar2.Value(), (Date{2024, 5, 17}));
  EXPECT_EQ(win.mStartDate, "2024-05-17");
  EXPECT_EQ(win.mEndDate, "2024-05-17");
  for (forms::TextBox* t : {&win.Text8, &win.Text9, &win.Text10, &win.Text11, &win.Text12, &win.Text13})
    EXPECT_EQ(t->Text(), "0");
  for (forms::TextBox* t : {&win.Text1, &win.Text2, &win.Text3, &win.Text4, &win.Text5, &win.Text6, &win.Text7})
    EXPECT_EQ(t->Text(), "");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindowTest, ShowsSaveToCdWhenTheCdProgramIsRegistered) {
  WriteAll(dir.File("machine.reg"),
           [] {
             std::string t =
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DirectCD.exe]\n"
                 "@=\"/opt/directcd/DirectCD.exe\"\n";
             return std::vector<std::uint8_t>(t.begin(), t.end());
           }());
  ui.Close(win);
  ui.Show(win);
  EXPECT_EQ(win.mDirectCDPath, "/opt/directcd/DirectCD.exe");
  // The entry found at start-up selects the layout with "Save To CD".
  EXPECT_TRUE(win.Command7.Visible());
  EXPECT_EQ(win.Command7.Bounds().left, 4657);
  EXPECT_EQ(win.Command3.Bounds().left, 2200);
  EXPECT_EQ(win.Command4.Bounds().left, 7115);
  win.ApplySaveToCdLayout(false);
  EXPECT_FALSE(win.Command7.Visible());
  EXPECT_EQ(win.Command3.Bounds().left, 2800);
  EXPECT_EQ(win.Command4.Bounds().left, 6515);
}

TEST_F(MainWindowTest, CustomRangePanelKeepsTheWindowsMiddle) {
  const Rect before = win.Bounds();
  Click(win.CheckCTRS);
  EXPECT_EQ(win.Bounds().top, before.top - 1950);
  EXPECT_EQ(win.Bounds().height, 11205);
  EXPECT_EQ(win.Bounds().top + win.Bounds().height / 2, before.top + before.height / 2 + 0);
  EXPECT_EQ(win.Frame3.Bounds().height, 7095);
  EXPECT_TRUE(win.Frame4.Visible());
  for (forms::Button* b : {&win.Command3, &win.Command4, &win.Command7}) EXPECT_EQ(b->Bounds().top, 10200);
  Click(win.CheckCTRS);
  EXPECT_EQ(win.Bounds(), before);
  EXPECT_EQ(win.Frame3.Bounds().height, 3195);
  EXPECT_FALSE(win.Frame4.Visible());
  for (forms::Button* b : {&win.Command3, &win.Command4, &win.Command7}) EXPECT_EQ(b->Bounds().top, 6300);
}

// Near an edge of the screen's free area the expanded window moves only as far
// as keeps all of it on screen, and collapsing puts it back where it was.
TEST_F(MainWindowTest, ExpandedWindowStaysOnTheScreen) {
  ui.availableScreen = {0, 420, 1280 * 15, 1024 * 15 - 420};  // a panel along the top
  const Rect area = ui.availableScreen;
  struct Case {
    const char* what;
    Rect before;
    int expandedTop;
  } cases[] = {
      {"at the top edge", {2000, 420, 11235, 7305}, 420},
      {"90 px below it", {2000, 420 + 1350, 11235, 7305}, 420},
      {"far enough down: the middle stays", {2000, 420 + 3000, 11235, 7305}, 420 + 3000 - 1950},
      {"partly above the area", {2000, 100, 11235, 7305}, 420},
      {"off the right edge", {area.width - 5000, 6000, 11235, 7305}, 6000 - 1950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win.SetBounds(c.before);
    Click(win.CheckCTRS);
    const Rect r = win.Bounds();
    EXPECT_EQ(r.top, c.expandedTop);
    EXPECT_EQ(r.height, 11205);
    EXPECT_EQ(r.width, 11235);
    EXPECT_GE(r.left, area.left);
    EXPECT_GE(r.top, area.top);
    EXPECT_LE(r.left + r.width, area.left + area.width);
    EXPECT_LE(r.top + r.height, area.top + area.height);
    EXPECT_TRUE(win.Frame4.Visible());
    Click(win.CheckCTRS);
    EXPECT_EQ(win.Bounds().top, c.before.top < area.top ? area.top : c.before.top);
    EXPECT_EQ(win.Bounds().left, r.left);
    EXPECT_EQ(win.Bounds().height, 7305);
  }
  // A screen too low for the expanded window: its top edge stays on the area.
  ui.availableScreen = {0, 0, 1280 * 15, 9000};
  win.SetBounds({2000, 1000, 11235, 7305});
  Click(win.CheckCTRS);
  EXPECT_EQ(win.Bounds().top, 0);
  EXPECT_EQ(win.Bounds().height, 11205);
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  Click(win.Command4);
  EXPECT_FALSE(ui.IsShown(win));
}

// --- Source selection -----------------------------------------------------------------

TEST_F(MainWindowTest, ValidSourceFillsTheSummaryAndSetsTheWholeRange) {
  std::string path = Source(TimedBlocks(kT0, 4));
  Load(path);
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
  ASSERT_EQ(ui.openDialogs.size(), 1u);
  const platform::FileDialogOptions& d = ui.openDialogs[0];
  EXPECT_EQ(d.title, "Select Source File");
  EXPECT_EQ(d.fileName, "");
  EXPECT_EQ(d.initialFolder, dir.path());
  EXPECT_EQ(d.filter, "JPEG2000 Image Sequences (*.20D)|*.20D|Wavelet Image Sequences (*.60D)|*.60D");

  const std::string range = DateText(kT0) + "----" + DateText(kT0 + 3 * 120 + 100);
  EXPECT_EQ(win.Text1.Text(), path);
  EXPECT_EQ(win.Text2.Text(), range);
  EXPECT_EQ(win.Text2.Text(), "2024-05-17 10:00:00----2024-05-17 10:07:40");
  EXPECT_EQ(win.Text5.Text(), range);
  EXPECT_EQ(win.Text3.Text(), "8");
  EXPECT_EQ(win.Text4.Text(), "8");
  EXPECT_TRUE(win.Slider1.Enabled());
  EXPECT_TRUE(win.Slider2.Enabled());
  EXPECT_EQ(win.Slider1.Min(), 1);
  EXPECT_EQ(win.Slider1.Max(), 4);
  EXPECT_EQ(win.Slider2.Max(), 4);
  EXPECT_EQ(win.Slider1.Value(), 1);
  EXPECT_EQ(win.Slider2.Value(), 4);
  EXPECT_EQ(win.Slider1.ToolTipText(), DateText(kT0));
  EXPECT_EQ(win.Slider2.ToolTipText(), DateText(kT0 + 460));
  // Reset put the panel on the whole source.
  EXPECT_EQ(win.Calendar1.Value(), (Date{2024, 5, 17}));
  EXPECT_EQ(win.Text8.Text(), "10");
  EXPECT_EQ(win.Text9.Text(), "0");
  EXPECT_EQ(win.Text10.Text(), "0");
  EXPECT_EQ(win.Text11.Text(), "10");
  EXPECT_EQ(win.Text12.Text(), "7");
  EXPECT_EQ(win.Text13.Text(), "40");
  EXPECT_FALSE(win.Busy());
}

// The message says, after its own words, what is wrong with the file.
TEST_F(MainWindowTest, InvalidSourcesAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
    const char* reason;
  } cases[] = {
      {"one_block.60D", [](const std::string& p) { WriteHeaderFile(p, false, TimedBlocks(kT0, 1)); },
       "is not a capture file: it is 2097152 bytes long, shorter than 2 blocks of 2 MiB"},
      {"not_whole.60D",
       [](const std::string& p) {
         WriteHeaderFile(p, false, TimedBlocks(kT0, 2));
         ASSERT_EQ(::truncate(p.c_str(), 2 * capture::BlockSize + 1), 0);
       },
       "is not a capture file: its size, 4194305 bytes, is not a whole number of 2 MiB blocks"},
      {"bad_type.60D", [](const std::string& p) { WriteHeaderFile(p, false, TimedBlocks(kT0, 2, 0x40)); },
       "is not a capture file: its last block's directory is not one of a capture file"},
      {"60d_named.20D", [](const std::string& p) { WriteHeaderFile(p, false, TimedBlocks(kT0, 2)); },
       "is not a capture file: its last block's directory is not one of a capture file"},
      {"missing.60D", [](const std::string&) {}, "there is no file of that name"},
      {"folder.60D", [](const std::string& p) { std::filesystem::create_directory(p); }, "is a folder, not a capture file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    std::string path = dir.File(c.name);
    c.write(path);
    Load(path);
    EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{
                               {"Message", std::string(kNotValid) + "\n\n" + path + ": " + c.reason, MessageButtons::Ok}}));
    EXPECT_EQ(win.Text1.Text(), "");
    EXPECT_FALSE(win.Busy());
  }
}

TEST_F(MainWindowTest, TwoBlocksWithValidTypeAreAccepted) {
  Load(Source(TimedBlocks(kT0, 2)));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(win.Text3.Text(), "4");
}

TEST_F(MainWindowTest, ChoosingAgainAndCancellingLeavesNoSource) {
  Load(Source(TimedBlocks(kT0, 4)));
  ChooseTarget(dir.File("out.60D"));
  ASSERT_NE(win.Text6.Text(), "");
  ui.openAnswers.push_back(std::nullopt);
  Click(win.Command1);
  for (forms::TextBox* t : {&win.Text1, &win.Text2, &win.Text3, &win.Text4, &win.Text5, &win.Text6, &win.Text7})
    EXPECT_EQ(t->Text(), "") << t->name();
  EXPECT_FALSE(win.Slider1.Enabled());
  EXPECT_FALSE(win.Slider2.Enabled());
  EXPECT_TRUE(ui.messages.empty());
  // Reset ran without a source: the panel shows today.
  EXPECT_EQ(win.Calendar1.Value(), (Date{2024, 5, 17}));
  EXPECT_EQ(win.Text8.Text(), "0");
  EXPECT_EQ(win.Text13.Text(), "0");
}

TEST_F(MainWindowTest, AnotherSourceOfTheSameSizeRefreshesTheSliderTexts) {
  Load(Source(TimedBlocks(kT0, 3), "a.60D"));
  Load(Source(TimedBlocks(kT0 + 86400, 3), "b.60D"));
  EXPECT_EQ(win.Slider1.ToolTipText(), DateText(kT0 + 86400));
  EXPECT_EQ(win.Slider2.ToolTipText(), DateText(kT0 + 86400 + 340));
  EXPECT_EQ(win.Text5.Text(), win.Text2.Text());
}

TEST_F(MainWindowTest, LowerCase20dNameIsA20DSource) {
  std::string path = dir.File("clip.20d");
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 2, 0x60);
  WriteHeaderFile(path, true, blocks);
  Load(path);
  ASSERT_TRUE(ui.messages.empty());
  EXPECT_TRUE(source.gIs20D);
  ChooseTarget(dir.File("out.20D"));
  EXPECT_EQ(ui.saveDialogs.back().filter, "JPEG2000 Image Sequences (*.20D)|*.20D");
}

TEST_F(MainWindowTest, OpenSourceAndDroppedFilesLoadLikeTheDialog) {
  std::string path = Source(TimedBlocks(kT0, 4));
  win.OpenSource(path);
  EXPECT_EQ(win.Text1.Text(), path);
  EXPECT_TRUE(ui.openDialogs.empty());
  std::string other = Source(TimedBlocks(kT0, 2), "other.60D");
  win.FileDropped(other);
  EXPECT_EQ(win.Text1.Text(), other);
  EXPECT_EQ(win.Text3.Text(), "4");
  win.OpenSource(dir.File("nothing.60D"));
  EXPECT_EQ(win.Text1.Text(), "");
  EXPECT_EQ(Messages(), std::vector<std::string>{std::string(kNotValid) + "\n\n" + dir.File("nothing.60D") +
                                                 ": there is no file of that name"});
}

// A dropped file that is not a valid source is refused and leaves the loaded
// one as it was: its summary, range, sliders, cameras, target and block index.
// "..." with the same file empties the window first, as it always has.
TEST_F(MainWindowTest, InvalidDroppedFileKeepsTheLoadedSource) {
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 5);
  blocks[0].mask = 0x0003;
  blocks[1].mask = 0x0004;
  blocks[2].mask = 0x0004;
  blocks[3].mask = 0x0010;
  const std::string loaded = Source(blocks);
  Load(loaded);
  ChooseTarget(dir.File("out.60D"));
  win.Slider1.UserMove(2);
  win.Slider2.UserMove(4);
  Click(win.Command8);  // cameras of blocks 2..4: 3 and 5
  win.CameraBox(5).UserClick();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
  ASSERT_TRUE(win.CameraBox(5).Enabled());
  ASSERT_FALSE(win.CameraBox(1).Enabled());

  auto snapshot = [&] {
    std::vector<std::string> s;
    for (forms::TextBox* t : {&win.Text1, &win.Text2, &win.Text3, &win.Text4, &win.Text5, &win.Text6, &win.Text7,
                                 &win.Text8, &win.Text11})
      s.push_back(t->name() + "=" + t->Text());
    for (forms::Slider* sl : {&win.Slider1, &win.Slider2})
      s.push_back(sl->name() + "=" + std::to_string(sl->Value()) + "/" + std::to_string(sl->Max()) +
                  (sl->Enabled() ? " on " : " off ") + sl->ToolTipText());
    for (int slot = 1; slot <= 32; ++slot)
      s.push_back(std::to_string(slot) + (win.CameraBox(slot).Enabled() ? "e" : "-") +
                  std::to_string(win.CameraBox(slot).Value()) + (win.CameraBox(slot).Visible() ? "v" : "h"));
    s.push_back("state " + std::to_string(source.gBlockCount) + " " + std::to_string(source.gIs20D) + " " +
                std::to_string(source.gBlockType) + " " + std::to_string(source.gBlockStartTimes.size()) + " " +
                std::to_string(source.gBlockEndSeconds.back()));
    return s;
  };
  const std::vector<std::string> before = snapshot();

  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"missing.60D", [](const std::string&) {}},
      {"one_block.60D", [](const std::string& p) { WriteHeaderFile(p, false, TimedBlocks(kT0, 1)); }},
      {"bad_type.60D", [](const std::string& p) { WriteHeaderFile(p, false, TimedBlocks(kT0 + 999, 3, 0x40)); }},
      {"32_named.20D", [](const std::string& p) { WriteHeaderFile(p, false, TimedBlocks(kT0 + 999, 7, 0x20)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    const std::string path = dir.File(c.name);
    c.write(path);
    win.FileDropped(path);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Message");
    EXPECT_EQ(ui.messages[0].text.rfind(std::string(kNotValid) + "\n\n" + path + ": ", 0), 0u) << ui.messages[0].text;
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(win.Busy());
  }
  // The window still works on the loaded source.
  win.Slider1.UserMove(1);
  EXPECT_EQ(win.Text4.Text(), "8");
  EXPECT_EQ(win.Text5.Text(), DateText(kT0) + "----" + DateText(kT0 + 3 * 120 + 100));

  // "..." choosing an invalid file leaves the window without a source.
  ui.messages.clear();
  Load(dir.File("bad_type.60D"));
  EXPECT_EQ(Messages(), std::vector<std::string>{std::string(kNotValid) + "\n\n" + dir.File("bad_type.60D") +
                                                 ": is not a capture file: its last block's directory is not one of a capture file"});
  for (forms::TextBox* t : {&win.Text1, &win.Text2, &win.Text3, &win.Text4, &win.Text5, &win.Text6, &win.Text7})
    EXPECT_EQ(t->Text(), "") << t->name();
  EXPECT_FALSE(win.Slider1.Enabled());
  EXPECT_FALSE(win.Slider2.Enabled());
}

// --- Camera panel -----------------------------------------------------------------------

TEST_F(MainWindowTest, ThirtyTwoCameraSourceShowsAllSlots) {
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 2, 0x20);
  for (TestBlock& b : blocks) b.mask = 0;
  blocks[1].maskHigh = 0x0001;  // camera 17
  blocks[1].mask = 0x8000;      // camera 16: directory bytes 20..23 read 00 01 80 00
  Load(Source(blocks));
  ASSERT_TRUE(ui.messages.empty());
  EXPECT_EQ(win.Frame7.Bounds().left, 390);
  EXPECT_EQ(win.Frame7.Bounds().width, 9975);
  EXPECT_EQ(win.cmdSet.Bounds().left, 7980);
  EXPECT_EQ(win.cmdClear.Bounds().left, 7980);
  EXPECT_EQ(win.Command8.Bounds().left, 8340);
  for (int slot = 1; slot <= 32; ++slot) {
    EXPECT_TRUE(win.CameraBox(slot).Visible()) << slot;
    EXPECT_TRUE(win.CameraLabel(slot).Visible()) << slot;
    EXPECT_EQ(win.CameraBox(slot).Enabled(), slot == 16 || slot == 17) << slot;
    EXPECT_EQ(win.CameraBox(slot).Value(), 1) << slot;
  }
  // A 16-camera source afterwards hides slots 17..32 again.
  Load(Source(TimedBlocks(kT0, 2), "sixteen.60D"));
  EXPECT_EQ(win.Frame7.Bounds().left, 2305);
  for (int slot = 17; slot <= 32; ++slot) EXPECT_FALSE(win.CameraBox(slot).Visible()) << slot;
}

TEST_F(MainWindowTest, AvailabilityEnablesThePresentCamerasOfTheRange) {
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 4);
  blocks[0].mask = 0x0001;
  blocks[1].mask = 0x0004;
  blocks[2].mask = 0x0100;
  blocks[3].mask = 0x0000;
  Load(Source(blocks));
  for (int slot = 1; slot <= 16; ++slot)
    EXPECT_EQ(win.CameraBox(slot).Enabled(), slot == 1 || slot == 3 || slot == 9) << slot;
  // Narrow to blocks 1..2 (cameras 1 and 3) and check again: values stay.
  win.Slider2.UserMove(2);
  Click(win.Command8);
  for (int slot = 1; slot <= 16; ++slot) {
    EXPECT_EQ(win.CameraBox(slot).Enabled(), slot == 1 || slot == 3) << slot;
    EXPECT_EQ(win.CameraBox(slot).Value(), 1) << slot;
  }
  // One block: one mask.
  win.Slider1.UserMove(2);
  Click(win.Command8);
  for (int slot = 1; slot <= 16; ++slot) EXPECT_EQ(win.CameraBox(slot).Enabled(), slot == 3) << slot;
  // Hidden slots are not touched by a 16-camera check.
  EXPECT_TRUE(win.CameraBox(20).Enabled());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindowTest, CheckAvailabilityWithoutSourceAsksForOne) {
  Click(win.Command8);
  EXPECT_EQ(ui.messages,
            (std::vector<RecordedMessage>{{"Message", "Please select the source file first!", MessageButtons::Ok}}));
}

TEST_F(MainWindowTest, SelectAllAndClearAllTouchEverySlot) {
  win.CameraBox(3).SetEnabled(false);
  Click(win.cmdClear);
  for (int slot = 1; slot <= 32; ++slot) EXPECT_EQ(win.CameraBox(slot).Value(), 0) << slot;
  Click(win.cmdSet);
  for (int slot = 1; slot <= 32; ++slot) EXPECT_EQ(win.CameraBox(slot).Value(), 1) << slot;
}

TEST_F(MainWindowTest, CameraEvaluation) {
  struct Case {
    const char* what;
    std::uint8_t type;
    std::uint32_t enabled, checked;  // bit k-1 = slot k
    int result;
    std::uint32_t low, high;
    bool is20D = false;
  } cases[] = {
      {"all 16 checked and present", 0x30, 0xFFFF, 0xFFFF, 1, 0xFFFF, 0},
      {"slots 1 and 3 of 16", 0x30, 0xFFFF, 0x0005, 2, 0x0005, 0},
      {"the 4 present cameras checked", 0x30, 0x000F, 0x000F, 1, 0x000F, 0},
      {"only a disabled box checked", 0x30, 0xFFFE, 0x0001, 0, 0, 0},
      {"none checked", 0x30, 0xFFFF, 0, 0, 0, 0},
      {"16-camera source ignores slots 17..32", 0x30, 0xFFFFFFFF, 0xFFFF0000, 0, 0, 0},
      {"16-camera source, all 16 plus hidden", 0x30, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFF, 0},
      {"32-camera source, only slot 20", 0x20, 0xFFFFFFFF, 1u << 19, 2, 0, 8},
      {"32-camera source, all", 0x20, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFF, 0xFFFF},
      {"32-camera source, slot 32 absent", 0x20, 0x7FFFFFFF, 0x7FFFFFFF, 1, 0xFFFF, 0x7FFF},
      {"a 20D file is never a 32-camera source", 0x20, 0xFFFFFFFF, 1u << 19, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.gIs20D = c.is20D;
    source.gBlockType = c.type;
    for (int slot = 1; slot <= 32; ++slot) {
      win.CameraBox(slot).SetEnabled((c.enabled >> (slot - 1)) & 1);
      win.CameraBox(slot).SetValue((c.checked >> (slot - 1)) & 1);
    }
    flags.gCameraMaskLow = flags.gCameraMaskHigh = 0xDEAD;
    EXPECT_EQ(win.GetCameraSelection(), c.result);
    EXPECT_EQ(flags.gCameraMaskLow, c.low);
    EXPECT_EQ(flags.gCameraMaskHigh, c.high);
  }
}

// --- Sliders -------------------------------------------------------------------------------

// While a refused move's message is up, the window still shows the range it
// had before the move: texts, tips and the grooves' marks.
TEST_F(MainWindowTest, ARefusedSliderMoveShowsTheRangeItHadBehindItsMessage) {
  Load(Source(TimedBlocks(kT0, 5)));
  win.Slider1.UserMove(2);
  win.Slider2.UserMove(3);
  auto shown = [&] {
    return std::vector<std::string>{win.Text4.Text(), win.Text5.Text(), win.Slider1.ToolTipText(),
                                    win.Slider2.ToolTipText(), std::to_string(win.Slider1.Marks().size()),
                                    std::to_string(win.Slider2.Marks().size())};
  };
  const std::vector<std::string> before = shown();
  std::vector<forms::SliderMark> marksBefore = win.Slider1.Marks();
  std::vector<std::vector<std::string>> behind;
  std::vector<std::vector<forms::SliderMark>> marksBehind;
  ui.onMessage = [&](const RecordedMessage&) {
    behind.push_back(shown());
    marksBehind.push_back(win.Slider1.Marks());
  };
  win.Slider1.UserMove(5);  // past Slider2
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_EQ(behind[0], before);
  EXPECT_EQ(marksBehind[0], marksBefore);
  // Afterwards the refused slider stands on the other one.
  EXPECT_EQ(win.Slider1.Value(), 3);
  EXPECT_EQ(win.Text4.Text(), "2");

  const std::vector<std::string> between = shown();
  marksBefore = win.Slider1.Marks();
  win.Slider2.UserMove(1);  // before Slider1
  ASSERT_EQ(behind.size(), 2u);
  EXPECT_EQ(behind[1], between);
  EXPECT_EQ(marksBehind[1], marksBefore);
  EXPECT_EQ(win.Slider2.Value(), 3);
  EXPECT_EQ(win.Text4.Text(), "2");
}

// While a thumb is dragged, its tip tells the instant of the position under
// it; nothing of the window changes before the release.
TEST_F(MainWindowTest, ADraggedThumbsTipTellsTheInstantUnderIt) {
  Load(Source(TimedBlocks(kT0, 5)));
  ASSERT_TRUE(win.Slider1.TipAt);
  ASSERT_TRUE(win.Slider2.TipAt);
  EXPECT_EQ(win.Slider1.TipAt(3), DateText(kT0 + 240));
  EXPECT_EQ(win.Slider2.TipAt(3), DateText(kT0 + 340));
  EXPECT_EQ(win.Slider1.TipAt(0), "");
  EXPECT_EQ(win.Slider1.TipAt(6), "");
  EXPECT_EQ(win.Slider1.Value(), 1);
  EXPECT_EQ(win.Slider1.ToolTipText(), DateText(kT0));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindowTest, SliderMovesKeepTheRangeInOrder) {
  Load(Source(TimedBlocks(kT0, 5)));
  win.Slider2.UserMove(3);
  win.Slider1.UserMove(4);  // past Slider2
  EXPECT_EQ(Messages(), std::vector<std::string>{"The Start Time should be earlier than the Ending Time!"});
  EXPECT_EQ(win.Slider1.Value(), 3);
  win.Slider2.UserMove(2);  // before Slider1
  EXPECT_EQ(Messages(), (std::vector<std::string>{"The Start Time should be earlier than the Ending Time!",
                                                  "The End Time should be later than the Start Time!"}));
  EXPECT_EQ(win.Slider2.Value(), 3);
  // Slider1 = Slider2 = 3: one block.
  EXPECT_EQ(win.Text4.Text(), "2");
  EXPECT_EQ(win.Text5.Text(), DateText(kT0 + 240) + "----" + DateText(kT0 + 340));
  EXPECT_EQ(win.Slider1.ToolTipText(), DateText(kT0 + 240));
  EXPECT_EQ(win.Slider2.ToolTipText(), DateText(kT0 + 340));
  // An allowed move changes texts without a message.
  win.Slider1.UserMove(2);
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(win.Text4.Text(), "4");
  EXPECT_EQ(win.Text5.Text(), DateText(kT0 + 120) + "----" + DateText(kT0 + 340));
  for (const RecordedMessage& m : ui.messages) EXPECT_EQ(m.title, "Message");
}

TEST_F(MainWindowTest, SlidersDoNothingWithoutSource) {
  win.Slider1.UserMove(5);
  win.Slider1.SetValue(7);
  win.Slider2.SetValue(2);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(win.Text4.Text(), "");
  EXPECT_EQ(win.Text5.Text(), "");
}

// --- Custom time range ------------------------------------------------------------------

TEST_F(MainWindowTest, ConfirmMapsInstantsToBlocksAndChecksInOrder) {
  // Blocks b = 1..4: [T0 + 120(b-1), T0 + 120(b-1) + 100].
  const std::string startMsg =
      "The Start Time you selected falls outside the time range of the sorce file. Please select a new time!";
  const std::string endMsg =
      "The End Time you selected falls outside the time range of the sorce file. Please select a new time!";
  const std::string orderMsg = "The Start Time should be earlier than the End Time!";
  struct Case {
    const char* what;
    std::int32_t start, end;  // offsets from T0
    std::string message;      // "" = applied
    int first, last;          // sliders afterwards
  } cases[] = {
      {"exact block starts and ends", 120, 340, "", 2, 3},
      {"whole source", 0, 460, "", 1, 4},
      {"inside blocks", 130, 250, "", 2, 3},
      {"start in a gap", 105, 460, "", 1, 4},
      {"end in a gap", 0, 110, "", 1, 2},
      {"start exactly the last block's start", 360, 460, "", 4, 4},
      {"start before the source", -1, 460, startMsg, 1, 4},
      {"start after the last block's start", 361, 460, startMsg, 1, 4},
      {"start bad and end bad: start reported", 9999, 9999, startMsg, 1, 4},
      {"end after the source", 0, 461, endMsg, 1, 4},
      {"end before the first block's end", 0, 99, endMsg, 1, 4},
      {"start equal to end", 200, 200, orderMsg, 1, 4},
      {"start after end", 230, 200, orderMsg, 1, 4},
      {"end one second later", 200, 201, "", 2, 2},
  };
  Load(Source(TimedBlocks(kT0, 4)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    win.Slider1.SetValue(2);
    win.Slider2.SetValue(3);
    SetPanel(win, kT0 + c.start, kT0 + c.end);
    Click(win.Command5);
    if (c.message.empty()) {
      EXPECT_TRUE(ui.messages.empty());
      // The panel's inputs are left as they are.
      EXPECT_EQ(win.UpDownS.Value(), capture::ToCivil(capture::DateTime{kT0 + c.start}).second);
    } else {
      EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
      // Reset: the panel back on the whole source.
      EXPECT_EQ(win.Text8.Text(), "10");
      EXPECT_EQ(win.Text9.Text(), "0");
      EXPECT_EQ(win.Text12.Text(), "7");
      EXPECT_EQ(win.Text13.Text(), "40");
    }
    EXPECT_EQ(win.Slider1.Value(), c.first);
    EXPECT_EQ(win.Slider2.Value(), c.last);
    EXPECT_EQ(win.Text4.Text(), std::to_string((std::abs(c.first - c.last) + 1) * 2));
  }
}

TEST_F(MainWindowTest, ConfirmWithoutSourceChangesNothing) {
  Click(win.CheckCTRS);
  win.UpDownH.SetValue(5);
  Click(win.Command5);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please select the source file first!"});
  EXPECT_EQ(win.Text8.Text(), "5");
}

TEST_F(MainWindowTest, ResetWithAndWithoutSource) {
  win.Calendar1.UserClickDate({2023, 1, 2});
  win.UpDownH.SetValue(7);
  win.UpDown3.SetValue(9);
  Click(win.CheckCTRS);
  Click(win.Command6);
  EXPECT_EQ(win.Calendar1.Value(), (Date{2024, 5, 17}));
  EXPECT_EQ(win.Calendar2.Value(), (Date{2024, 5, 17}));
  EXPECT_EQ(win.mStartDate, "2024-05-17");
  for (forms::UpDown* s : {&win.UpDownH, &win.UpDownM, &win.UpDownS, &win.UpDown1, &win.UpDown2, &win.UpDown3})
    EXPECT_EQ(s->Value(), 0) << s->name();

  // A source from 23:59:50 on one day to the next day.
  std::vector<TestBlock> blocks = {{At(2023, 12, 31, 23, 59, 50), At(2024, 1, 1, 0, 0, 30)},
                                   {At(2024, 1, 1, 0, 1, 0), At(2024, 1, 1, 1, 2, 3)},
                                   {At(2024, 1, 1, 1, 3, 0), At(2024, 1, 1, 13, 14, 15)}};
  Load(Source(blocks));
  win.Slider1.UserMove(2);
  win.Slider2.UserMove(2);
  win.UpDownM.SetValue(33);
  Click(win.Command6);
  EXPECT_EQ(win.Calendar1.Value(), (Date{2023, 12, 31}));
  EXPECT_EQ(win.Calendar2.Value(), (Date{2024, 1, 1}));
  EXPECT_EQ(win.mStartDate, "2023-12-31");
  EXPECT_EQ(win.mEndDate, "2024-01-01");
  EXPECT_EQ(win.Text8.Text(), "23");
  EXPECT_EQ(win.Text9.Text(), "59");
  EXPECT_EQ(win.Text10.Text(), "50");
  EXPECT_EQ(win.Text11.Text(), "13");
  EXPECT_EQ(win.Text12.Text(), "14");
  EXPECT_EQ(win.Text13.Text(), "15");
  EXPECT_EQ(win.Slider1.Value(), 1);
  EXPECT_EQ(win.Slider2.Value(), 3);
  EXPECT_EQ(win.Text4.Text(), "6");
  EXPECT_EQ(win.Text5.Text(), win.Text2.Text());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindowTest, CalendarsKeepTheDayAcrossMonths) {
  win.Calendar1.UserClickDate({2024, 1, 15});
  EXPECT_EQ(win.mStartDate, "2024-01-15");
  win.Calendar1.UserChangeMonth(2024, 3);
  EXPECT_EQ(win.Calendar1.Value(), (Date{2024, 3, 15}));
  EXPECT_EQ(win.mStartDate, "2024-03-15");
  EXPECT_EQ(win.mStartDay, 15);
  win.Calendar1.UserChangeMonth(2025, 3);  // another year
  EXPECT_EQ(win.mStartDate, "2025-03-15");

  // A day the month lacks: its last day.
  win.Calendar2.UserClickDate({2024, 1, 31});
  win.Calendar2.UserChangeMonth(2024, 2);
  EXPECT_EQ(win.Calendar2.Value(), (Date{2024, 2, 29}));
  EXPECT_EQ(win.mEndDate, "2024-02-29");
  EXPECT_EQ(win.mEndDay, 31);
  EXPECT_EQ(win.mStartDate, "2025-03-15");  // the other calendar untouched
}

TEST_F(MainWindowTest, SpinnersStayInTheirRanges) {
  win.UpDownH.SetValue(24);
  win.UpDownM.SetValue(60);
  win.UpDown3.SetValue(-1);
  EXPECT_EQ(win.Text8.Text(), "23");
  EXPECT_EQ(win.Text9.Text(), "59");
  EXPECT_EQ(win.Text13.Text(), "0");
}

// --- Target and save checks ---------------------------------------------------------------

TEST_F(MainWindowTest, TargetDialogAndFreeSpace) {
  Click(win.Command2);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please select the source file first!"});
  EXPECT_TRUE(ui.saveDialogs.empty());

  Load(Source(TimedBlocks(kT0, 4)));
  fs.freeBytes = static_cast<std::uint64_t>(1234.6 * 1048576);
  ChooseTarget(dir.File("out.60D"));
  ASSERT_EQ(ui.saveDialogs.size(), 1u);
  const platform::FileDialogOptions& d = ui.saveDialogs[0];
  EXPECT_EQ(d.title, "Save New File");
  EXPECT_EQ(d.fileName, "");
  EXPECT_EQ(d.initialFolder, dir.path());
  EXPECT_EQ(d.filter, "Wavelet Image Sequences (*.60D)|*.60D");
  EXPECT_TRUE(d.overwritePrompt);
  EXPECT_EQ(win.Text6.Text(), dir.File("out.60D"));
  EXPECT_EQ(win.Text7.Text(), "1235");
  EXPECT_EQ(fs.asked.back(), dir.File("out.60D"));

  // More than 4 GiB free counts in full.
  fs.freeBytes = (std::uint64_t{5} << 32) + 0x80000000u;
  ChooseTarget(dir.File("out.60D"));
  EXPECT_EQ(win.Text7.Text(), "22528");

  // Cancelling drops the previous target.
  ui.messages.clear();
  Click(win.Command2);
  EXPECT_EQ(win.Text6.Text(), "");
  Click(win.Command3);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please select the target file first!"});
}

TEST_F(MainWindowTest, SaveFileChecksInOrder) {
  Click(win.Command3);
  Load(Source(TimedBlocks(kT0, 4)));  // 8 MB selected
  Click(win.Command3);
  fs.freeBytes = 7 * 1048576;
  ChooseTarget(dir.File("out.60D"));
  Click(win.Command3);
  fs.freeBytes = 0;  // a failed query shows 0
  ChooseTarget(dir.File("out.60D"));
  EXPECT_EQ(win.Text7.Text(), "0");
  Click(win.Command3);
  fs.freeBytes = 8 * 1048576;  // exactly enough
  ChooseTarget(dir.File("out.60D"));
  Click(win.cmdClear);
  Click(win.Command3);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Please select the source file first!",
                            "Please select the target file first!",
                            "There is not enough space on the disk for the selected file!",
                            "There is not enough space on the disk for the selected file!",
                            "Please select at least one camera!",
                        }));
  for (const RecordedMessage& m : ui.messages) {
    EXPECT_EQ(m.title, "Message");
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
  }
  EXPECT_TRUE(ui.modalForms.empty());
  EXPECT_FALSE(flags.gSavePending);

  // Equal space passes: the save window opens.
  Click(win.cmdSet);
  Click(win.Command3);
  EXPECT_EQ(ui.modalForms, std::vector<std::string>{"frmSaveFile"});
}

TEST_F(MainWindowTest, SmallerSelectionFitsWhereTheWholeDoesNot) {
  Load(Source(TimedBlocks(kT0, 4)));
  fs.freeBytes = 4 * 1048576;
  ChooseTarget(dir.File("out.60D"));
  win.Slider2.UserMove(2);  // 4 MB
  Click(win.Command3);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.modalForms.size(), 1u);
}

TEST_F(MainWindowTest, SaveOntoTheSourceIsRefused) {
  std::string path = Source(TimedBlocks(kT0, 4));
  Load(path);
  ChooseTarget(path);  // the dialog asks before replacing it; Yes
  Click(win.Command3);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"source.60D already exists.\nDo you want to replace it?",
                                                  "The target file cannot be the source file!"}));
  EXPECT_TRUE(ui.modalForms.empty());
  EXPECT_TRUE(posix.Exists(path));
  Load(path);
  EXPECT_EQ(win.Text1.Text(), path);
}

// The camera filter keeps cameras 1 to 16 only: a subset of a 32-camera
// source that holds any of 17 to 32 is refused rather than saved without
// them; all cameras (whole blocks) or a subset of 1 to 16 go ahead.
TEST_F(MainWindowTest, SubsetWithCamerasAbove16IsRefused) {
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 4, 0x20);
  for (TestBlock& b : blocks) {
    b.mask = 0xFFFF;
    b.maskHigh = 0xFFFF;
  }
  Load(Source(blocks));
  fs.freeBytes = 100 * 1048576;
  ChooseTarget(dir.File("out.60D"));
  struct Case {
    const char* name;
    std::vector<int> slots;  // checked; none means all
    bool opens;
  };
  const Case cases[] = {
      {"only slot 20", {20}, false},
      {"slots 1 and 20", {1, 20}, false},
      {"slots 1 to 16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},
      {"all 32", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    ui.modalForms.clear();
    Click(c.slots.empty() ? win.cmdSet : win.cmdClear);
    for (int slot : c.slots) win.CameraBox(slot).SetValue(1);
    Click(win.Command3);
    if (c.opens) {
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_EQ(ui.modalForms.size(), 1u);
    } else {
      EXPECT_EQ(Messages(), std::vector<std::string>{extract::kHighCamerasMessage});
      EXPECT_TRUE(ui.modalForms.empty());
    }
  }
}

TEST_F(MainWindowTest, SaveToCdChecksAndOpensTheWizard) {
  int wizards = 0;
  win.ShowCdWizard = [&] { ++wizards; };
  win.Command7_Click();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please select the source file first!"});
  Load(Source(TimedBlocks(kT0, 2)));
  Click(win.cmdClear);
  win.Command7_Click();
  EXPECT_EQ(Messages().back(), "Please select at least one camera!");
  EXPECT_EQ(wizards, 0);
  win.CameraBox(2).SetValue(1);
  win.Command7_Click();  // no target needed
  EXPECT_EQ(wizards, 1);
  EXPECT_TRUE(flags.gCameraFilter);
  EXPECT_EQ(flags.gCameraMaskLow, 2u);
  EXPECT_FALSE(flags.gSavePending);
}

}  // namespace
}  // namespace trimora::testing

namespace trimora::testing {
namespace {

using forms::SliderMark;

// Where the checked cameras have footage, along both sliders: strong inside
// the chosen range, pale outside, each piece with its times.
TEST_F(MainWindowTest, SlidersMarkTheFootageOfTheCheckedCameras) {
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 6);
  const std::uint16_t masks[6] = {0x0001, 0x0003, 0x0002, 0x0000, 0x0004, 0x0001};
  for (std::size_t b = 0; b < 6; ++b) blocks[b].mask = masks[b];
  std::vector<forms::Rect> before;
  for (const forms::Control* c : win.Controls()) before.push_back(c->Bounds());
  Load(Source(blocks));
  // Footage from the start of block a to the end of block b (1-based).
  auto tip = [&](int a, int b) {
    return "Footage " + DateText(blocks[static_cast<std::size_t>(a - 1)].start) + " - " +
           DateText(blocks[static_cast<std::size_t>(b - 1)].end);
  };
  auto marks = [&] {
    EXPECT_EQ(win.Slider1.Marks(), win.Slider2.Marks());
    return win.Slider1.Marks();
  };
  EXPECT_EQ(marks(), (std::vector<SliderMark>{{1, 3, true, tip(1, 3)}, {5, 6, true, tip(5, 6)}}));

  Click(win.cmdClear);
  EXPECT_TRUE(marks().empty());
  Click(win.CameraBox(3));
  EXPECT_EQ(marks(), (std::vector<SliderMark>{{5, 5, true, tip(5, 5)}}));
  Click(win.CameraBox(2));
  EXPECT_EQ(marks(), (std::vector<SliderMark>{{2, 3, true, tip(2, 3)}, {5, 5, true, tip(5, 5)}}));
  // The range 3..4: block 2 and block 5 lie outside it.
  win.Slider1.UserMove(3);
  win.Slider2.UserMove(4);
  EXPECT_EQ(marks(), (std::vector<SliderMark>{{2, 2, false, tip(2, 2)}, {3, 3, true, tip(3, 3)},
                                              {5, 5, false, tip(5, 5)}}));
  Click(win.cmdSet);
  EXPECT_EQ(marks(), (std::vector<SliderMark>{{1, 2, false, tip(1, 2)}, {3, 3, true, tip(3, 3)},
                                              {5, 6, false, tip(5, 6)}}));

  // Nothing of the layout moved.
  std::vector<forms::Rect> after;
  for (const forms::Control* c : win.Controls()) after.push_back(c->Bounds());
  EXPECT_EQ(after, before);

  // Choosing again empties the window, marks included; another source has its own.
  ui.openAnswers.push_back(dir.File("nothing.60D"));
  Click(win.Command1);
  EXPECT_TRUE(marks().empty());
  blocks[3].mask = 0x0001;
  Load(Source(blocks, "second.60D"));
  EXPECT_EQ(marks(), (std::vector<SliderMark>{{1, 6, true, tip(1, 6)}}));
}

}  // namespace
}  // namespace trimora::testing

namespace trimora::testing {
namespace {

// Slots 17 to 32 of a 32-camera source mark the blocks of their cameras.
TEST_F(MainWindowTest, SlidersMarkTheHighCamerasOfAThirtyTwoCameraSource) {
  std::vector<TestBlock> blocks = TimedBlocks(kT0, 4, 0x20);
  for (TestBlock& b : blocks) {
    b.mask = 0x0001;
    b.maskHigh = 0;
  }
  blocks[1].maskHigh = 0x0008;  // camera 20
  blocks[2].maskHigh = 0x8000;  // camera 32
  Load(Source(blocks));
  Click(win.cmdClear);
  Click(win.CameraBox(20));
  ASSERT_EQ(win.Slider1.Marks().size(), 1u);
  EXPECT_EQ(win.Slider1.Marks()[0].from, 2);
  EXPECT_EQ(win.Slider1.Marks()[0].to, 2);
  Click(win.CameraBox(32));
  ASSERT_EQ(win.Slider1.Marks().size(), 1u);
  EXPECT_EQ(win.Slider1.Marks()[0].to, 3);
}

}  // namespace
}  // namespace trimora::testing

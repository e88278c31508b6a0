// frmSaveFile opened from the main window: the delayed start, progress,
// completion, cancel at any moment, failures, and its buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/common/working_files.h"
#include "tests/ui/ui_fixture.h"
#include "tools/sample_writer.h"

namespace trimora::testing {
namespace {

using platform::MessageButtons;
using platform::RecordedMessage;
using trimora::ui::frmSaveFile;

class SaveWindowTest : public MainWindowTest {
 protected:
  // A realistic 16-camera source of `blocks` blocks, loaded, with a target.
  void Prepare(int blocks = 4) {
    tools::SampleOptions o;
    o.blocks = blocks;
    o.cameras = 16;
    o.seed = 7;
    sourcePath = dir.File("source.60D");
    summary = tools::WriteSample(sourcePath, o);
    Load(sourcePath);
    ASSERT_TRUE(ui.messages.empty());
    targetPath = dir.File("excerpt.60D");
    ChooseTarget(targetPath);
  }
  // Runs script while the save window is open.
  void Save(std::function<void(frmSaveFile&)> script) {
    ui.modalScripts.push_back([script](forms::Form& f) { script(static_cast<frmSaveFile&>(f)); });
    Click(win.Command3);
  }
  // Folder entries other than the source and the target.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> rest;
    for (const std::string& e : dir.Entries())
      if (e != "source.60D" && e != "excerpt.60D") rest.push_back(e);
    return rest;
  }

  std::string sourcePath, targetPath;
  tools::SampleSummary summary;
};

TEST_F(SaveWindowTest, CopiesWholeBlocksAfterTheDelayAndOffersToOpen) {
  Prepare();
  std::vector<std::string> percents;
  Save([&](frmSaveFile& w) {
    EXPECT_EQ(w.Caption(), "Trimora 4.0");
    EXPECT_TRUE(w.FixedDialog());
    EXPECT_EQ(w.Label2.Text(), "File is being saved ...");
    EXPECT_EQ(w.Label2.GetFont(), (forms::Font{"Times New Roman", 12, true}));
    EXPECT_EQ(w.Label2.ForeColor(), 0x0000FF);
    EXPECT_EQ(w.Label3.GetFont(), (forms::Font{"MS Sans Serif", 8.25, true}));
    EXPECT_EQ(w.Label3.ForeColor(), 0xFF00FF);
    EXPECT_EQ(w.Label3.Alignment(), forms::Align::Center);
    EXPECT_EQ(w.Label3.Text(), "0%");
    EXPECT_EQ(w.ProgressBar1.Value(), 0);
    EXPECT_FALSE(w.cmdOpen.Enabled());
    EXPECT_FALSE(w.cmdOpenFolder.Enabled());
    EXPECT_EQ(w.cmdCancel.Text(), "Cancel");
    EXPECT_TRUE(w.Animation1.Playing());
    EXPECT_EQ(w.Animation1.ClipPath(), dir.File("FILECOPY.avi"));
    EXPECT_TRUE(w.Timer1.Enabled());
    EXPECT_EQ(w.Timer1.Interval(), 388);
    // Centred on the main window.
    EXPECT_EQ(w.Bounds().left + w.Bounds().width / 2, win.Bounds().left + win.Bounds().width / 2);

    ui.Advance(387);
    EXPECT_FALSE(posix.Exists(targetPath));
    EXPECT_TRUE(flags.gSavePending);
    ui.onYield = [&] {
      if (percents.empty() || percents.back() != w.Label3.Text()) percents.push_back(w.Label3.Text());
    };
    ui.Advance(1);
    ui.onYield = nullptr;
    EXPECT_FALSE(w.Timer1.Enabled());
    EXPECT_EQ(w.Label2.Text(), "File saving has been done!");
    EXPECT_EQ(w.Label3.Text(), "100%");
    EXPECT_EQ(w.ProgressBar1.Value(), 100);
    EXPECT_TRUE(w.cmdOpen.Enabled());
    EXPECT_TRUE(w.cmdOpenFolder.Enabled());
    EXPECT_EQ(w.cmdCancel.Text(), "Exit");
    EXPECT_FALSE(w.Animation1.Playing());
    EXPECT_FALSE(w.Busy());
    EXPECT_FALSE(flags.gSaveRunning);
    EXPECT_FALSE(flags.gSavePending);
    ui.Advance(5000);  // one-shot
    Click(w.cmdOpen);
  });
  EXPECT_EQ(percents, (std::vector<std::string>{"24%", "48%", "71%", "95%", "100%"}));
  EXPECT_FALSE(flags.gCameraFilter);
  EXPECT_EQ(ReadAll(targetPath), ReadAll(sourcePath));
  EXPECT_EQ(ui.shellOpens, std::vector<std::string>{targetPath});
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(Leftovers().empty());
}

// A working file that a killed writer left in the target's folder goes with
// the next save there; one whose writer still runs (it holds the writer's
// lock), a link of that naming and a file of another naming stay.
TEST_F(SaveWindowTest, RemovesWhatAKilledWriterLeftButNeverWhatARunningOneWrites) {
  Prepare();
  WriteAll(dir.File("WAV1A2B.tmp"), {'d', 'e', 'a', 'd'});
  WriteAll(dir.File("WAVBEEF.tmp"), {'r', 'u', 'n'});
  const int held = HoldAsWriter(dir.File("WAVBEEF.tmp"));
  ASSERT_GE(held, 0);
  WriteAll(dir.File("WAV-of-another-naming.tmp"), {'x'});
  ASSERT_EQ(::symlink("source.60D", dir.File("WAV0C0C.tmp").c_str()), 0);
  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    EXPECT_EQ(w.Label2.Text(), "File saving has been done!");
  });
  EXPECT_EQ(ReadAll(targetPath), ReadAll(sourcePath));
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"WAV-of-another-naming.tmp", "WAV0C0C.tmp", "WAVBEEF.tmp"}));
  EXPECT_EQ(ReadAll(dir.File("WAVBEEF.tmp")), (std::vector<std::uint8_t>{'r', 'u', 'n'}));
  ::close(held);
}

TEST_F(SaveWindowTest, ClosingBeforeTheTimerTouchesNothing) {
  Prepare();
  WriteAll(targetPath, {1, 2, 3});
  Save([&](frmSaveFile& w) {
    ui.Advance(387);
    Click(w.cmdCancel);
    EXPECT_FALSE(ui.IsShown(w));
    EXPECT_FALSE(flags.gSavePending);
    ui.Advance(10000);
    EXPECT_FALSE(w.Started());
  });
  EXPECT_EQ(ReadAll(targetPath), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(flags.gSaveRunning);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SaveWindowTest, WindowClosedByTheHostBeforeTheTimerTouchesNothing) {
  Prepare();
  Save([&](frmSaveFile&) {});  // the fake closes the window right after loading it
  EXPECT_FALSE(posix.Exists(targetPath));
  EXPECT_FALSE(flags.gSavePending);
  EXPECT_FALSE(flags.gSaveRunning);
}

// A redo cancelled half-way: the older excerpt stays byte for byte.
TEST_F(SaveWindowTest, CancelDuringTheCopyLeavesTheOlderTargetAsItWas) {
  Prepare(6);
  WriteAll(targetPath, {9});  // an old file under the target's name
  std::string shownAtCancel;
  Save([&](frmSaveFile& w) {
    ui.onYield = [&] {
      if (shownAtCancel.empty() && w.Label3.Text() == "32%") {  // after block 2 of 6
        shownAtCancel = w.Label3.Text();
        Click(w.cmdCancel);
        EXPECT_FALSE(flags.gSaveRunning);
      }
    };
    ui.Advance(388);
    ui.onYield = nullptr;
    EXPECT_FALSE(ui.IsShown(w));
    // The engine left the closed window as it was.
    EXPECT_EQ(w.Label3.Text(), "32%");
    EXPECT_EQ(w.Label2.Text(), "File is being saved ...");
    EXPECT_FALSE(w.cmdOpen.Enabled());
    EXPECT_EQ(w.Result().outcome, extract::SaveOutcome::Cancelled);
  });
  EXPECT_EQ(shownAtCancel, "32%");
  EXPECT_EQ(ReadAll(targetPath), (std::vector<std::uint8_t>{9}));
  EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
  EXPECT_TRUE(ui.messages.empty());
  // The main window is usable again.
  win.Slider1.UserMove(2);
  EXPECT_EQ(win.Text4.Text(), "10");
}

TEST_F(SaveWindowTest, CancelDuringAFilteredSaveLeavesNoTarget) {
  Prepare(4);
  win.CameraBox(2).SetValue(0);
  bool clicked = false;
  Save([&](frmSaveFile& w) {
    ui.onYield = [&] {
      if (!clicked && w.Label3.Text() == "24%") {  // block 1 of 4 at 97%
        clicked = true;
        Click(w.cmdCancel);
      }
    };
    ui.Advance(388);
    ui.onYield = nullptr;
  });
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(flags.gCameraFilter);
  EXPECT_FALSE(posix.Exists(targetPath));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SaveWindowTest, FilteredSaveKeepsOnlyTheCheckedCameras) {
  Prepare(4);
  ASSERT_TRUE(win.CameraBox(2).Enabled());
  win.CameraBox(2).UserClick();  // uncheck camera 2
  std::vector<std::string> percents;
  Save([&](frmSaveFile& w) {
    ui.onYield = [&] {
      if (percents.empty() || percents.back() != w.Label3.Text()) percents.push_back(w.Label3.Text());
    };
    ui.Advance(388);
    ui.onYield = nullptr;
    EXPECT_EQ(w.Label2.Text(), "File saving has been done!");
    EXPECT_TRUE(w.cmdOpen.Enabled());
    Click(w.cmdCancel);  // "Exit"
  });
  EXPECT_TRUE(flags.gCameraFilter);
  EXPECT_EQ(flags.gCameraMaskLow & 0x2u, 0u);
  EXPECT_EQ(percents.back(), "100%");
  EXPECT_EQ(percents.front(), "24%");  // 1 / 4 x 97
  capture::mdlFileProcessing out(fs);
  ASSERT_EQ(out.ScanSourceFile(targetPath), 1);  // whole blocks of a valid kind (may be only one)
  out.CheckCameraAvailability(targetPath, 1, out.gBlockCount);
  EXPECT_EQ(out.AvailableCameras() & 0x2u, 0u);
  EXPECT_NE(out.AvailableCameras() & 0x1u, 0u);
  EXPECT_TRUE(ui.shellOpens.empty());
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SaveWindowTest, FailedSaveIsNeverReportedDone) {
  Prepare(4);
  faulty.write_limit = capture::BlockSize;  // the disk fills during block 2
  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    EXPECT_NE(w.Label2.Text(), "File saving has been done!");
    EXPECT_EQ(w.Label2.Text(), "File saving has failed!");
    EXPECT_FALSE(w.cmdOpen.Enabled());
    EXPECT_FALSE(w.cmdOpenFolder.Enabled());
    EXPECT_EQ(w.cmdCancel.Text(), "Exit");
    EXPECT_FALSE(w.Animation1.Playing());
    EXPECT_FALSE(w.Busy());
    EXPECT_NE(w.Label3.Text(), "100%");
    EXPECT_EQ(w.Result().outcome, extract::SaveOutcome::Failed);
  });
  EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{{"Trimora", "Error writing file ...", MessageButtons::Ok}}));
  EXPECT_FALSE(posix.Exists(targetPath));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(flags.gSaveRunning);
}

// A source cut short after it was loaded: the blocks it lost are left out,
// each with its message, and the window never says "done".
TEST_F(SaveWindowTest, BlocksLeftOutAreNeverReportedDone) {
  Prepare(4);
  ASSERT_EQ(truncate(sourcePath.c_str(), 3 * std::int64_t{capture::BlockSize} - 10), 0);
  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    EXPECT_EQ(w.Label2.Text(), "File saved, but incomplete!");
    EXPECT_TRUE(w.cmdOpen.Enabled());
    EXPECT_EQ(w.cmdCancel.Text(), "Exit");
    EXPECT_EQ(w.Label3.Text(), "100%");
    EXPECT_EQ(w.Result().outcome, extract::SaveOutcome::Incomplete);
  });
  const RecordedMessage reading{"Trimora", "Error reading file ...", MessageButtons::Ok};
  EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{reading, reading}));
  EXPECT_EQ(ReadAll(targetPath).size(), 2 * std::size_t{capture::BlockSize});
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SaveWindowTest, EverySaveStartsFromAFreshWindow) {
  Prepare(2);
  auto script = [&](frmSaveFile& w) {
    EXPECT_EQ(w.Label3.Text(), "0%");
    EXPECT_EQ(w.ProgressBar1.Value(), 0);
    EXPECT_FALSE(w.cmdOpen.Enabled());
    EXPECT_FALSE(w.cmdOpenFolder.Enabled());
    EXPECT_EQ(w.cmdCancel.Text(), "Cancel");
    EXPECT_EQ(w.Label2.Text(), "File is being saved ...");
    ui.Advance(388);
    EXPECT_EQ(w.Label3.Text(), "100%");
    Click(w.cmdCancel);
  };
  Save(script);
  Save(script);  // the same target again, no new dialog
  EXPECT_EQ(ui.modalForms.size(), 2u);
  EXPECT_EQ(ui.saveDialogs.size(), 1u);
  EXPECT_EQ(ReadAll(targetPath), ReadAll(sourcePath));
}

TEST_F(SaveWindowTest, OpenFolderBrowsesTheTargetsFolder) {
  Prepare(2);
  ui.openAnswers.push_back(dir.File("picked.60D"));
  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    Click(w.cmdOpenFolder);
    EXPECT_FALSE(ui.IsShown(w));
  });
  ASSERT_EQ(ui.openDialogs.size(), 2u);  // the source's, then this one
  const platform::FileDialogOptions& d = ui.openDialogs[1];
  EXPECT_EQ(d.title, "Trimora");
  EXPECT_EQ(d.fileName, "");
  EXPECT_EQ(d.initialFolder, dir.path() + "/");
  EXPECT_EQ(ui.shellOpens, std::vector<std::string>{dir.File("picked.60D")});

  // Cancel in the dialog: the window closes, nothing is opened.
  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    Click(w.cmdOpenFolder);
    EXPECT_FALSE(ui.IsShown(w));
  });
  EXPECT_EQ(ui.shellOpens.size(), 1u);
  EXPECT_TRUE(ui.messages.empty());
}

// No program to open the new file with: both buttons say so in a message of
// their own, then close the window as usual.
TEST_F(SaveWindowTest, OpenAndOpenFolderSayWhenNoProgramCouldBeStarted) {
  Prepare(2);
  ui.shellOpenResult = false;
  struct Case {
    const char* button;
    std::string opened;
  } cases[] = {{"cmdOpen", targetPath}, {"cmdOpenFolder", dir.File("picked.60D")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ui.messages.clear();
    ui.shellOpens.clear();
    ui.openAnswers.push_back(dir.File("picked.60D"));  // the folder's dialog (unused by Open)
    Save([&](frmSaveFile& w) {
      ui.Advance(388);
      ASSERT_EQ(w.Label2.Text(), "File saving has been done!");
      ASSERT_TRUE(ui.messages.empty());
      Click(*w.Find(c.button));
      EXPECT_FALSE(ui.IsShown(w));
    });
    ui.openAnswers.clear();
    EXPECT_EQ(ui.shellOpens, std::vector<std::string>{c.opened});
    EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{
                               {"Trimora", "No program could be started to open the file.", MessageButtons::Ok}}));
  }
  // A program that starts is no news.
  ui.shellOpenResult = true;
  ui.messages.clear();
  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    Click(w.cmdOpen);
  });
  EXPECT_TRUE(ui.messages.empty());
}

// Confirm on a source whose block times are not in increasing order can leave
// Slider1 after Slider2; the availability check and the save then take the
// blocks between them in order, rather than an empty range that would only
// remove the old target.
TEST_F(SaveWindowTest, ReversedSliderRangeIsTakenInOrder) {
  const std::int32_t t0 = At(2024, 5, 17, 10, 0, 0);
  std::vector<TestBlock> blocks = {{t0 + 1000, t0 + 1100}, {t0, t0 + 100}, {t0 + 2000, t0 + 2100}};
  blocks[0].mask = 0x0001;
  blocks[1].mask = 0x0002;
  blocks[2].mask = 0x0004;
  sourcePath = Source(blocks);
  Load(sourcePath);
  targetPath = dir.File("excerpt.60D");
  ChooseTarget(targetPath);
  WriteAll(targetPath, {7});  // an old file under the target's name
  SetPanel(win, t0 + 1050, t0 + 1100);
  Click(win.Command5);
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
  ASSERT_EQ(win.Slider1.Value(), 2);
  ASSERT_EQ(win.Slider2.Value(), 1);
  EXPECT_EQ(win.Text4.Text(), "4");

  Click(win.Command8);
  for (int slot = 1; slot <= 16; ++slot) EXPECT_EQ(win.CameraBox(slot).Enabled(), slot <= 2) << slot;

  Save([&](frmSaveFile& w) {
    ui.Advance(388);
    EXPECT_EQ(w.Label2.Text(), "File saving has been done!");
  });
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(flags.gCameraFilter);
  std::vector<std::uint8_t> whole = ReadAll(sourcePath);
  whole.resize(2 * capture::BlockSize);
  EXPECT_EQ(ReadAll(targetPath), whole);
  EXPECT_TRUE(Leftovers().empty());
}

// --- The window alone ----------------------------------------------------------------------

TEST(SaveWindow, LastFilePart) {
  struct Case {
    const char* path;
    const char* last;
  } cases[] = {{"/data/out/clip.60D", "clip.60D"}, {"clip.60D", "clip.60D"}, {"/data/out/", ""}, {"", ""},
               {"/clip.60D", "clip.60D"}};
  for (const Case& c : cases) EXPECT_EQ(frmSaveFile::LastFilePart(c.path), c.last) << c.path;
}

TEST(SaveWindow, NoPendingSaveNeverStartsAndOpenFolderWithoutFolderUsesTheDefault) {
  platform::PosixFileSystem posix;
  capture::mdlFileProcessing source(posix);
  extract::SaveFlags flags;
  platform::FakeUi ui;
  exports::ExportPlan plan;
  plan.job = {"/nowhere/source.60D", "  out.60D", 1, 1, {}, extract::ReadMode::PerImage};
  frmSaveFile w(ui, source, flags, "/nowhere/FILECOPY.avi", plan);
  ui.openAnswers.push_back(std::nullopt);
  ui.modalScripts.push_back([&](forms::Form&) {
    EXPECT_FALSE(w.Timer1.Enabled());
    ui.Advance(10000);
    EXPECT_FALSE(w.Started());
    w.cmdOpenFolder_Click();
  });
  ui.ShowModal(w, nullptr);
  ASSERT_EQ(ui.openDialogs.size(), 1u);
  EXPECT_EQ(ui.openDialogs[0].initialFolder, "");
  EXPECT_TRUE(ui.shellOpens.empty());
  EXPECT_FALSE(w.IsOpen());
}

}  // namespace
}  // namespace trimora::testing

// The rules the main window and the command line share: Confirm's time range,
// the camera evaluation and the excerpt plan's checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extract/camera_selection.h"
#include "extract/excerpt.h"
#include "extract/time_range.h"
#include "platform/posix/posix_files.h"
#include "tests/common/temp_dir.h"

namespace trimora::extract {
namespace {

using capture::DateTime;

// Three blocks: [100, 200], [200, 300], [310, 400] seconds after a day's start.
class ConfirmTest : public ::testing::Test {
 protected:
  ConfirmTest() {
    const std::int64_t day = 60 * 86400;  // 1960-03-01
    const std::int64_t starts[] = {100, 200, 310}, ends[] = {200, 300, 400};
    src_.gBlockCount = 3;
    src_.gBlockStartTimes.assign(4, DateTime{});
    src_.gBlockEndTimes.assign(4, DateTime{});
    for (int b = 1; b <= 3; ++b) {
      src_.gBlockStartTimes[b] = DateTime{day + starts[b - 1]};
      src_.gBlockEndTimes[b] = DateTime{day + ends[b - 1]};
    }
  }
  // An instant at second s of the blocks' day.
  static PanelInstant At(std::int64_t s) { return ToPanelInstant(DateTime{60 * 86400 + s}); }
  ConfirmResult Confirm(std::int64_t start, std::int64_t end) {
    return ConfirmTimeRange(src_, true, At(start), At(end), 1, 3);
  }
  platform::PosixFileSystem fs_;
  capture::mdlFileProcessing src_{fs_};
};

TEST_F(ConfirmTest, TurnsInstantsIntoBlocksOrRejectsThemInOrder) {
  struct Case {
    std::int64_t start, end;
    const char* message;  // nullptr: applied
    std::int32_t first, last;
  };
  const Case cases[] = {
      {100, 400, nullptr, 1, 3},               // the whole source
      {200, 300, nullptr, 2, 2},               // a start equal to a block's start, an end equal to its end
      {150, 250, nullptr, 1, 2},
      {305, 305 + 1, nullptr, 2, 3},           // start in the gap: the block that began before it
      {310, 400, nullptr, 3, 3},
      {99, 400, kStartOutsideMessage, 0, 0},
      {311, 400, kStartOutsideMessage, 0, 0},  // after the start of the last block
      {100, 199, kEndOutsideMessage, 0, 0},
      {100, 401, kEndOutsideMessage, 0, 0},
      {250, 250, kStartNotBeforeEndMessage, 0, 0},
      {300, 250, kStartNotBeforeEndMessage, 0, 0},
      {249, 250, nullptr, 2, 2},               // one second later passes
      {99, 401, kStartOutsideMessage, 0, 0},   // the start is checked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    ConfirmResult r = Confirm(c.start, c.end);
    EXPECT_EQ(r.applied, c.message == nullptr);
    if (c.message) {
      EXPECT_EQ(r.message, c.message);
      EXPECT_TRUE(r.reset);
    } else {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

TEST_F(ConfirmTest, NoSourceAndDatesBefore1960) {
  ConfirmResult r = ConfirmTimeRange(src_, false, At(100), At(400), 1, 3);
  EXPECT_FALSE(r.applied);
  EXPECT_FALSE(r.reset);
  EXPECT_EQ(r.message, kSelectSourceFirstMessage);
  // A calendar date before 1960 counts as second 0, then the time is added.
  PanelInstant p{DateTime{-5 * 86400 + 30}, 1, 2, 3};
  EXPECT_EQ(PanelSeconds(p), 3723);
  EXPECT_EQ(PanelSeconds(PanelInstant{DateTime{86400 + 999}, 0, 0, 5}), 86405);  // the date's time is ignored
  PanelInstant split = ToPanelInstant(DateTime{2 * 86400 + 3723});
  EXPECT_EQ(split.hour, 1);
  EXPECT_EQ(split.minute, 2);
  EXPECT_EQ(split.second, 3);
}

TEST(CameraSelectionTest, VerdictAndMasks) {
  struct Case {
    const char* name;
    std::uint32_t enabled, checked;
    int slots;
    int verdict;
    std::uint32_t low, high;
  };
  const Case cases[] = {
      {"all16", 0xFFFF, 0xFFFF, 16, kAllCameras, 0xFFFF, 0},
      {"boxes1and3", 0xFFFF, 0x0005, 16, kSomeCameras, 5, 0},
      {"fourPresentAllChecked", 0x000F, 0x000F, 16, kAllCameras, 0x000F, 0},
      {"checkedButAbsent", 0x00FF, 0x0100, 16, kNoCamera, 0, 0},
      {"sixteenIgnoresHighSlots", 0xFFFFFFFF, 0xFFFF0000, 16, kNoCamera, 0, 0},
      {"slot20Of32", 0xFFFFFFFF, 1u << 19, 32, kSomeCameras, 0, 8},
      {"all32", 0xFFFFFFFF, 0xFFFFFFFF, 32, kAllCameras, 0xFFFF, 0xFFFF},
      {"nonePresent", 0, 0xFFFF, 16, kNoCamera, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveFlags flags;
    flags.gCameraMaskLow = 0xDEAD;
    EXPECT_EQ(EvaluateCameraSelection(c.enabled, c.checked, c.slots, flags), c.verdict);
    EXPECT_EQ(flags.gCameraMaskLow, c.low);
    EXPECT_EQ(flags.gCameraMaskHigh, c.high);
  }
}


// Each check of the plan in its place in the order: a request that fails
// several checks gets the message of the first.
TEST(ExcerptPlanTest, ChecksInOrderWithTheirMessages) {
  testing::TempDir dir;
  platform::PosixFileSystem fs;
  const std::string source = dir.File("s.60D"), folder = dir.File("sub"), fifo = dir.File("f.60D");
  const std::string old = dir.File("old.60D"), link = dir.File("link.60D");
  testing::WriteAll(source, {1});
  testing::WriteAll(old, {2});
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(old.c_str(), link.c_str()), 0);
  auto base = [&] {
    ExcerptRequest r;
    r.source = source;
    r.target = dir.File("new.60D");
    r.present = r.checked = 0x0007;
    r.sizeMB = 4;
    r.freeMB = 4;  // exactly enough
    return r;
  };
  struct Case {
    const char* name;
    std::function<void(ExcerptRequest&)> change;
    Refusal refusal;
  };
  const Case cases[] = {
      {"accepted", [](ExcerptRequest&) {}, Refusal::None},
      {"no source before anything", [](ExcerptRequest& r) { r.source.clear(); r.target.clear(); r.checked = 0; }, Refusal::NoSource},
      {"no target", [](ExcerptRequest& r) { r.target.clear(); r.sizeMB = 99; }, Refusal::NoTarget},
      {"target is the source", [&](ExcerptRequest& r) { r.target = source; r.replace = true; }, Refusal::TargetIsSource},
      {"no such folder", [&](ExcerptRequest& r) { r.target = dir.File("none/x.60D"); }, Refusal::TargetFolderMissing},
      {"a folder", [&](ExcerptRequest& r) { r.target = folder; r.replace = true; }, Refusal::TargetNotRegular},
      {"a FIFO", [&](ExcerptRequest& r) { r.target = fifo; r.replace = true; }, Refusal::TargetNotRegular},
      {"a link, never followed", [&](ExcerptRequest& r) { r.target = link; r.replace = true; }, Refusal::TargetNotRegular},
      {"exists", [&](ExcerptRequest& r) { r.target = old; r.sizeMB = 99; }, Refusal::TargetExists},
      {"exists, may be replaced", [&](ExcerptRequest& r) { r.target = old; r.replace = true; }, Refusal::None},
      {"one MB short", [](ExcerptRequest& r) { r.freeMB = 3; r.checked = 0; }, Refusal::NotEnoughSpace},
      {"no camera", [](ExcerptRequest& r) { r.checked = 0x0008; }, Refusal::NoCamera},
      {"a subset with camera 17", [](ExcerptRequest& r) { r.cameraSlots = 32; r.present = r.checked = 0x10001; r.present |= 2; }, Refusal::HighCameras},
      {"the wizard checks no target", [](ExcerptRequest& r) { r.target.clear(); r.freeMB = 0; r.checkTarget = false; }, Refusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExcerptRequest r = base();
    c.change(r);
    ExcerptPlan plan = PlanExcerpt(fs, r);
    EXPECT_EQ(plan.refusal, c.refusal);
    EXPECT_EQ(plan.message.empty(), c.refusal == Refusal::None);
  }
  // The messages the windows show.
  ExcerptRequest r = base();
  r.target.clear();
  EXPECT_EQ(PlanExcerpt(fs, r).message, "Please select the target file first!");
  r = base();
  r.freeMB = 3;
  EXPECT_EQ(PlanExcerpt(fs, r).message, "There is not enough space on the disk for the selected file!");
  r = base();
  r.target = old;
  EXPECT_EQ(PlanExcerpt(fs, r).message, "File '" + old + "' already exists.");
  // Nothing was touched.
  EXPECT_EQ(testing::ReadAll(old), (std::vector<std::uint8_t>{2}));
}

// A subset goes through the camera filter with its masks; all present
// cameras copy whole blocks.
TEST(ExcerptPlanTest, ChoosesTheEngineAndTheCamerasKept) {
  testing::TempDir dir;
  platform::PosixFileSystem fs;
  testing::WriteAll(dir.File("s.60D"), {1});
  ExcerptRequest r;
  r.source = dir.File("s.60D");
  r.target = dir.File("o.60D");
  r.present = 0x0035;
  r.checked = 0xFFFF;
  ExcerptPlan all = PlanExcerpt(fs, r);
  EXPECT_FALSE(all.cameraFilter);
  EXPECT_EQ(all.keptCameras, 0x0035u);
  r.checked = 0x0011;
  ExcerptPlan some = PlanExcerpt(fs, r);
  EXPECT_TRUE(some.cameraFilter);
  EXPECT_EQ(some.cameraMaskLow, 0x0011u);
  EXPECT_EQ(some.keptCameras, 0x0011u);
  EXPECT_EQ(ExcerptSizeMB(3, 1), 6);
}

}  // namespace
}  // namespace trimora::extract

// The rules the main window and the command line share: Confirm's time range
// and the camera evaluation.
#include <gtest/gtest.h>

#include "extract/camera_selection.h"
#include "extract/time_range.h"
#include "platform/posix/posix_files.h"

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

}  // namespace
}  // namespace trimora::extract

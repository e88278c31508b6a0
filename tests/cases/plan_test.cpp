// The plan of a case over a recorder's folder: which files an item's range
// touches, the blocks of each by the Confirm rule, the engine and cameras
// by the rules of Save File, the names, and the gaps and overlaps said.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cases/plan.h"
#include "extract/time_range.h"
#include "platform/posix/posix_files.h"
#include "tests/cases/case_fixture.h"

namespace trimora::cases {
namespace {

using testing::Item;
using testing::Plus;
using testing::TempDir;

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("rec"));
    a_ = testing::WriteCapture(dir_.File("rec/a.60D"), testing::kCaseDay, 6, 1);
    // b follows a as the recorder rotates its file; c comes after a gap.
    b_ = testing::WriteCapture(dir_.File("rec/b.60D"), static_cast<std::int32_t>(a_.End().seconds + 1), 6, 2);
    c_ = testing::WriteCapture(dir_.File("rec/c.60D"), static_cast<std::int32_t>(b_.End().seconds + 600), 5, 3);
  }
  CasePlan Plan(std::vector<CaseItem> items) {
    Case c;
    c.custody.reference = "R";
    c.items = std::move(items);
    return PlanCase(fs_, c);
  }
  std::size_t FileOf(const CasePlan& plan, const std::string& path) {
    for (std::size_t i = 0; i < plan.sources.files.size(); ++i)
      if (plan.sources.files[i].path == path) return i;
    ADD_FAILURE() << path;
    return 0;
  }

  TempDir dir_;
  platform::PosixFileSystem fs_;
  testing::WrittenCapture a_, b_, c_;
};

TEST_F(PlanTest, ARangeAcrossTwoFilesGivesOneExcerptOfEachByTheConfirmRule) {
  const capture::DateTime from = Plus(a_.BlockStart(3), 1), to = Plus(b_.BlockStart(2), 1);
  const CasePlan plan = Plan({Item({dir_.File("rec")}, from, to)});
  ASSERT_TRUE(plan.Problems().empty());
  EXPECT_EQ(plan.sources.files.size(), 3u);
  const ItemPlan& item = plan.items[0];
  ASSERT_EQ(item.excerpts.size(), 2u);
  const PlannedExcerpt &first = item.excerpts[0], &second = item.excerpts[1];
  EXPECT_EQ(plan.sources.files[first.file].path, a_.path);
  EXPECT_EQ(plan.sources.files[second.file].path, b_.path);
  // Each file's own part of the range, turned into blocks as Confirm turns it.
  capture::mdlFileProcessing a(fs_), b(fs_);
  ASSERT_TRUE(capture::CheckSourceFile(a, a_.path));
  ASSERT_TRUE(capture::CheckSourceFile(b, b_.path));
  const auto confirmA = extract::ConfirmTimeRange(a, true, extract::ToPanelInstant(from),
                                                  extract::ToPanelInstant(a_.End()), 1, 6);
  const auto confirmB = extract::ConfirmTimeRange(b, true, extract::ToPanelInstant(b_.Start()),
                                                  extract::ToPanelInstant(to), 1, 6);
  ASSERT_TRUE(confirmA.applied && confirmB.applied);
  EXPECT_EQ(std::pair(first.first, first.last), std::pair(confirmA.first, confirmA.last));
  EXPECT_EQ(std::pair(second.first, second.last), std::pair(confirmB.first, confirmB.last));
  EXPECT_EQ(std::pair(first.first, first.last), std::pair(3, 6));
  EXPECT_EQ(std::pair(second.first, second.last), std::pair(1, 2));
  // Every camera present: whole blocks.
  EXPECT_FALSE(first.plan.cameraFilter);
  EXPECT_EQ(first.plan.keptCameras, 0xFFu);
  EXPECT_TRUE(item.gaps.empty());
  EXPECT_TRUE(item.overlaps.empty());
  // Names from the block times, which sort in time order.
  EXPECT_EQ(first.name, NameTimeText(a_.BlockStart(3)) + "_" + NameTimeText(a_.End()) + "_item01.60D");
  EXPECT_LT(first.name, second.name);
  EXPECT_EQ(first.bytes, 4 * capture::BlockSize);
  EXPECT_EQ(plan.Bytes(), 6 * capture::BlockSize);
}

TEST_F(PlanTest, GapsAreSaidWhereNoFileHoldsTheTime) {
  const capture::DateTime from = Plus(a_.Start(), -300), to = Plus(c_.End(), 300);
  const CasePlan plan = Plan({Item({dir_.File("rec")}, from, to)});
  ASSERT_TRUE(plan.Problems().empty());
  const ItemPlan& item = plan.items[0];
  EXPECT_EQ(item.excerpts.size(), 3u);
  ASSERT_EQ(item.gaps.size(), 3u);
  EXPECT_EQ(item.gaps[0].from, from);
  EXPECT_EQ(item.gaps[0].to, Plus(a_.Start(), -1));
  EXPECT_EQ(item.gaps[1].from, Plus(b_.End(), 1));
  EXPECT_EQ(item.gaps[1].to, Plus(c_.Start(), -1));
  EXPECT_EQ(item.gaps[2].from, Plus(c_.End(), 1));
  EXPECT_EQ(item.gaps[2].to, to);
  // a's end and b's start are a second apart: no gap there, no overlap.
  EXPECT_TRUE(item.overlaps.empty());
}

TEST_F(PlanTest, OverlapsAreSaidAndBothFilesCut) {
  const auto d = testing::WriteCapture(dir_.File("rec/d.60D"), static_cast<std::int32_t>(a_.BlockStart(4).seconds), 4, 9);
  const CasePlan plan = Plan({Item({dir_.File("rec")}, a_.Start(), b_.End())});
  ASSERT_TRUE(plan.Problems().empty());
  const ItemPlan& item = plan.items[0];
  EXPECT_EQ(item.excerpts.size(), 3u);
  ASSERT_GE(item.overlaps.size(), 1u);
  const Overlap& o = item.overlaps[0];
  EXPECT_EQ(plan.sources.files[o.a].path, a_.path);
  EXPECT_EQ(plan.sources.files[o.b].path, d.path);
  EXPECT_EQ(o.from, d.Start());
  EXPECT_EQ(o.to, a_.End());
}

TEST_F(PlanTest, AFileIsScannedOnceWhateverNamesLeadToIt) {
  ASSERT_EQ(::link(a_.path.c_str(), dir_.File("a-again.60D").c_str()), 0);
  const CasePlan plan = Plan({Item({dir_.File("rec"), a_.path, dir_.File("a-again.60D")}),
                              Item({dir_.File("rec/") + "../rec/a.60D"}, {}, {}, 0b1u)});
  ASSERT_TRUE(plan.Problems().empty()) << plan.Problems()[0];
  EXPECT_EQ(plan.sources.files.size(), 3u);
  EXPECT_EQ(plan.items[0].excerpts.size(), 3u);  // a once, b, c
  ASSERT_EQ(plan.items[1].excerpts.size(), 1u);
  EXPECT_EQ(plan.items[1].excerpts[0].file, FileOf(plan, a_.path));
}

TEST_F(PlanTest, ACameraSubsetIsTheCameraFilterOfThePresentOnes) {
  const CasePlan plan = Plan({Item({b_.path}, {}, {}, 0b101u | 1u << 20)});  // 1, 3 and 21 (not recorded)
  ASSERT_TRUE(plan.Problems().empty());
  ASSERT_EQ(plan.items[0].excerpts.size(), 1u);
  const PlannedExcerpt& e = plan.items[0].excerpts[0];
  EXPECT_TRUE(e.plan.cameraFilter);
  EXPECT_EQ(e.plan.keptCameras, 0b101u);
  // No range: the whole file.
  EXPECT_EQ(std::pair(e.first, e.last), std::pair(1, 6));
  EXPECT_EQ(plan.items[0].from, b_.Start());
  EXPECT_EQ(plan.items[0].to, b_.End());
}

TEST_F(PlanTest, NamesNeverCollide) {
  // The same file under another inode: same times, same item.
  std::filesystem::create_directory(dir_.File("copy"));
  std::filesystem::copy_file(a_.path, dir_.File("copy/A.60D"));
  const CasePlan plan = Plan({Item({a_.path, dir_.File("copy")}), Item({a_.path})});
  ASSERT_TRUE(plan.Problems().empty());
  ASSERT_EQ(plan.items[0].excerpts.size(), 2u);
  const std::string stem = NameTimeText(a_.Start()) + "_" + NameTimeText(a_.End());
  EXPECT_EQ(plan.items[0].excerpts[0].name, stem + "_item01.60D");
  EXPECT_EQ(plan.items[0].excerpts[1].name, stem + "_item01_2.60D");
  EXPECT_EQ(plan.items[1].excerpts[0].name, stem + "_item02.60D");
  EXPECT_EQ(plan.items[0].overlaps.size(), 1u);
}

TEST_F(PlanTest, WhatCannotBeCutIsAProblemNamingItsItem) {
  testing::WriteAll(dir_.File("rec/broken.60D"), std::vector<std::uint8_t>(1000, 7));
  const CasePlan plan = Plan({Item({dir_.File("rec")}), Item({dir_.File("nothing-here")}),
                              Item({dir_.File("rec")}, Plus(c_.End(), 100), Plus(c_.End(), 200)),
                              Item({dir_.File("rec/broken.60D")})});
  const std::vector<std::string> problems = plan.Problems();
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_NE(problems[0].find("nothing-here'"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("No such file or directory"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("broken.60D': This file is not a valid source file!"), std::string::npos) << problems[1];
  EXPECT_EQ(problems[2].rfind("item 2: ", 0), 0u) << problems[2];
  EXPECT_NE(problems[3].find("item 3: no capture file holds any of"), std::string::npos) << problems[3];
  EXPECT_EQ(problems[4].rfind("item 4: ", 0), 0u) << problems[4];
  // The broken file in the folder is said, and the good ones still cut.
  ASSERT_EQ(plan.sources.notes.size(), 1u);
  EXPECT_NE(plan.sources.notes[0].find("broken.60D' was not read"), std::string::npos);
  EXPECT_EQ(plan.items[0].excerpts.size(), 3u);
}

}  // namespace
}  // namespace trimora::cases

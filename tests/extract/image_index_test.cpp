// IndexBlockImages: the tables of every layout against what the sample
// writer put into the directories, and directories that cannot be used.
#include <gtest/gtest.h>

#include <cstdio>

#include "extract/engines.h"
#include "platform/posix/posix_files.h"
#include "tests/extract/extract_fixture.h"

namespace trimora::extract {
namespace {

using capture::BlockSize;
using capture::DirectoryLayout;
using testing::TempDir;

struct Case {
  const char* name;
  bool is20D;
  DirectoryLayout layout;
  std::uint8_t type;
};

const Case kCases[] = {
    {"FourByte60D", false, DirectoryLayout::FourByte, 0x30},
    {"FourByte20D", true, DirectoryLayout::FourByte, 0x60},
    {"SixByte", false, DirectoryLayout::SixByte, 0x20},
    {"Titled00", false, DirectoryLayout::Titled, 0x00},
    {"Titled10", false, DirectoryLayout::Titled, 0x10},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class IndexOfEveryLayout : public ::testing::TestWithParam<Case> {};

TEST_P(IndexOfEveryLayout, TablesHoldEveryEntryOfTheRange) {
  const Case& c = GetParam();
  TempDir dir;
  tools::SampleOptions o = testing::SampleOf(c.is20D, c.layout, c.type, 4, 30);
  o.pal = true;
  testing::LoadedSample s = testing::MakeSample(dir, c.is20D ? "s.20D" : "s.60D", o);
  platform::PosixFileSystem fs;
  capture::mdlFileProcessing src(fs);
  ASSERT_TRUE(capture::CheckSourceFile(src, s.path));
  ImageTables t;
  IndexBlockImages(src, t, s.path, 2, 4);
  EXPECT_EQ(t.layout, c.layout);
  ASSERT_EQ(t.blocks, 3);
  EXPECT_FALSE(t.gVideoNotPAL);
  EXPECT_FALSE(src.gSourceHandle);  // closed again
  std::vector<std::int32_t> seen(5, 0);
  for (const auto& im : s.summary.images) {
    if (im.block < 2) continue;
    const std::int32_t b = im.block - 1, i = ++seen[static_cast<std::size_t>(b)];
    ASSERT_LE(i, t.gImageCount[b]);
    EXPECT_EQ(t.gImageSector[b][i], im.sector);
    EXPECT_EQ(t.gImageCamera[b][i], im.camera);
    EXPECT_EQ(t.gImageFlags[b][i], im.flags);
    EXPECT_EQ(t.gImageTextSectors[b][i], im.textSectors);
    EXPECT_EQ(t.gImageAudioSectors[b][i], c.layout == DirectoryLayout::FourByte ? im.audioSectors : 0);
    if (c.layout != DirectoryLayout::FourByte) {
      EXPECT_EQ(t.gImageTimeOffset[b][i], im.seconds - s.summary.blockStart[static_cast<std::size_t>(im.block)]);
    }
    if (c.layout == DirectoryLayout::Titled) {
      EXPECT_EQ(t.gImageTitles[b][im.camera + 1], im.title);
    }
    ImageSpan span;
    EXPECT_TRUE(GetImageSpan(t, c.is20D, b, i, span));
    EXPECT_EQ(span.begin, im.imageOffset - std::int64_t{im.block - 1} * BlockSize);
  }
  for (std::int32_t b = 1; b <= 3; ++b) {
    EXPECT_EQ(t.gImageCount[b], seen[static_cast<std::size_t>(b)]);
    const std::int32_t n = t.gImageCount[b];
    EXPECT_EQ(t.gImageSector[b][n + 1], testing::EndSector(s.bytes, o, b + 1, n));  // the end entry
    EXPECT_FALSE(t.gDirectoryDamaged[b] || t.gDirectoryShort[b]);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, IndexOfEveryLayout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageIndexTest, LastBlockOfTheRangeDecidesTheVideoStandard) {
  TempDir dir;
  testing::LoadedSample s =
      testing::MakeSample(dir, "s.60D", testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 3, 5));
  // Block 2 says PAL (bit 7 of directory byte 34 clear); blocks 1 and 3 do not.
  FILE* f = std::fopen(s.path.c_str(), "r+b");
  ASSERT_TRUE(f);
  std::fseek(f, BlockSize + capture::k60D.directoryOffset + capture::FourVideoStandard, SEEK_SET);
  std::fputc(0, f);
  std::fclose(f);
  platform::PosixFileSystem fs;
  capture::mdlFileProcessing src(fs);
  ASSERT_TRUE(capture::CheckSourceFile(src, s.path));
  ImageTables t;
  IndexBlockImages(src, t, s.path, 1, 2);
  EXPECT_FALSE(t.gVideoNotPAL);
  IndexBlockImages(src, t, s.path, 2, 3);
  EXPECT_TRUE(t.gVideoNotPAL);
}

// Image counts the directory cannot hold leave the block empty and marked.
TEST(ImageIndexTest, CountsBeyondTheDirectoryAreNotRead) {
  struct CountCase {
    const char* name;
    bool is20D;
    DirectoryLayout layout;
    std::uint8_t type;
    std::int32_t countAt;
    int width;
    std::uint32_t fits, tooMany;
  };
  const CountCase cases[] = {
      {"FourByte60D", false, DirectoryLayout::FourByte, 0x30, capture::FourImageCount, 2, 246, 247},
      {"FourByte20D", true, DirectoryLayout::FourByte, 0x60, capture::FourImageCount, 2, 758, 759},
      {"SixByte", false, DirectoryLayout::SixByte, 0x20, capture::SixImageCount, 2, 159, 160},
      {"Titled", false, DirectoryLayout::Titled, 0x10, capture::TitledImageCount, 1, 146, 147},
  };
  platform::PosixFileSystem fs;
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture::MaxDirectoryImages(c.layout, c.is20D), static_cast<std::int32_t>(c.fits));
    TempDir dir;
    testing::LoadedSample s = testing::MakeSample(dir, c.is20D ? "s.20D" : "s.60D",
                                                  testing::SampleOf(c.is20D, c.layout, c.type, 2, 5));
    for (std::uint32_t count : {c.fits, c.tooMany}) {
      FILE* f = std::fopen(s.path.c_str(), "r+b");
      ASSERT_TRUE(f);
      std::fseek(f, capture::Geometry(c.is20D).directoryOffset + c.countAt, SEEK_SET);
      if (c.width == 2) std::fputc(static_cast<int>(count >> 8), f);
      std::fputc(static_cast<int>(count & 0xFF), f);
      std::fclose(f);
      capture::mdlFileProcessing src(fs);
      ASSERT_TRUE(capture::CheckSourceFile(src, s.path));
      ImageTables t;
      IndexBlockImages(src, t, s.path, 1, 2);
      const bool damaged = count == c.tooMany;
      EXPECT_EQ(t.gDirectoryDamaged[1], damaged) << count;
      EXPECT_EQ(t.gImageCount[1], damaged ? 0 : static_cast<std::int32_t>(count));
      EXPECT_GT(t.gImageCount[2], 0);
    }
  }
}

TEST(ImageIndexTest, ARangePastTheEndOfTheFileIsMarkedShort) {
  TempDir dir;
  testing::LoadedSample s =
      testing::MakeSample(dir, "s.60D", testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 2, 5));
  platform::PosixFileSystem fs;
  capture::mdlFileProcessing src(fs);
  ASSERT_TRUE(capture::CheckSourceFile(src, s.path));
  ImageTables t;
  IndexBlockImages(src, t, s.path, 2, 3);
  EXPECT_FALSE(t.gDirectoryShort[1]);
  EXPECT_TRUE(t.gDirectoryShort[2]);
  EXPECT_EQ(t.gImageCount[2], 0);
}

}  // namespace
}  // namespace trimora::extract

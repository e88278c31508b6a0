// Camera coverage against the directories the sample writer wrote, on every
// directory layout and both kinds, with cameras that record in bursts.
#include "capture/coverage.h"

#include "capture/directory_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/posix_files.h"
#include "tests/common/read_calls.h"
#include "tests/common/temp_dir.h"
#include "tools/sample_writer.h"

namespace trimora::capture {
namespace {

using testing::TempDir;

struct Case {
  const char* name;
  const char* file;
  DirectoryLayout layout;
  std::uint8_t typeByte;
  std::int32_t cameras;
  std::uint32_t bursts;  // bit c: camera c + 1 records in bursts
};

const Case kCases[] = {
    {"FourByte60D", "a.60D", DirectoryLayout::FourByte, 0x30, 16, 1u << 1 | 1u << 4 | 1u << 15},
    {"FourByte20D", "a.20D", DirectoryLayout::FourByte, 0x60, 16, 1u << 0 | 1u << 9},
    {"SixByte32", "a.60D", DirectoryLayout::SixByte, 0x20, 32, 1u << 2 | 1u << 16 | 1u << 19 | 1u << 31},
    {"Titled00", "a.60D", DirectoryLayout::Titled, 0x00, 16, 1u << 3 | 1u << 12},
    {"Titled10", "a.60D", DirectoryLayout::Titled, 0x10, 12, 1u << 5},
};

// The spans of one camera as the written directories give them: each run of
// blocks holding it, from the first's start to the last's end time stamp.
struct SecondsSpan {
  std::int32_t first, last, start, end;
  friend bool operator==(const SecondsSpan&, const SecondsSpan&) = default;
};

std::vector<SecondsSpan> Expected(const tools::SampleSummary& sum, std::uint32_t cameras, std::int32_t first,
                                  std::int32_t last) {
  std::vector<SecondsSpan> out;
  for (std::int32_t b = first; b <= last; ++b) {
    if (!(sum.blockCameras[static_cast<std::size_t>(b)] & cameras)) continue;
    std::int32_t e = b;
    while (e + 1 <= last && (sum.blockCameras[static_cast<std::size_t>(e + 1)] & cameras)) ++e;
    out.push_back({b, e, sum.blockStart[static_cast<std::size_t>(b)], sum.blockEnd[static_cast<std::size_t>(e)]});
    b = e;
  }
  return out;
}

std::vector<SecondsSpan> Seconds(const std::vector<CoverageSpan>& spans) {
  std::vector<SecondsSpan> out;
  for (const CoverageSpan& s : spans)
    out.push_back({s.firstBlock, s.lastBlock, static_cast<std::int32_t>(s.start.seconds - SecondsToDateTime(0).seconds),
                   static_cast<std::int32_t>(s.end.seconds - SecondsToDateTime(0).seconds)});
  return out;
}

class CoverageTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    tools::SampleOptions o;
    o.is20D = IsKind20D(c.file);
    o.layout = c.layout;
    o.typeByte = c.typeByte;
    o.cameras = c.cameras;
    o.blocks = 40;
    o.seed = 22;
    o.sparse = true;  // coverage reads the directories only
    o.imagesPerBlock = 12;
    o.burstCameras = c.bursts;
    path = dir.File(c.file);
    summary = tools::WriteSample(path, o);
    ASSERT_TRUE(CheckSourceFile(state, path));
  }

  TempDir dir;
  std::string path;
  tools::SampleSummary summary;
  platform::PosixFileSystem fs;
  mdlFileProcessing state{fs};
};

TEST_P(CoverageTest, EveryCameraAgreesWithTheDirectories) {
  const std::optional<BlockCameras> blocks = ReadBlockCameras(state, path);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 41u);
  for (std::int32_t b = 1; b <= 40; ++b)
    EXPECT_EQ((*blocks)[static_cast<std::size_t>(b)], summary.blockCameras[static_cast<std::size_t>(b)]) << b;
  for (int c = 0; c < 32; ++c) {
    const std::uint32_t bit = 1u << c;
    EXPECT_EQ(Seconds(CoverageSpans(state, *blocks, bit, 1, 40)), Expected(summary, bit, 1, 40)) << "camera " << c + 1;
    // A camera that records in bursts has gaps: more than one span.
    if (GetParam().bursts & bit) {
      EXPECT_GE(CoverageSpans(state, *blocks, bit, 1, 40).size(), 2u) << c + 1;
    }
  }
  // Several cameras together, and a part of the file.
  const std::uint32_t two = GetParam().bursts & -GetParam().bursts;
  EXPECT_EQ(Seconds(CoverageSpans(state, *blocks, GetParam().bursts, 7, 31)), Expected(summary, GetParam().bursts, 7, 31));
  EXPECT_EQ(Seconds(CoverageSpans(state, *blocks, two, 0, 99)), Expected(summary, two, 1, 40));
  EXPECT_TRUE(CoverageSpans(state, *blocks, 0, 1, 40).empty());
  EXPECT_TRUE(CoverageSpans(state, *blocks, 0xFFFFFFFFu, 30, 29).empty());
}

// info's reading: each directory once, one read call a block, the same
// index and masks as the scan and the availability check; an excerpt whose
// short last block ends with its directory reads as the whole blocks do.
TEST_P(CoverageTest, LoadCaptureFileReadsEachDirectoryOnceAndAgreesWithTheScan) {
  const std::optional<BlockCameras> expected = ReadBlockCameras(state, path);
  ASSERT_TRUE(expected);
  const KindGeometry& g = Geometry(IsKind20D(path));
  // The same file as the builder would end it: block 40's data up to
  // sector 300 and then its directory.
  std::string shortPath = dir.File(std::string("short.") + (IsKind20D(path) ? "20D" : "60D"));
  {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t last = 39 * static_cast<std::size_t>(BlockSize);
    std::string cut = bytes.substr(0, last + 300 * SectorSize) +
                      bytes.substr(last + static_cast<std::size_t>(g.directoryOffset), static_cast<std::size_t>(g.directorySize));
    std::ofstream(shortPath, std::ios::binary) << cut;
  }
  for (const std::string& p : {path, shortPath}) {
    SCOPED_TRACE(p);
    mdlFileProcessing loaded(fs);
    BlockCameras cameras;
    const long before = testing::ReadCalls();
    ASSERT_TRUE(LoadCaptureFile(loaded, p, cameras));
    const long after = testing::ReadCalls();
    if (before >= 0) {  // where the kernel counts
      EXPECT_EQ(after - before - testing::ReadCountCost(), 40);
    }
    EXPECT_EQ(loaded.gIs20D, state.gIs20D);
    EXPECT_EQ(loaded.gBlockCount, 40);
    EXPECT_EQ(loaded.gBlockType, state.gBlockType);
    EXPECT_EQ(loaded.gBlockStartSeconds, state.gBlockStartSeconds);
    EXPECT_EQ(loaded.gBlockEndSeconds, state.gBlockEndSeconds);
    EXPECT_EQ(loaded.gBlockStartTimes, state.gBlockStartTimes);
    EXPECT_EQ(loaded.gBlockEndTimes, state.gBlockEndTimes);
    EXPECT_EQ(cameras, *expected);
  }
  // Such a file is still no source for an excerpt.
  mdlFileProcessing source(fs);
  EXPECT_FALSE(CheckSourceFile(source, shortPath));
}

// The block that holds an instant, by bisection: what the scan's BlockAt
// finds, in a few reads of directories.
TEST_P(CoverageTest, FindBlockAtAgreesWithTheScanInAFewReads) {
  DirectoryReader reader(fs);
  ASSERT_TRUE(reader.Open(path));
  std::vector<std::int32_t> instants;
  for (std::size_t b = 1; b <= 40; ++b) {
    instants.insert(instants.end(), {summary.blockStart[b], summary.blockEnd[b], summary.blockEnd[b] + 1,
                                     (summary.blockStart[b] + summary.blockEnd[b]) / 2});
  }
  instants.push_back(summary.blockStart[1] - 1);
  for (std::int32_t seconds : instants) {
    const DateTime t = SecondsToDateTime(seconds);
    const std::int64_t before = reader.reads();
    DirectoryHead head;
    const std::int32_t b = reader.FindBlockAt(t, &head);
    EXPECT_EQ(b, BlockAt(state, t)) << seconds;
    if (b > 0) {
      EXPECT_EQ(head.startSeconds, summary.blockStart[static_cast<std::size_t>(b)]);
      EXPECT_EQ(head.cameras, summary.blockCameras[static_cast<std::size_t>(b)]);
      // ceil(log2(40)) probes and at most one more.
      EXPECT_LE(reader.reads() - before, 7) << seconds;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CoverageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(Coverage, LeavesTheCheckedRangeAndTimeIndexAsTheyWere) {
  TempDir dir;
  tools::SampleOptions o;
  o.blocks = 12;
  o.sparse = true;
  o.burstCameras = 1u << 3;
  const std::string path = dir.File("s.60D");
  tools::WriteSample(path, o);
  platform::PosixFileSystem fs;
  mdlFileProcessing state(fs);
  ASSERT_TRUE(CheckSourceFile(state, path));
  state.CheckCameraAvailability(path, 3, 5);
  const auto masks = state.gBlockCameraMask;
  const auto starts = state.gBlockStartSeconds;
  const std::uint32_t available = state.AvailableCameras();

  ASSERT_TRUE(ReadBlockCameras(state, path));
  EXPECT_EQ(state.gBlockCameraMask, masks);
  EXPECT_EQ(state.gBlockStartSeconds, starts);
  EXPECT_EQ(state.AvailableCameras(), available);
  EXPECT_EQ(state.gSourceHandle, nullptr);
}

TEST(Coverage, BlocksGoneFromTheFileCountAsNoCamera) {
  TempDir dir;
  tools::SampleOptions o;
  o.blocks = 6;
  o.sparse = true;
  const std::string path = dir.File("s.60D");
  tools::WriteSample(path, o);
  platform::PosixFileSystem fs;
  mdlFileProcessing state(fs);
  ASSERT_TRUE(CheckSourceFile(state, path));
  std::filesystem::resize_file(path, 4 * static_cast<std::uintmax_t>(BlockSize));  // shrank after the scan
  const std::optional<BlockCameras> blocks = ReadBlockCameras(state, path);
  ASSERT_TRUE(blocks);
  EXPECT_NE((*blocks)[4], 0u);
  EXPECT_EQ((*blocks)[5], 0u);
  EXPECT_EQ((*blocks)[6], 0u);

  std::filesystem::remove(path);
  EXPECT_FALSE(ReadBlockCameras(state, path));
}

// Blocks out of time order: the bisection may miss, and then every
// directory is looked at; whatever it answers holds the instant.
TEST(Coverage, FindBlockAtInBlocksOutOfOrderStillFindsABlockThatHoldsTheInstant) {
  TempDir dir;
  tools::SampleOptions o;
  o.blocks = 16;
  o.sparse = true;
  const std::string path = dir.File("s.60D");
  tools::SampleSummary sum = tools::WriteSample(path, o);
  // Block 3 carries the times of block 12 and block 12 those of block 3.
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    char a[8], b[8];
    const auto at = [](int block) { return std::streamoff(block - 1) * BlockSize + k60D.directoryOffset + DirStartSeconds; };
    f.seekg(at(3)).read(a, 8);
    f.seekg(at(12)).read(b, 8);
    f.seekp(at(3)).write(b, 8);
    f.seekp(at(12)).write(a, 8);
  }
  std::swap(sum.blockStart[3], sum.blockStart[12]);
  std::swap(sum.blockEnd[3], sum.blockEnd[12]);
  platform::PosixFileSystem fs;
  DirectoryReader reader(fs);
  ASSERT_TRUE(reader.Open(path));
  for (std::size_t want = 1; want <= 16; ++want) {
    for (std::int32_t seconds : {sum.blockStart[want], sum.blockEnd[want]}) {
      DirectoryHead head;
      const std::int32_t b = reader.FindBlockAt(SecondsToDateTime(seconds), &head);
      ASSERT_GT(b, 0) << seconds;
      EXPECT_LE(sum.blockStart[static_cast<std::size_t>(b)], seconds);
      EXPECT_GE(sum.blockEnd[static_cast<std::size_t>(b)], seconds);
      EXPECT_EQ(head.startSeconds, sum.blockStart[static_cast<std::size_t>(b)]);
    }
  }
}

TEST(Coverage, BlockAtFindsTheBlockWhoseTimesHoldTheInstant) {
  TempDir dir;
  tools::SampleOptions o;
  o.blocks = 5;
  o.sparse = true;
  const std::string path = dir.File("s.60D");
  const tools::SampleSummary sum = tools::WriteSample(path, o);
  platform::PosixFileSystem fs;
  mdlFileProcessing state(fs);
  ASSERT_TRUE(CheckSourceFile(state, path));
  auto at = [&](std::int32_t seconds) { return BlockAt(state, SecondsToDateTime(seconds)); };
  EXPECT_EQ(at(sum.blockStart[1]), 1);
  EXPECT_EQ(at(sum.blockEnd[3]), 3);
  EXPECT_EQ(at(sum.blockStart[4]), 4);
  EXPECT_EQ(at(sum.blockEnd[5]), 5);
  EXPECT_EQ(at(sum.blockStart[1] - 1), 0);
  EXPECT_EQ(at(sum.blockEnd[5] + 1), 0);
  // The writer leaves 1 to 3 s between blocks: an instant there is in none.
  for (std::size_t b = 1; b < 5; ++b)
    if (sum.blockStart[b + 1] > sum.blockEnd[b] + 1) {
      EXPECT_EQ(at(sum.blockEnd[b] + 1), 0);
    }
}

}  // namespace
}  // namespace trimora::capture

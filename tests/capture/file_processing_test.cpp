#include "capture/file_processing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/capture/capture_fixture.h"
#include "tests/common/temp_dir.h"

namespace trimora::capture {
namespace {

using trimora::testing::DirHeader;
using trimora::testing::TempDir;
using trimora::testing::WriteCaptureFile;
using trimora::testing::WriteSizedFile;

// Counts what the readers do to a file: seeks, and the size of every read.
class CountingFileSystem : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int seeks = 0;
  int sizeQueries = 0;
  std::vector<std::size_t> reads;
  int opens = 0;
  int closes = 0;

  std::unique_ptr<platform::File> OpenRead(const std::string& path) override {
    auto inner = target().OpenRead(path);
    if (!inner) return nullptr;
    ++opens;
    return std::make_unique<CountingFile>(std::move(inner), *this);
  }

 private:
  class CountingFile : public platform::File {
   public:
    CountingFile(std::unique_ptr<platform::File> inner, CountingFileSystem& fs) : inner_(std::move(inner)), fs_(fs) {}
    ~CountingFile() override {
      if (open_) ++fs_.closes;
    }
    std::size_t Read(std::span<std::uint8_t> buf) override {
      fs_.reads.push_back(buf.size());
      return inner_->Read(buf);
    }
    std::size_t Write(std::span<const std::uint8_t> buf) override { return inner_->Write(buf); }
    bool Seek(std::int64_t position) override {
      ++fs_.seeks;
      return inner_->Seek(position);
    }
    std::int64_t Size() override {
      ++fs_.sizeQueries;
      return inner_->Size();
    }
    bool Sync() override { return inner_->Sync(); }
    bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    bool Close() override {
      if (open_) ++fs_.closes;
      open_ = false;
      return inner_->Close();
    }

   private:
    std::unique_ptr<platform::File> inner_;
    CountingFileSystem& fs_;
    bool open_ = true;
  };
};

class FileProcessingTest : public ::testing::Test {
 protected:
  platform::PosixFileSystem posix;
  TempDir dir;
};

// --- Source scan ----------------------------------------------------------------

struct VerdictCase {
  const char* name;
  const char* file;  // its kind comes from the name
  std::vector<std::uint8_t> types;  // type byte of each block
  bool valid;
};

class ScanVerdictTest : public FileProcessingTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(ScanVerdictTest, JudgesTheLastBlocksTypeByte) {
  const VerdictCase& c = GetParam();
  const std::string path = dir.File(c.file);
  std::vector<DirHeader> blocks;
  for (std::uint8_t t : c.types) blocks.push_back({.start = 10, .end = 20, .type = t, .extra = {}});
  ASSERT_TRUE(WriteCaptureFile(path, IsKind20D(path), blocks));

  mdlFileProcessing state(posix);
  EXPECT_EQ(CheckSourceFile(state, path), c.valid);
  EXPECT_EQ(state.gBlockType, c.types.back());
  EXPECT_EQ(state.gBlockCount, static_cast<std::int32_t>(c.types.size()));
  EXPECT_EQ(state.gIs20D, IsKind20D(path));
  EXPECT_EQ(state.gSourceHandle, nullptr);  // closed again
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, ScanVerdictTest,
    ::testing::Values(VerdictCase{"sixty_0x30", "a.60D", {0x30, 0x30}, true},
                      VerdictCase{"sixty_0x20_32_cameras", "a.60D", {0x30, 0x20}, true},
                      VerdictCase{"sixty_0x00", "a.60D", {0x30, 0x00}, true},
                      VerdictCase{"sixty_0x10", "a.60D", {0x30, 0x10}, true},
                      VerdictCase{"sixty_0x40", "a.60D", {0x30, 0x40}, false},
                      VerdictCase{"sixty_0x60", "a.60D", {0x30, 0x60}, false},
                      VerdictCase{"sixty_earlier_block_bad", "a.60D", {0x40, 0x77, 0x30}, true},
                      VerdictCase{"twenty_0x60", "a.20D", {0x60, 0x60}, true},
                      VerdictCase{"twenty_0x60_after_others", "a.20D", {0x30, 0x00, 0x60}, true},
                      VerdictCase{"twenty_0x30", "a.20D", {0x60, 0x30}, false},
                      VerdictCase{"twenty_lower_case_name", "a.20d", {0x60, 0x60}, true},
                      VerdictCase{"twenty_0x00", "a.20D", {0x60, 0x00}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileProcessingTest, ScanFillsTheBlockTimeIndex) {
  const std::string path = dir.File("times.60D");
  ASSERT_TRUE(WriteCaptureFile(path, false,
                               {{.start = 0, .end = 59, .type = 0x00, .extra = {}},
                                {.start = 86399, .end = 2147483647, .type = 0x10, .extra = {}},
                                // 0x80000000 and above read as 0
                                {.start = static_cast<std::int32_t>(0x7FFFFFFF), .end = 0, .type = 0x30,
                                 .extra = {{4, {0x80, 0x00, 0x00, 0x00}}, {8, {0xFF, 0xFF, 0xFF, 0xFF}}}}}));
  mdlFileProcessing state(posix);
  state.gIs20D = false;
  ASSERT_EQ(state.ScanSourceFile(path), 1);
  ASSERT_EQ(state.gBlockCount, 3);
  ASSERT_EQ(state.gBlockStartSeconds.size(), 4u);  // element 0 unused
  EXPECT_EQ(state.gBlockStartSeconds[1], 0);
  EXPECT_EQ(state.gBlockEndSeconds[1], 59);
  EXPECT_EQ(IsoDateTimeText(state.gBlockStartTimes[1]), "1960-01-01T00:00:00");
  EXPECT_EQ(IsoDateTimeText(state.gBlockEndTimes[1]), "1960-01-01T00:00:59");
  EXPECT_EQ(state.gBlockStartSeconds[2], 86399);
  EXPECT_EQ(IsoDateTimeText(state.gBlockEndTimes[2]), "2028-01-19T03:14:07");
  EXPECT_EQ(state.gBlockStartSeconds[3], 0);
  EXPECT_EQ(state.gBlockEndSeconds[3], 0);
  EXPECT_EQ(IsoDateTimeText(state.gBlockStartTimes[3]), "1960-01-01T00:00:00");
  EXPECT_EQ(state.gFieldOffset, 0x1FFC04);
  EXPECT_EQ(state.gBlockType, 0x30);
  EXPECT_EQ(state.gReadBuffer.size(), 10u);
  EXPECT_EQ(state.gBytesRead, 10);
}

TEST_F(FileProcessingTest, TwentyDScanReadsItsOwnDirectoryOffset) {
  const std::string path = dir.File("cam.20D");
  ASSERT_TRUE(WriteCaptureFile(path, true,
                               {{.start = 5, .end = 6, .type = 0x60, .extra = {}},
                                {.start = 7, .end = 3600, .type = 0x60, .extra = {}}}));
  mdlFileProcessing state(posix);
  ASSERT_TRUE(CheckSourceFile(state, path));
  EXPECT_EQ(state.gFieldOffset, 0x1FF404);
  EXPECT_EQ(state.gBlockStartSeconds[1], 5);
  EXPECT_EQ(state.gBlockEndSeconds[2], 3600);

  // The same file under a 60D name is read at the 60D offset: all zeros.
  const std::string renamed = dir.File("cam.60D");
  ASSERT_EQ(std::rename(path.c_str(), renamed.c_str()), 0);
  mdlFileProcessing other(posix);
  EXPECT_TRUE(CheckSourceFile(other, renamed));  // type 0x00 is a valid 60D type
  EXPECT_EQ(other.gBlockStartSeconds[1], 0);
  EXPECT_EQ(other.gBlockType, 0x00);
}

TEST_F(FileProcessingTest, ScanMakesOneSeekAndOneTenByteReadPerBlock) {
  const std::string path = dir.File("count.60D");
  ASSERT_TRUE(WriteCaptureFile(path, false, std::vector<DirHeader>(5)));
  CountingFileSystem counting(posix);
  mdlFileProcessing state(counting);
  ASSERT_EQ(state.ScanSourceFile(path), 1);
  EXPECT_EQ(counting.opens, 1);
  EXPECT_EQ(counting.seeks, 5);
  EXPECT_EQ(counting.reads, std::vector<std::size_t>(5, 10));
  EXPECT_EQ(counting.closes, 1);
}

TEST_F(FileProcessingTest, UnreadableBlockGivesZeroTimesAndTypeZero) {
  const std::string path = dir.File("short.60D");
  ASSERT_TRUE(WriteCaptureFile(path, false,
                               {{.start = 100, .end = 200, .type = 0x30, .extra = {}},
                                {.start = 300, .end = 400, .type = 0x30, .extra = {}}}));
  platform::FaultyFileSystem faulty(posix);

  // Nothing of the second block can be read: the file shrank.
  faulty.read_limit = BlockSize;
  mdlFileProcessing state(faulty);
  state.ScanSourceFile(path);
  EXPECT_EQ(state.gBlockStartSeconds[1], 100);
  EXPECT_EQ(state.gBlockStartSeconds[2], 0);
  EXPECT_EQ(state.gBlockEndSeconds[2], 0);
  EXPECT_EQ(IsoDateTimeText(state.gBlockEndTimes[2]), "1960-01-01T00:00:00");
  EXPECT_EQ(state.gBlockType, 0x00);
  EXPECT_EQ(state.gBytesRead, 0);

  // A read cut after the start field keeps the zeros behind it.
  faulty.read_limit = BlockSize + 0x1FFC04 + 4;
  mdlFileProcessing partial(faulty);
  partial.ScanSourceFile(path);
  EXPECT_EQ(partial.gBlockStartSeconds[2], 300);
  EXPECT_EQ(partial.gBlockEndSeconds[2], 0);
  EXPECT_EQ(partial.gBlockType, 0x00);
  EXPECT_EQ(partial.gBytesRead, 4);
}

TEST_F(FileProcessingTest, ScanWithoutAWholeBlockIsNotValid) {
  mdlFileProcessing state(posix);
  EXPECT_EQ(state.ScanSourceFile(dir.File("missing.60D")), 0);
  EXPECT_EQ(state.gBlockCount, 0);
  const std::string tiny = dir.File("tiny.60D");
  ASSERT_TRUE(WriteSizedFile(tiny, 1000));
  EXPECT_EQ(state.ScanSourceFile(tiny), 0);
  EXPECT_EQ(state.gSourceHandle, nullptr);
}

TEST_F(FileProcessingTest, SourceAbove4GiBIsAddressedInFull) {
  // 2,050 blocks (sparse): blocks 2,048 and 2,049 lie beyond 2^32.
  const std::string path = dir.File("big.60D");
  std::vector<DirHeader> blocks(2050);
  blocks[1023] = {.start = 1, .end = 2, .type = 0x30, .extra = {}};      // around 2^31
  blocks[2048] = {.start = 4242, .end = 4343, .type = 0x30, .extra = {}}; // starts at 2^32
  blocks[2049] = {.start = 5000, .end = 6000, .type = 0x30, .extra = {{18, {0x00, 0x08}}}};
  if (!WriteCaptureFile(path, false, blocks)) GTEST_SKIP() << "no room for a sparse 4 GiB file";
  mdlFileProcessing state(posix);
  ASSERT_TRUE(CheckSourceFile(state, path));
  EXPECT_EQ(state.gBlockCount, 2050);
  EXPECT_EQ(state.gBlockStartSeconds[1024], 1);
  EXPECT_EQ(state.gBlockStartSeconds[2049], 4242);
  EXPECT_EQ(state.gBlockEndSeconds[2050], 6000);
  EXPECT_EQ(state.gBlockStartSeconds[2048], 0);
  state.CheckCameraAvailability(path, 2049, 2050);
  EXPECT_EQ(state.gBlockCameraMask[2], 0x0008);
}

// --- Source checks ----------------------------------------------------------------------

TEST_F(FileProcessingTest, SourceCheckRefusesFilesThatAreNotTwoOrMoreWholeBlocks) {
  struct Case {
    const char* name;
    std::int64_t size;  // -1: a folder, -2: no file
  };
  const Case cases[] = {
      {"one_block.60D", BlockSize},
      {"two_blocks_and_a_byte.60D", 2LL * BlockSize + 1},
      {"short_of_two.60D", 2LL * BlockSize - 1},
      {"empty.60D", 0},
      {"folder.60D", -1},
      {"missing.60D", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    if (c.size == -1) {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    } else if (c.size >= 0) {
      ASSERT_TRUE(WriteSizedFile(path, c.size));
    }
    CountingFileSystem counting(posix);
    mdlFileProcessing state(counting);
    EXPECT_FALSE(CheckSourceFile(state, path));
    EXPECT_TRUE(counting.reads.empty());  // refused before the scan
    EXPECT_EQ(state.gSourceHandle, nullptr);
  }
}

TEST_F(FileProcessingTest, SourceCheckRefusesAFileThatCannotBeOpened) {
  const std::string path = dir.File("locked.60D");
  ASSERT_TRUE(WriteCaptureFile(path, false, std::vector<DirHeader>(2)));
  platform::FaultyFileSystem faulty(posix);
  faulty.fail_open_read = true;
  mdlFileProcessing state(faulty);
  EXPECT_FALSE(CheckSourceFile(state, path));
  EXPECT_EQ(state.gBlockCount, 0);
}

TEST_F(FileProcessingTest, SourceCheckAcceptsTwoWholeBlocks) {
  const std::string path = dir.File("two.60D");
  ASSERT_TRUE(WriteCaptureFile(path, false, std::vector<DirHeader>(2)));
  ASSERT_EQ(std::filesystem::file_size(path), 4194304u);
  mdlFileProcessing state(posix);
  EXPECT_TRUE(CheckSourceFile(state, path));
  EXPECT_EQ(state.gBlockCount, 2);
}

// --- Camera availability ----------------------------------------------------------------

std::vector<std::uint8_t> Be16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
}

TEST_F(FileProcessingTest, SixteenCameraMasksOfTheRange) {
  const std::string path = dir.File("masks.60D");
  std::vector<DirHeader> blocks;
  for (std::uint16_t mask : {0x0001, 0x0004, 0x0001, 0x8000})
    blocks.push_back({.start = 0, .end = 0, .type = 0x30, .extra = {{18, Be16(mask)}}});
  ASSERT_TRUE(WriteCaptureFile(path, false, blocks));
  CountingFileSystem counting(posix);
  mdlFileProcessing state(counting);
  ASSERT_TRUE(CheckSourceFile(state, path));

  counting.reads.clear();
  counting.seeks = 0;
  state.CheckCameraAvailability(path, 1, 3);
  EXPECT_EQ(state.gFieldOffset, 0x1FFC12);
  EXPECT_EQ(state.gBlockCameraMask, (std::vector<std::int32_t>{0, 0x0001, 0x0004, 0x0001}));
  EXPECT_EQ(state.AvailableCameras(), 0x0005u);  // cameras 1 and 3
  EXPECT_EQ(counting.reads, std::vector<std::size_t>(3, 2));
  EXPECT_EQ(counting.seeks, 3);
  EXPECT_EQ(state.gSourceHandle, nullptr);

  state.CheckCameraAvailability(path, 4, 4);  // one block: one mask
  EXPECT_EQ(state.gBlockCameraMask, (std::vector<std::int32_t>{0, 0x8000}));
  EXPECT_EQ(state.AvailableCameras(), 0x8000u);

  state.CheckCameraAvailability(path, 3, 2);  // reversed: nothing
  EXPECT_EQ(state.AvailableCameras(), 0u);
}

TEST_F(FileProcessingTest, ThirtyTwoCameraSourceReadsBothMasks) {
  const std::string path = dir.File("wide.60D");
  std::vector<DirHeader> blocks(2, {.start = 0, .end = 0, .type = 0x20, .extra = {{20, {0x00, 0x01, 0x80, 0x00}}}});
  blocks[0].extra = {{20, {0x00, 0x00, 0x00, 0x02}}};
  ASSERT_TRUE(WriteCaptureFile(path, false, blocks));
  mdlFileProcessing state(posix);
  ASSERT_TRUE(CheckSourceFile(state, path));

  state.CheckCameraAvailability(path, 2, 2);
  EXPECT_EQ(state.gFieldOffset, 0x1FFC14);
  EXPECT_EQ(state.gReadBuffer.size(), 4u);
  EXPECT_EQ(state.gBlockCameraMask[1], 0x8000);      // camera 16
  EXPECT_EQ(state.gBlockCameraMaskHigh[1], 0x0001);  // camera 17
  EXPECT_EQ(state.AvailableCameras(), (1u << 15) | (1u << 16));

  state.CheckCameraAvailability(path, 1, 2);
  EXPECT_EQ(state.AvailableCameras(), (1u << 1) | (1u << 15) | (1u << 16));
}

TEST_F(FileProcessingTest, TwentyDMaskAndUnreadableMasks) {
  const std::string path = dir.File("masks.20D");
  ASSERT_TRUE(WriteCaptureFile(path, true,
                               {{.start = 0, .end = 0, .type = 0x60, .extra = {{18, Be16(0x0003)}}},
                                {.start = 0, .end = 0, .type = 0x60, .extra = {{18, Be16(0x0100)}}}}));
  mdlFileProcessing state(posix);
  ASSERT_TRUE(CheckSourceFile(state, path));
  state.CheckCameraAvailability(path, 1, 2);
  EXPECT_EQ(state.gFieldOffset, 0x1FF412);
  EXPECT_EQ(state.AvailableCameras(), 0x0103u);

  // A mask that cannot be read contributes no camera.
  platform::FaultyFileSystem faulty(posix);
  faulty.read_limit = BlockSize;
  mdlFileProcessing cut(faulty);
  cut.gIs20D = true;
  cut.gBlockType = 0x60;
  cut.CheckCameraAvailability(path, 1, 2);
  EXPECT_EQ(cut.gBlockCameraMask, (std::vector<std::int32_t>{0, 0x0003, 0}));
  EXPECT_EQ(cut.AvailableCameras(), 0x0003u);
}

}  // namespace
}  // namespace trimora::capture

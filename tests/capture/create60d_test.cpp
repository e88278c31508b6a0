#include "capture/create60d.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "capture/codecs.h"
#include "capture/file_processing.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/temp_dir.h"

namespace trimora::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using trimora::testing::ReadAll;
using trimora::testing::TempDir;

constexpr std::int64_t kDir60D = 0x1FFC00;
constexpr std::int64_t kDir20D = 0x1FF400;

// An image of n bytes whose bytes tell their position (never all zero).
Bytes Image(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((seed + i * 7 + 1) | 1);
  return b;
}

Bytes Slice(const Bytes& file, std::int64_t at, std::size_t n) {
  return Bytes(file.begin() + at, file.begin() + at + static_cast<std::int64_t>(n));
}

std::int32_t Be(const Bytes& file, std::int64_t at, int count) {
  return ReadBigEndian(Slice(file, at, static_cast<std::size_t>(count)), 0, count);
}

class Create60DTest : public ::testing::Test {
 protected:
  // Adds a plain image: no text, no audio.
  static void Add(clsCreate60D& b, const Bytes& image, std::int32_t seconds, std::int32_t camera = 0,
                  std::int16_t flags = 0, const std::string& title = "Camera 1", const std::string& text = "") {
    b.AddDataTo60DFile(image, 0, static_cast<std::int32_t>(image.size()), flags, title, text, seconds, camera, 0,
                       {});
  }

  platform::PosixFileSystem posix;
  TempDir dir;
  std::string path = dir.File("out.60D");
};

TEST_F(Create60DTest, ThousandByteImageIsLaidOutByteForByte) {
  const Bytes image = Image(1000);
  {
    clsCreate60D b(posix);
    ASSERT_TRUE(b.Create60DFile(path, false));
    EXPECT_TRUE(b.FileIsReady());
    Add(b, image, 100, 0, 2, "Camera 1");
    EXPECT_EQ(b.GetCurrentFileSize(), 0.0);  // nothing written yet
    b.Close60dFile();
    EXPECT_FALSE(b.FileIsReady());
    EXPECT_FALSE(b.WriteFailed());
    EXPECT_EQ(b.GetCurrentFileSize(), 2560.0);
  }
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 2560u);

  Bytes expected(2560, 0);
  std::copy(image.begin(), image.end(), expected.begin());
  // Trailer at 1,480 .. 1,535: 38 01 00 00, time 100, the title.
  const Bytes trailer{0x38, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 'C', 'a', 'm', 'e', 'r', 'a', ' ', '1'};
  std::copy(trailer.begin(), trailer.end(), expected.begin() + 1480);
  // Directory at 1,536.
  const Bytes header{0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0x24, 0x30, 0, 0, 0, 1,
                     0x00, 0x01,               // camera mask
                     0x00, 0x00, 0x00, 0x00,   // flag 1 and flag 3 masks
                     0x00, 0x00, 0x00, 0x00,
                     0x00, 0x01,               // flag 2 mask
                     0x00, 0x00,               // text mask
                     0x00, 0x01,               // N
                     0x80, 0x00,               // default video standard
                     0x20, 0x02, 0x00, 0x00,   // entry: flag 2, sector 2
                     0x00, 0x05, 0x00, 0x00};  // end entry: sector 5
  std::copy(header.begin(), header.end(), expected.begin() + 1536);
  EXPECT_EQ(file, expected);

  // Not a whole number of blocks: never a valid source.
  mdlFileProcessing state(posix);
  EXPECT_FALSE(CheckSourceFile(state, path));
}

TEST_F(Create60DTest, PaddingPutsTheTrailerInTheLastFiftySixBytes) {
  struct Case {
    std::size_t size;
    std::int32_t padded;  // data length once the image is complete
  };
  const Case cases[] = {{0, 512},    {1, 512},    {455, 512},   {456, 1024},  {511, 1024},
                        {512, 1024}, {513, 1024}, {967, 1024},  {968, 1536},  {1000, 1536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes image = Image(c.size);
    {
      clsCreate60D b(posix);
      ASSERT_TRUE(b.Create60DFile(path, false));
      Add(b, image, 7, 3, 0, "T");
      b.Close60dFile();
    }
    const Bytes file = ReadAll(path);
    ASSERT_EQ(file.size(), static_cast<std::size_t>(c.padded) + 1024);
    EXPECT_EQ(Slice(file, 0, c.size), image);
    EXPECT_EQ(Slice(file, c.padded - 56, 9), (Bytes{0x38, 0x01, 0, 0, 0, 0, 0, 7, 'T'}));
    EXPECT_EQ(Slice(file, static_cast<std::int64_t>(c.size), c.padded - 56 - c.size),
              Bytes(c.padded - 56 - c.size, 0));
    EXPECT_EQ(Be(file, c.padded + 36 + 4, 2), c.padded / 512 + 2);  // end entry
    EXPECT_EQ(file[c.padded + 36 + 3], 3);                          // camera
  }
}

TEST_F(Create60DTest, TextAndAudioFollowTheTrailer) {
  const Bytes image = Image(100);
  Bytes audio(3 * 512);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i % 251 + 1);
  {
    clsCreate60D b(posix);
    ASSERT_TRUE(b.Create60DFile(path, false));
    // Only the first 2 sectors of the 3 given are copied.
    b.AddDataTo60DFile(image, 0, 100, 1, "Door", std::string("Hi\xE9\0!", 5), 50, 4, 2, audio);
    Add(b, Image(10, 9), 40, 1, 3, "Yard");
    b.Close60dFile();
  }
  const Bytes file = ReadAll(path);
  // Image 0 .. 511, text sector 512 .. 1023, audio 1024 .. 2047, image two
  // 2048 .. 2559, directory from 2560.
  ASSERT_EQ(file.size(), 2560u + 1024u);
  EXPECT_EQ(Slice(file, 512, 4), (Bytes{0x20, 0x00, 0x08, 0x02}));
  EXPECT_EQ(Be(file, 516, 4), 5);
  EXPECT_EQ(Slice(file, 520, 4), Bytes(4, 0));
  EXPECT_EQ(Slice(file, 524, 5), (Bytes{'H', 'i', 0xE9, 0x00, '!'}));
  EXPECT_EQ(Slice(file, 529, 1023 - 528), Bytes(1023 - 528, 0));
  EXPECT_EQ(Slice(file, 1024, 1024), Slice(audio, 0, 1024));
  EXPECT_EQ(Slice(file, 2048, 10), Image(10, 9));

  const std::int64_t d = 2560;
  EXPECT_EQ(Be(file, d + 0, 4), 40);  // smallest time, though added second
  EXPECT_EQ(Be(file, d + 4, 4), 40);
  EXPECT_EQ(Be(file, d + 8, 4), 50);
  EXPECT_EQ(Be(file, d + 18, 2), 0x0012);  // cameras 4 and 1 (numbers 4 and 1 are bits 4 and 1)
  EXPECT_EQ(Be(file, d + 20, 2), 0x0010);  // flag 1: camera number 4
  EXPECT_EQ(Be(file, d + 22, 2), 0x0002);  // flag 3: camera number 1
  EXPECT_EQ(Be(file, d + 28, 2), 0x0000);  // flag 2: none
  EXPECT_EQ(Be(file, d + 30, 2), 0x0010);  // text
  EXPECT_EQ(Be(file, d + 32, 2), 2);
  EXPECT_EQ(Slice(file, d + 36, 12), (Bytes{0x10, 0x02, 0x11, 0x04,    // flag 1, sector 2, 2 audio + text
                                            0x30, 0x06, 0x00, 0x01,    // flag 3, sector 6
                                            0x00, 0x07, 0x00, 0x00}));  // end
}

TEST_F(Create60DTest, VideoStandardBytes) {
  for (bool pal : {false, true}) {
    SCOPED_TRACE(pal);
    {
      clsCreate60D b(posix);
      ASSERT_TRUE(b.Create60DFile(path, false));
      Add(b, Image(20), 1);
      b.SetVideoStandardToPAL(pal);  // applies to the block being filled
      b.Close60dFile();
    }
    const Bytes file = ReadAll(path);
    EXPECT_EQ(Slice(file, 512 + 34, 2), pal ? (Bytes{0x00, 0x00}) : (Bytes{0x80, 0x00}));
  }
}

TEST_F(Create60DTest, TitlesNeverMix) {
  const std::string longest(48, 'L');
  {
    clsCreate60D b(posix);
    ASSERT_TRUE(b.Create60DFile(path, false));
    Add(b, Image(10), 1, 0, 0, longest);
    Add(b, Image(10), 2, 0, 0, "AB");
    Add(b, Image(10), 3, 0, 0, "");
    b.Close60dFile();
  }
  const Bytes file = ReadAll(path);
  Bytes first(48, 'L');
  EXPECT_EQ(Slice(file, 512 - 48, 48), first);
  Bytes second(48, 0);
  second[0] = 'A';
  second[1] = 'B';
  EXPECT_EQ(Slice(file, 1024 - 48, 48), second);
  EXPECT_EQ(Slice(file, 1536 - 48, 48), Bytes(48, 0));
  EXPECT_EQ(ReadZeroTerminatedText(Slice(file, 1024 - 48, 48), 0), "AB");
}

TEST_F(Create60DTest, The247thImageStartsANewBlock) {
  {
    clsCreate60D b(posix);
    ASSERT_TRUE(b.Create60DFile(path, false));
    for (int i = 0; i < 246; ++i) Add(b, Image(100, static_cast<std::uint8_t>(i)), 1000 + i, i % 16);
    EXPECT_EQ(b.GetCurrentFileSize(), 0.0);
    Add(b, Image(100), 5000, 2);
    EXPECT_EQ(b.GetCurrentFileSize(), static_cast<double>(kDir60D + 1024));  // the first block is on disk
    b.Close60dFile();
  }
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(BlockSize + 512 + 1024));
  // Full block: data from 0, zeros, the directory at 0x1FFC00.
  EXPECT_EQ(Slice(file, 245 * 512, 100), Image(100, 245));
  EXPECT_EQ(Slice(file, 246 * 512, kDir60D - 246 * 512), Bytes(kDir60D - 246 * 512, 0));
  EXPECT_EQ(Be(file, kDir60D + 4, 4), 1000);
  EXPECT_EQ(Be(file, kDir60D + 8, 4), 1245);
  EXPECT_EQ(Be(file, kDir60D + 14, 4), 1);
  EXPECT_EQ(Be(file, kDir60D + 18, 2), 0xFFFF);
  EXPECT_EQ(Be(file, kDir60D + 32, 2), 246);
  EXPECT_EQ(ReadSectorNumber(Slice(file, kDir60D + 36 + 245 * 4, 4), 0, 2), 245 + 2);
  EXPECT_EQ(Slice(file, kDir60D + 1020, 4), (Bytes{0x00, 0xF8, 0x00, 0x00}));  // end entry, sector 248
  // The last block: one image, its directory right behind it.
  const std::int64_t d = BlockSize + 512;
  EXPECT_EQ(Slice(file, BlockSize, 100), Image(100));
  EXPECT_EQ(Be(file, d + 4, 4), 5000);
  EXPECT_EQ(Be(file, d + 14, 4), 2);
  EXPECT_EQ(Be(file, d + 18, 2), 0x0004);
  EXPECT_EQ(Be(file, d + 32, 2), 1);
  EXPECT_EQ(Slice(file, d + 36, 8), (Bytes{0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00}));
}

TEST_F(Create60DTest, RoomTestKeepsTwoKilobytesBeforeTheDirectory) {
  // After a first image the block holds 512 bytes; an image of X bytes
  // starts a new block exactly when floor((512 + X) / 512) * 512 + 2,048
  // reaches 0x1FFC00, that is from X = 2,093,568 on.
  struct Case {
    std::int32_t size;
    std::size_t fileSize;
  };
  const Case cases[] = {
      {2093567, 512 + 2094080 + 1024},  // ends 511 into a sector: trailer in the next
      {2093568, BlockSize + 2094080 + 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes big = Image(static_cast<std::size_t>(c.size));
    {
      clsCreate60D b(posix);
      ASSERT_TRUE(b.Create60DFile(path, false));
      Add(b, Image(10), 1);
      Add(b, big, 2);
      b.Close60dFile();
      ASSERT_FALSE(b.WriteFailed());
    }
    const Bytes file = ReadAll(path);
    ASSERT_EQ(file.size(), c.fileSize);
    const std::int64_t start = c.fileSize > static_cast<std::size_t>(BlockSize) ? BlockSize : 512;
    EXPECT_EQ(Slice(file, start, big.size()), big);
    const std::int64_t d = static_cast<std::int64_t>(c.fileSize) - 1024;
    EXPECT_EQ(Be(file, d + 32, 2), start == 512 ? 2 : 1);
    // The end sector still fits the 12-bit field.
    const std::int32_t n = Be(file, d + 32, 2);
    EXPECT_EQ(ReadSectorNumber(Slice(file, d + 36 + n * 4, 2), 0, 2), (d - (start == 512 ? 0 : BlockSize)) / 512 + 2);
  }
}

TEST_F(Create60DTest, TwentyDFileHasItsOwnGeometry) {
  const std::string p20 = dir.File("out.20D");
  {
    clsCreate60D b(posix);
    ASSERT_TRUE(b.Create60DFile(p20, true));
    for (int i = 0; i < 759; ++i) Add(b, Image(30), 10 + i, 5);
    b.Close60dFile();
  }
  const Bytes file = ReadAll(p20);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(BlockSize + 512 + 3072));
  EXPECT_EQ(file[kDir20D + 13], 0x60);
  EXPECT_EQ(file[kDir20D + 12], 0x24);
  EXPECT_EQ(Be(file, kDir20D + 32, 2), 758);
  EXPECT_EQ(Slice(file, kDir20D + 36, 4), (Bytes{0x00, 0x06, 0x00, 0x05}));  // first sector 6
  EXPECT_EQ(Slice(file, kDir20D + 3068, 4), (Bytes{0x02, 0xFC, 0x00, 0x00}));  // end: 758 + 6
  EXPECT_EQ(Slice(file, kDir20D - 1024, 1024), Bytes(1024, 0));
  const std::int64_t d = BlockSize + 512;
  EXPECT_EQ(file[d + 13], 0x60);
  EXPECT_EQ(Be(file, d + 14, 4), 2);
  EXPECT_EQ(Slice(file, d + 36, 8), (Bytes{0x00, 0x06, 0x00, 0x05, 0x00, 0x07, 0x00, 0x00}));
}

TEST_F(Create60DTest, NoImagesLeaveAnEmptyFile) {
  TempDir d2;
  const std::string existing = d2.File("old.60D");
  trimora::testing::WriteAll(existing, Bytes(5000, 0xEE));
  clsCreate60D b(posix);
  ASSERT_TRUE(b.Create60DFile(existing, false));  // replaces
  b.Close60dFile();
  EXPECT_EQ(std::filesystem::file_size(existing), 0u);
  EXPECT_FALSE(b.WriteFailed());
  b.Close60dFile();  // a second close does nothing
  EXPECT_EQ(std::filesystem::file_size(existing), 0u);
}

TEST_F(Create60DTest, DestructorClosesAnOpenFile) {
  {
    clsCreate60D b(posix);
    ASSERT_TRUE(b.Create60DFile(path, false));
    Add(b, Image(1000), 100, 0, 2);
  }
  EXPECT_EQ(std::filesystem::file_size(path), 2560u);
}

TEST_F(Create60DTest, InputsOutsideTheirRangesThrowBeforeAnyChange) {
  const Bytes image = Image(100);
  const Bytes audio(512 * 2, 0x55);
  struct Case {
    const char* name;
    std::int32_t start, size;
    std::int16_t flags;
    std::string title, text;
    std::int32_t seconds, camera, audioSectors;
    std::size_t audioBytes;
  };
  const std::vector<Case> cases = {
      {"title 49", 0, 100, 0, std::string(49, 't'), "", 1, 0, 0, 0},
      {"text 501", 0, 100, 0, "T", std::string(501, 'x'), 1, 0, 0, 0},
      {"camera 16", 0, 100, 0, "T", "", 1, 16, 0, 0},
      {"camera -1", 0, 100, 0, "T", "", 1, -1, 0, 0},
      {"flags 4", 0, 100, 4, "T", "", 1, 0, 0, 0},
      {"flags -1", 0, 100, -1, "T", "", 1, 0, 0, 0},
      {"audio 32", 0, 100, 0, "T", "", 1, 0, 32, 0},
      {"audio -1", 0, 100, 0, "T", "", 1, 0, -1, 0},
      {"audio short", 0, 100, 0, "T", "", 1, 0, 2, 1023},
      {"negative seconds", 0, 100, 0, "T", "", -1, 0, 0, 0},
      {"negative size", 0, -1, 0, "T", "", 1, 0, 0, 0},
      {"beyond image", 1, 100, 0, "T", "", 1, 0, 0, 0},
      {"negative start", -1, 10, 0, "T", "", 1, 0, 0, 0},
  };
  clsCreate60D b(posix);
  ASSERT_TRUE(b.Create60DFile(path, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ANY_THROW(b.AddDataTo60DFile(image, c.start, c.size, c.flags, c.title, c.text, c.seconds, c.camera,
                                        c.audioSectors, std::span(audio).first(c.audioBytes)));
  }
  // An image that fits no block at all.
  const Bytes huge = Image(static_cast<std::size_t>(kDir60D - 2048));
  EXPECT_THROW(Add(b, huge, 1), std::invalid_argument);
  // The limits themselves are accepted, and nothing of the refused calls
  // reached the file: it equals the one-image file of the 1,000-byte case.
  b.AddDataTo60DFile(image, 0, 100, 3, std::string(48, 't'), std::string(500, 'x'), 0, 15, 2, audio);
  b.Close60dFile();
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 512u + 512u + 1024u + 1024u);
  const std::int64_t d = 2048;
  EXPECT_EQ(Be(file, d + 32, 2), 1);
  EXPECT_EQ(Slice(file, d + 36, 8), (Bytes{0x30, 0x02, 0x11, 0x0F, 0x00, 0x06, 0x00, 0x00}));
  EXPECT_EQ(Be(file, d + 18, 2), 0x8000);
  EXPECT_EQ(Be(file, d + 22, 2), 0x8000);
}

// --- Write failures ---------------------------------------------------------------------

TEST_F(Create60DTest, CreateFailureMeansNothingIsWritten) {
  platform::FaultyFileSystem faulty(posix);
  faulty.fail_create = true;
  clsCreate60D b(faulty);
  EXPECT_FALSE(b.Create60DFile(path, false));
  EXPECT_FALSE(b.FileIsReady());
  Add(b, Image(10), 1);
  b.Close60dFile();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(b.WriteFailed());
}

TEST_F(Create60DTest, ShortWriteMarksTheFileFailed) {
  platform::FaultyFileSystem faulty(posix);
  faulty.write_limit = 1000;
  clsCreate60D b(faulty);
  ASSERT_TRUE(b.Create60DFile(path, false));
  Add(b, Image(1000), 100);
  EXPECT_FALSE(b.WriteFailed());
  b.Close60dFile();
  EXPECT_TRUE(b.WriteFailed());
  EXPECT_FALSE(b.FileIsReady());
}

TEST_F(Create60DTest, FailedSyncMarksTheFileFailed) {
  platform::FaultyFileSystem faulty(posix);
  faulty.fail_sync = true;
  clsCreate60D b(faulty);
  ASSERT_TRUE(b.Create60DFile(path, false));
  Add(b, Image(1000), 100);
  b.Close60dFile();
  EXPECT_TRUE(b.WriteFailed());
  EXPECT_EQ(std::filesystem::file_size(path), 2560u);  // written, but not known to be on disk
}

// Fails one chosen Write call completely; all other writes go through.
class FailOneWriteFileSystem : public platform::FileSystemWrapper {
 public:
  FailOneWriteFileSystem(platform::FileSystem& target, int failing) : FileSystemWrapper(target), failing_(failing) {}
  int writes = 0;

  std::unique_ptr<platform::File> CreateReplace(const std::string& path) override {
    auto inner = target().CreateReplace(path);
    return inner ? std::make_unique<Wrapped>(std::move(inner), *this) : nullptr;
  }

 private:
  class Wrapped : public platform::File {
   public:
    Wrapped(std::unique_ptr<platform::File> inner, FailOneWriteFileSystem& fs) : inner_(std::move(inner)), fs_(fs) {}
    std::size_t Read(std::span<std::uint8_t> buf) override { return inner_->Read(buf); }
    std::size_t Write(std::span<const std::uint8_t> buf) override {
      if (++fs_.writes == fs_.failing_) return 0;
      return inner_->Write(buf);
    }
    bool Seek(std::int64_t position) override { return inner_->Seek(position); }
    std::int64_t Size() override { return inner_->Size(); }
    bool Sync() override { return inner_->Sync(); }
    bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    bool Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<platform::File> inner_;
    FailOneWriteFileSystem& fs_;
  };
  int failing_;
};

TEST_F(Create60DTest, NothingIsWrittenAfterAFailedWrite) {
  // The first write (block 0's data area) fails: neither its directory nor
  // any later block may reach the file.
  FailOneWriteFileSystem failing(posix, 1);
  clsCreate60D b(failing);
  ASSERT_TRUE(b.Create60DFile(path, false));
  for (int i = 0; i < 250; ++i) Add(b, Image(100), i);
  EXPECT_TRUE(b.WriteFailed());
  EXPECT_EQ(failing.writes, 1);
  for (int i = 0; i < 250; ++i) Add(b, Image(100), i);  // ignored
  b.Close60dFile();
  EXPECT_EQ(failing.writes, 1);
  EXPECT_TRUE(b.WriteFailed());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(Create60DTest, FailedDirectoryWriteIsCaughtToo) {
  FailOneWriteFileSystem failing(posix, 2);  // the first block's directory
  clsCreate60D b(failing);
  ASSERT_TRUE(b.Create60DFile(path, false));
  for (int i = 0; i < 247; ++i) Add(b, Image(100), i);
  EXPECT_TRUE(b.WriteFailed());
  b.Close60dFile();
  EXPECT_EQ(failing.writes, 2);
}

}  // namespace
}  // namespace trimora::capture

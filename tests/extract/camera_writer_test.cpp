// WriteSelectedCameras: excerpts of every layout read back through the scan
// and the image index hold exactly the selected images (and the audio of the
// others), cancel and write failures leave nothing behind, and damaged
// directories are left out, counted and reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "extract/engines.h"
#include "extract/progress.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/extract/extract_fixture.h"

namespace trimora::extract {
namespace {

using capture::BlockSize;
using capture::DirectoryLayout;
using testing::Bytes;
using testing::ImageRecord;
using testing::ReadAll;
using testing::RecordingView;
using testing::TempDir;

class CameraWriterTest : public ::testing::Test {
 protected:
  void Load(const tools::SampleOptions& o) {
    sample_ = testing::MakeSample(dir_, o.is20D ? "src.20D" : "src.60D", o);
    ASSERT_TRUE(capture::CheckSourceFile(src_, sample_.path));
    target_ = dir_.File(o.is20D ? "out.20D" : "out.60D");
  }
  SaveResult Write(std::uint32_t mask, std::int32_t first, std::int32_t last, RecordingView& view,
                   ReadMode mode = ReadMode::WholeBlock) {
    IndexBlockImages(src_, tables_, sample_.path, first, last);
    flags_.gCameraFilter = true;
    flags_.gCameraMaskLow = mask;
    flags_.gSaveRunning = true;
    return WriteSelectedCameras(src_, tables_, flags_.gCameraMaskLow, running_, view, sample_.path, target_, first, last,
                                Replacing(), mode);
  }
  // As Save File runs it: an older file under the target's name is replaced
  // once the new one is complete.
  static EngineOptions Replacing() {
    EngineOptions o;
    o.replace = true;
    return o;
  }
  std::vector<ImageRecord> ReadBack(bool* notPAL = nullptr) {
    capture::mdlFileProcessing reader(posix_);
    return testing::ReadBackExcerpt(reader, target_, sample_.options.is20D, notPAL);
  }
  std::vector<std::string> LeftOver() {
    return testing::EntriesExcept(dir_, {platform::LastPathPart(sample_.path)});
  }
  // Patches bytes of the source file at a file position.
  void Patch(std::int64_t at, std::vector<std::uint8_t> bytes) {
    FILE* f = std::fopen(sample_.path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::copy(bytes.begin(), bytes.end(), sample_.bytes.begin() + at);
  }

  TempDir dir_;
  platform::PosixFileSystem posix_;
  capture::mdlFileProcessing src_{posix_};
  ImageTables tables_;
  SaveFlags flags_;
  CancelToken running_{flags_.gSaveRunning};  // cleared by the view's Cancel
  RecordingView view_{flags_};
  testing::LoadedSample sample_;
  std::string target_;
};

struct LayoutCase {
  const char* name;
  bool is20D;
  DirectoryLayout layout;
  std::uint8_t type;
  bool pal;
};

const LayoutCase kLayouts[] = {
    {"FourByte60D", false, DirectoryLayout::FourByte, 0x30, false},
    {"FourByte20D", true, DirectoryLayout::FourByte, 0x60, true},
    {"SixByte", false, DirectoryLayout::SixByte, 0x20, false},
    {"Titled00", false, DirectoryLayout::Titled, 0x00, true},
    {"Titled10", false, DirectoryLayout::Titled, 0x10, false},
};

struct MaskCase {
  const char* name;
  std::uint32_t mask;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

const MaskCase kMasks[] = {
    {"AllCameras", 0xFFFF},
    {"OddSlots", 0x5555},
    {"OneCamera", 0x0004},
    {"AllButOne", 0xFFFF & ~0x0100u},
};

class ExcerptOfEveryLayout : public CameraWriterTest,
                             public ::testing::WithParamInterface<std::tuple<LayoutCase, MaskCase, ReadMode>> {};

TEST_P(ExcerptOfEveryLayout, ReadsBackWithTheSelectedImagesOnly) {
  const auto& [lc, mc, mode] = GetParam();
  tools::SampleOptions o = testing::SampleOf(lc.is20D, lc.layout, lc.type, 4, 30);
  o.pal = lc.pal;
  Load(o);
  SaveResult r = Write(mc.mask, 2, 4, view_, mode);
  ASSERT_EQ(r.outcome, SaveOutcome::Done);
  EXPECT_EQ(r.damagedImages, 0);
  EXPECT_TRUE(view_.messages.empty());
  bool notPAL = true;
  std::vector<ImageRecord> got = ReadBack(&notPAL);
  std::vector<ImageRecord> want = testing::ExpectedExcerpt(sample_.summary, sample_.bytes, o, mc.mask, 2, 4);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << "image " << k;
  EXPECT_EQ(notPAL, !lc.pal);
  // A four-byte subset carries the audio of the cameras left out on repeats.
  std::size_t selected = 0;
  for (const auto& im : sample_.summary.images)
    selected += im.block >= 2 && im.camera < 16 && (mc.mask >> im.camera & 1u);
  const bool four = lc.layout == DirectoryLayout::FourByte;
  if (four && mc.mask == 0x5555) {
    EXPECT_GT(want.size(), selected);
  } else if (!four || mc.mask == 0xFFFF) {
    EXPECT_EQ(want.size(), selected);
  }
  EXPECT_TRUE(view_.Done());
  EXPECT_EQ(view_.percents.back(), "100%");
  EXPECT_EQ(view_.percents.front(), "32%");  // 1/3 x 97 = 32.33
  EXPECT_EQ(LeftOver(), std::vector<std::string>{platform::LastPathPart(target_)} );
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExcerptOfEveryLayout,
    ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::ValuesIn(kMasks),
                       ::testing::Values(ReadMode::WholeBlock, ReadMode::PerImage)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name +
             (std::get<2>(info.param) == ReadMode::WholeBlock ? "WholeBlock" : "PerImage");
    });

// Indexed window by window as it writes (as the excerpt runs it, so that
// its memory does not grow with the range), the writer writes the excerpt
// it writes from the whole range's tables, byte for byte: the audio of
// cameras left out repeating an image of the window before, the video
// standard of the range's last block.
TEST_F(CameraWriterTest, WindowByWindowWritesTheSameBytesAsTheWholeRange) {
  for (const LayoutCase& lc : kLayouts) {
    SCOPED_TRACE(lc.name);
    tools::SampleOptions o = testing::SampleOf(lc.is20D, lc.layout, lc.type, 5, 24);
    o.pal = lc.pal;
    Load(o);
    for (std::uint32_t mask : {0x5555u}) {
      RecordingView whole(flags_);
      const SaveResult want = Write(mask, 1, 5, whole);
      ASSERT_EQ(want.outcome, SaveOutcome::Done);
      const Bytes excerpt = ReadAll(target_);
      for (std::int32_t window : {1, 3}) {
        SCOPED_TRACE(window);
        RecordingView view(flags_);
        tables_ = ImageTables{};
        tables_.window = window;
        flags_.gSaveRunning = true;
        const SaveResult r = WriteSelectedCameras(src_, tables_, mask, running_, view, sample_.path, target_, 1, 5,
                                                  Replacing(), ReadMode::PerImage);
        EXPECT_EQ(r.outcome, SaveOutcome::Done);
        EXPECT_EQ(r.blocksWritten, want.blocksWritten);
        EXPECT_EQ(view.percents, whole.percents);
        EXPECT_TRUE(ReadAll(target_) == excerpt);
      }
    }
  }
}

// Keeping every camera of a four-byte source: every image, title, text and
// audio sector of the source is in the excerpt, in order.
TEST_F(CameraWriterTest, AllCamerasOfAFourByteSourceKeepEverything) {
  tools::SampleOptions o = testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 3, 60);
  Load(o);
  ASSERT_EQ(Write(0xFFFF, 1, 3, view_).outcome, SaveOutcome::Done);
  std::vector<ImageRecord> got = ReadBack();
  ASSERT_EQ(got.size(), sample_.summary.images.size());
  std::int32_t texts = 0, audio = 0;
  for (std::size_t k = 0; k < got.size(); ++k) {
    const tools::SampleImage& im = sample_.summary.images[k];
    EXPECT_EQ(got[k].title, im.title);
    EXPECT_EQ(got[k].text, im.text);
    EXPECT_EQ(got[k].seconds, im.seconds);
    EXPECT_EQ(got[k].image, testing::Slice(sample_.bytes, im.imageOffset, im.imageLength));
    EXPECT_EQ(got[k].audio.size(), static_cast<std::size_t>(im.audioSectors) * 512);
    EXPECT_EQ(got[k].camera, im.camera);
    EXPECT_EQ(got[k].flags, im.flags);
    texts += !im.text.empty();
    audio += im.audioSectors;
  }
  EXPECT_GT(texts, 0);
  EXPECT_GT(audio, 0);
  // The audio sectors byte for byte.
  EXPECT_EQ(got, testing::ExpectedExcerpt(sample_.summary, sample_.bytes, o, 0xFFFF, 1, 3));
}

TEST_F(CameraWriterTest, TwentyDTargetFromATwentyDSource) {
  Load(testing::SampleOf(true, DirectoryLayout::FourByte, 0x60, 2, 20));
  ASSERT_EQ(Write(0x00FF, 1, 2, view_).outcome, SaveOutcome::Done);
  Bytes out = ReadAll(target_);
  ASSERT_GT(out.size(), 3072u);
  // The last block ends with its directory: type 0x60, first entry sector 6.
  const std::size_t dir = out.size() - 3072;
  EXPECT_EQ(out[dir + capture::DirTypeByte], 0x60);
  EXPECT_EQ(testing::Be(out, static_cast<std::int64_t>(dir) + capture::FourEntries, 2) & 0x0FFF, 6u);
}

TEST_F(CameraWriterTest, SixByteCamerasAbove16AreNeverWritten) {
  Load(testing::SampleOf(false, DirectoryLayout::SixByte, 0x20, 2, 40));
  ASSERT_EQ(Write(0xFFFF, 1, 2, view_).outcome, SaveOutcome::Done);
  std::size_t low = 0;
  for (const auto& im : sample_.summary.images) low += im.camera < 16;
  std::vector<ImageRecord> got = ReadBack();
  EXPECT_EQ(got.size(), low);
  for (const auto& r : got) EXPECT_EQ(r.title, "Camera " + std::to_string(r.camera + 1));
}

// A redo cancelled part-way leaves the older excerpt as it was, and no
// other file behind.
TEST_F(CameraWriterTest, CancelAtAnyBlockLeavesTheOlderTargetUntouchedAndNoTemporaryFile) {
  Load(testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 4, 20));
  for (std::int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("cancel at block " + std::to_string(k));
    testing::WriteAll(target_, {7, 7});
    RecordingView view(flags_);
    view.cancelAt = k;
    EXPECT_EQ(Write(0x0F0F, 1, 4, view).outcome, SaveOutcome::Cancelled);
    EXPECT_EQ(ReadAll(target_), (testing::Bytes{7, 7}));
    EXPECT_EQ(LeftOver(), std::vector<std::string>{"out.60D"});
    EXPECT_FALSE(view.Done());
    EXPECT_FALSE(flags_.gSaveRunning);
  }
}

TEST_F(CameraWriterTest, AClosedWindowIsNotTouchedAgain) {
  Load(testing::SampleOf(false, DirectoryLayout::Titled, 0x10, 3, 20));
  RecordingView view(flags_);
  view.cancelAt = 1;
  view.closeOnCancel = true;
  EXPECT_EQ(Write(0x0003, 1, 3, view).outcome, SaveOutcome::Cancelled);
  EXPECT_EQ(view.callsAfterClose, 0);
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(CameraWriterTest, FullDiskStopsWithOneMessageAndRemovesThePartialFile) {
  // Enough images for several output blocks; the disk fills in the second.
  Load(testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 4, 30));
  platform::FaultyFileSystem faulty(posix_);
  faulty.applies_to = [](const std::string& p) { return platform::LastPathPart(p).rfind("WAV", 0) == 0; };
  faulty.write_limit = BlockSize + 4096;
  capture::mdlFileProcessing src(faulty);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  IndexBlockImages(src, tables_, sample_.path, 1, 4);
  flags_.gCameraMaskLow = 0xFFFF;
  flags_.gSaveRunning = true;
  SaveResult r = WriteSelectedCameras(src, tables_, flags_.gCameraMaskLow, running_, view_, sample_.path, target_, 1, 4);
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_EQ(view_.messages, std::vector<std::string>{kErrorWritingMessage});
  EXPECT_FALSE(view_.Done());
  EXPECT_FALSE(flags_.gSaveRunning);
  EXPECT_TRUE(LeftOver().empty()) << LeftOver().front();
}

TEST_F(CameraWriterTest, FailedCreateSyncOrMoveIsAWriteFailure) {
  Load(testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 2, 10));
  for (const testing::FinalStepFault& f : testing::kFinalStepFaults) {
    SCOPED_TRACE(f.name);
    platform::FaultyFileSystem faulty(posix_);
    faulty.*f.flag = true;
    faulty.applies_to = [](const std::string& p) { return p.find("/src.") == std::string::npos; };
    capture::mdlFileProcessing src(faulty);
    ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
    IndexBlockImages(src, tables_, sample_.path, 1, 2);
    RecordingView view(flags_);
    flags_.gCameraMaskLow = 0x00F0;
    flags_.gSaveRunning = true;
    SaveResult r = WriteSelectedCameras(src, tables_, flags_.gCameraMaskLow, running_, view, sample_.path, target_, 1, 2);
    EXPECT_EQ(r.outcome, SaveOutcome::Failed);
    EXPECT_EQ(view.messages, std::vector<std::string>{kErrorWritingMessage});
    EXPECT_FALSE(view.Done());
    EXPECT_TRUE(LeftOver().empty()) << LeftOver().front();
  }
}

// Images the source can no longer deliver in full are left out and counted,
// never written with zeros; the excerpt is incomplete, not done.
TEST_F(CameraWriterTest, SourceTruncatedAfterTheIndexLeavesOutTheImagesItLost) {
  Load(testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 3, 20));
  IndexBlockImages(src_, tables_, sample_.path, 1, 3);
  ASSERT_EQ(truncate(sample_.path.c_str(), 2 * std::int64_t{BlockSize} + 100), 0);
  flags_.gCameraMaskLow = 0xFFFF;
  std::int32_t inBlock3 = 0;
  for (const auto& image : sample_.summary.images) inBlock3 += image.block == 3;
  ASSERT_GT(inBlock3, 0);
  for (ReadMode mode : {ReadMode::WholeBlock, ReadMode::PerImage}) {
    RecordingView view(flags_);
    flags_.gSaveRunning = true;
    SaveResult r = WriteSelectedCameras(src_, tables_, flags_.gCameraMaskLow, running_, view, sample_.path, target_, 1, 3,
                                        Replacing(), mode);
    EXPECT_EQ(r.outcome, SaveOutcome::Incomplete);
    EXPECT_EQ(r.readErrors, 1);
    EXPECT_EQ(r.unreadImages, inBlock3);
    EXPECT_EQ(view.messages, std::vector<std::string>{kErrorReadingMessage});
    EXPECT_EQ(ReadBack().size(), sample_.summary.images.size() - static_cast<std::size_t>(inBlock3));
  }
}

// Not one selected image could be read: there is no excerpt to name.
TEST_F(CameraWriterTest, NoReadableImageGivesNoExcerpt) {
  Load(testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 2, 10));
  ASSERT_EQ(truncate(sample_.path.c_str(), 100), 0);
  RecordingView view(flags_);
  SaveResult r = Write(0xFFFF, 1, 2, view);  // neither directory can be read now
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_EQ(r.message, kNothingSavedMessage);
  EXPECT_EQ(r.readErrors, 2);
  EXPECT_EQ(view.messages.back(), kNothingSavedMessage);
  EXPECT_TRUE(LeftOver().empty()) << LeftOver().front();
}

TEST_F(CameraWriterTest, SourceThatVanishedFailsWithOneMessageAndNoFile) {
  Load(testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 2, 20));
  IndexBlockImages(src_, tables_, sample_.path, 1, 2);
  ASSERT_EQ(std::remove(sample_.path.c_str()), 0);
  flags_.gCameraMaskLow = 0x0001;
  flags_.gSaveRunning = true;
  SaveResult r = WriteSelectedCameras(src_, tables_, flags_.gCameraMaskLow, running_, view_, sample_.path, target_, 1, 2);
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_EQ(view_.messages, std::vector<std::string>{kErrorReadingMessage});
  EXPECT_TRUE(dir_.Entries().empty());
}

// Hand-made damage in a four-byte source: each damaged image is left out and
// counted; every other image is still written, unchanged.
TEST_F(CameraWriterTest, DamagedEntriesAreLeftOutCountedAndReported) {
  tools::SampleOptions o = testing::SampleOf(false, DirectoryLayout::FourByte, 0x30, 2, 60);
  Load(o);
  const auto& images = sample_.summary.images;
  std::vector<std::size_t> inBlock1, inBlock2;
  for (std::size_t k = 0; k < images.size(); ++k) (images[k].block == 1 ? inBlock1 : inBlock2).push_back(k);
  ASSERT_GE(inBlock1.size(), 4u);
  const std::int64_t dir1 = capture::k60D.directoryOffset, dir2 = BlockSize + dir1;
  auto entry = [](std::int64_t dir, std::size_t i) { return dir + capture::FourEntries + 4 * std::int64_t(i - 1); };
  std::vector<std::size_t> damaged;
  // Block 1, image 1: its header claims a length that runs past the data area.
  Patch(images[0].imageOffset + capture::ImageLengthField60D, {0x00, 0x20, 0x00, 0x00});
  damaged.push_back(0);
  // Block 1: 3 text and 31 audio sectors that do not fit a small span.
  std::size_t small = 0;
  for (std::size_t i = 2; i + 1 < inBlock1.size() && !small; ++i)
    if (images[i].sector - images[i - 1].sector <= 30) small = i;  // image i - 1 (0-based) spans <= 30 sectors
  ASSERT_NE(small, 0u);
  Patch(entry(dir1, small) + 2, {static_cast<std::uint8_t>(31 << 3 | 3)});
  damaged.push_back(small - 1);
  // Block 1: an end sector before the last image's start (out of order).
  Patch(entry(dir1, inBlock1.size() + 1), {0x00, 0x03});
  damaged.push_back(inBlock1.back());
  // Block 2, image 1: a start sector before the data area.
  Patch(entry(dir2, 1), {static_cast<std::uint8_t>(sample_.bytes[entry(dir2, 1)] & 0xF0), 0x01});
  damaged.push_back(inBlock2.front());

  for (ReadMode mode : {ReadMode::WholeBlock, ReadMode::PerImage}) {
    RecordingView view(flags_);
    SaveResult r = Write(0xFFFF, 1, 2, view, mode);
    EXPECT_EQ(r.outcome, SaveOutcome::Incomplete);
    EXPECT_EQ(r.damagedImages, 4);
    EXPECT_EQ(view.messages, std::vector<std::string>{"4 damaged images were left out."});
    EXPECT_TRUE(view.Done());
    std::vector<ImageRecord> all = testing::ExpectedExcerpt(sample_.summary, sample_.bytes, o, 0xFFFF, 1, 2), want;
    for (std::size_t k = 0; k < all.size(); ++k)
      if (std::find(damaged.begin(), damaged.end(), k) == damaged.end()) want.push_back(all[k]);
    EXPECT_EQ(ReadBack(), want);
  }
}

TEST_F(CameraWriterTest, TitledSectorBeyondTheDirectoryIsLeftOut) {
  Load(testing::SampleOf(false, DirectoryLayout::Titled, 0x10, 2, 20));
  std::int32_t n1 = 0;
  for (const auto& im : sample_.summary.images) n1 += im.block == 1;
  // The end entry's 16-bit sector far past the directory.
  Patch(capture::k60D.directoryOffset + capture::TitledEntries + 5 * n1 + 2, {0xFF, 0xFF});
  SaveResult r = Write(0xFFFF, 1, 2, view_);
  EXPECT_EQ(r.damagedImages, 1);
  EXPECT_EQ(view_.messages, std::vector<std::string>{"1 damaged image was left out."});
  EXPECT_EQ(ReadBack().size(), sample_.summary.images.size() - 1);
}

TEST_F(CameraWriterTest, ImageCountBeyondTheDirectoryLeavesTheBlockOut) {
  Load(testing::SampleOf(false, DirectoryLayout::Titled, 0x10, 3, 20));
  // 255 titled entries would run 259 bytes past the directory.
  Patch(std::int64_t{BlockSize} + capture::k60D.directoryOffset + capture::TitledImageCount, {0xFF});
  SaveResult r = Write(0xFFFF, 1, 3, view_);
  EXPECT_EQ(r.outcome, SaveOutcome::Incomplete);
  EXPECT_EQ(r.damagedBlocks, 1);
  EXPECT_EQ(view_.messages,
            std::vector<std::string>{"The directory of 1 block is damaged; its images were left out."});
  std::size_t others = 0;
  for (const auto& im : sample_.summary.images) others += im.block != 2;
  EXPECT_EQ(ReadBack().size(), others);
}

// A selected image that only just fits a block, then an unselected camera's
// image with 9 audio sectors: the repeat of the big image with that audio
// fits no block. It is left out and counted; the excerpt is still written.
TEST_F(CameraWriterTest, RepeatThatFitsNoBlockIsLeftOut) {
  const std::int64_t dir = capture::k60D.directoryOffset;
  Bytes file(2 * std::size_t{BlockSize}, 0);
  auto put = [&](std::int64_t at, std::int64_t value, int n) {
    for (int i = 0; i < n; ++i)
      file[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(value >> 8 * (n - 1 - i));
  };
  const std::int32_t L = 2090000;  // passes the room test alone, not with 9 more sectors
  for (std::int32_t i = 16; i < L; ++i) file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 | 1);
  put(capture::ImageLengthField60D, L / 4, 4);
  const std::int64_t second = 4083 * 512;  // image 2 at sector 4085, up to sector 4095
  put(second - 56, 0x38010000, 4);
  put(second - 56 + 4, 100, 4);
  put(second - 56 + 8, 0x43616D31, 4);  // "Cam1"
  put(second + capture::ImageLengthField60D, 4, 4);
  put(second + 512 - 56, 0x38010000, 4);
  put(second + 512 - 56 + 4, 101, 4);
  std::fill(file.begin() + second + 512, file.begin() + 4093 * 512, std::uint8_t{0xA5});
  for (std::int64_t b : {std::int64_t{0}, std::int64_t{BlockSize}}) {
    put(b + dir + 4, 100, 4);
    put(b + dir + 8, 101, 4);
    put(b + dir + capture::DirHeaderLength, 0x2430, 2);
    put(b + dir + capture::FourVideoStandard, 0x8000, 2);
  }
  put(dir + capture::FourCameraMask, 0x0003, 2);
  put(dir + capture::FourImageCount, 2, 2);
  put(dir + 36, 0x00020000, 4);
  put(dir + 40, 0x0FF54801, 4);  // sector 4085, 9 audio sectors, camera 2
  put(dir + 44, 0x0FFF0000, 4);
  put(BlockSize + dir + 36, 0x00020000, 4);  // block 2: no image
  sample_.path = dir_.File("src.60D");
  testing::WriteAll(sample_.path, file);
  sample_.options.is20D = false;
  ASSERT_TRUE(capture::CheckSourceFile(src_, sample_.path));
  target_ = dir_.File("out.60D");

  for (ReadMode mode : {ReadMode::WholeBlock, ReadMode::PerImage}) {
    RecordingView view(flags_);
    SaveResult r = Write(0x0001, 1, 2, view, mode);
    EXPECT_EQ(r.outcome, SaveOutcome::Incomplete);
    EXPECT_EQ(r.damagedImages, 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{"1 damaged image was left out."});
    EXPECT_TRUE(view.Done());
    std::vector<ImageRecord> got = ReadBack();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "Cam1");
    EXPECT_EQ(got[0].seconds, 100);
    EXPECT_EQ(got[0].image, testing::Slice(file, 0, L));
    EXPECT_TRUE(got[0].audio.empty());
  }
}

TEST(DamageMessageTest, CountsImagesAndBlocks) {
  auto msg = [](std::int32_t images, std::int32_t blocks) {
    SaveResult r;
    r.damagedImages = images;
    r.damagedBlocks = blocks;
    return DamageMessage(r);
  };
  EXPECT_EQ(msg(0, 0), "");
  EXPECT_EQ(msg(1, 0), "1 damaged image was left out.");
  EXPECT_EQ(msg(3, 0), "3 damaged images were left out.");
  EXPECT_EQ(msg(2, 2), "2 damaged images were left out. The directories of 2 blocks are damaged; their images "
                       "were left out.");
}

TEST(PercentTextTest, RoundsHalfAwayFromZero) {
  EXPECT_EQ(PercentText(47.5), "48%");
  EXPECT_EQ(PercentText(0.5), "1%");
  EXPECT_EQ(PercentText(23.75), "24%");
  EXPECT_EQ(PercentText(71.25), "71%");
  EXPECT_EQ(PercentText(32.333), "32%");
  EXPECT_EQ(PercentText(100), "100%");
}

}  // namespace
}  // namespace trimora::extract

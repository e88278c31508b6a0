// The sample writer's files are the fixtures of most other tests, so they are
// checked here against the capture readers and against a decoder of the
// directory layouts written out independently in this file.
#include "tools/sample_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "capture/codecs.h"
#include "capture/file_processing.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/temp_dir.h"

namespace trimora::tools {
namespace {

using capture::DirectoryLayout;
using testing::ReadAll;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

struct Case {
  const char* name;
  bool is20D;
  DirectoryLayout layout;
  std::uint8_t typeByte;
  std::int32_t cameras;
  bool pal;
  std::uint32_t absent;  // cameras never written
};

const Case kCases[] = {
    {"FourByte60D", false, DirectoryLayout::FourByte, 0x30, 16, false, 0},
    {"FourByte20D", true, DirectoryLayout::FourByte, 0x60, 16, true, 0},
    {"FourByte60DFewCameras", false, DirectoryLayout::FourByte, 0x30, 6, true, 1u << 4},
    {"SixByte", false, DirectoryLayout::SixByte, 0x20, 32, false, 0},
    {"SixBytePal", false, DirectoryLayout::SixByte, 0x20, 20, true, 1u << 17},
    {"Titled00", false, DirectoryLayout::Titled, 0x00, 16, true, 0},
    {"Titled10", false, DirectoryLayout::Titled, 0x10, 12, false, 1u << 0},
};

std::uint32_t Be(const Bytes& b, std::int64_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b.at(static_cast<std::size_t>(at + i));
  return v;
}

// One directory entry, decoded by the rules of its layout.
struct Entry {
  std::int32_t sector = 0, camera = 0, flags = 0, textSectors = 0, audioSectors = 0, timeOffset = 0;
};

struct Directory {
  std::uint32_t startAgain = 0, start = 0, end = 0, headerLength = 0, type = 0, sequence = 0;
  std::uint32_t cameras = 0;  // bit c = camera c + 1
  std::uint32_t flag1 = 0, flag2 = 0, flag3 = 0, text = 0;
  bool defaultStandard = false;
  std::vector<Entry> entries;
  std::int32_t endSector = 0;
  std::string titles[16];
};

Directory Decode(const Bytes& file, std::int32_t block, const Case& c) {
  const auto& g = capture::Geometry(c.is20D);
  const std::int64_t d = static_cast<std::int64_t>(block - 1) * capture::BlockSize + g.directoryOffset;
  Directory r;
  r.startAgain = Be(file, d, 4);
  r.start = Be(file, d + 4, 4);
  r.end = Be(file, d + 8, 4);
  r.headerLength = file.at(d + 12);
  r.type = file.at(d + 13);
  r.sequence = Be(file, d + 14, 4);
  if (c.layout == DirectoryLayout::FourByte) {
    r.cameras = Be(file, d + 18, 2);
    r.flag1 = Be(file, d + 20, 2);
    r.flag3 = Be(file, d + 22, 2);
    EXPECT_EQ(Be(file, d + 24, 4), 0u);
    r.flag2 = Be(file, d + 28, 2);
    r.text = Be(file, d + 30, 2);
    std::uint32_t n = Be(file, d + 32, 2);
    EXPECT_EQ(Be(file, d + 34, 2) & 0x7FFF, 0u);
    r.defaultStandard = file.at(d + 34) & 0x80;
    EXPECT_LE(36 + 4 * (n + 1), static_cast<std::uint32_t>(g.directorySize));
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int64_t e = d + 36 + 4 * i;
      EXPECT_EQ(file.at(e) & 0xC0, 0) << "entry " << i;
      EXPECT_EQ(file.at(e + 2) & 0x04, 0) << "entry " << i;
      EXPECT_EQ(file.at(e + 3) & 0xF0, 0) << "entry " << i;
      r.entries.push_back({static_cast<std::int32_t>(Be(file, e, 2) & 0x0FFF), file.at(e + 3) & 0x0F,
                           (file.at(e) >> 4) & 3, file.at(e + 2) & 3, file.at(e + 2) >> 3, 0});
    }
    const std::int64_t endEntry = d + 36 + 4 * n;
    r.endSector = static_cast<std::int32_t>(Be(file, endEntry, 2) & 0x0FFF);
    EXPECT_EQ(Be(file, endEntry + 2, 2), 0u);
  } else if (c.layout == DirectoryLayout::SixByte) {
    r.defaultStandard = file.at(d + 18) & 0x10;
    r.cameras = Be(file, d + 22, 2) | Be(file, d + 20, 2) << 16;
    std::uint32_t n = Be(file, d + 32, 2);
    EXPECT_LE(64 + 6 * n + 4, 1024u);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int64_t e = d + 64 + 6 * i;
      r.entries.push_back({static_cast<std::int32_t>(Be(file, e + 2, 2) & 0x0FFF), file.at(e + 5),
                           (file.at(e + 2) >> 4) & 3, 0, 0, static_cast<std::int32_t>(Be(file, e, 2))});
    }
    r.endSector = static_cast<std::int32_t>(Be(file, d + 64 + 6 * n + 2, 2) & 0x0FFF);
  } else {
    r.cameras = Be(file, d + 18, 2);
    for (int k = 0; k < 16; ++k) {
      std::string t;
      for (int i = 0; i < 16 && file.at(d + 29 + 16 * k + i) != 0; ++i) t += static_cast<char>(file.at(d + 29 + 16 * k + i));
      r.titles[k] = t;
    }
    std::uint32_t n = file.at(d + 285);
    r.defaultStandard = file.at(d + 287) & 0x04;
    EXPECT_LE(288 + 5 * n + 4, 1024u);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int64_t e = d + 288 + 5 * i;
      const std::uint8_t b4 = file.at(e + 4);
      r.entries.push_back({static_cast<std::int32_t>(Be(file, e + 2, 2)), b4 & 0x0F, (b4 >> 4) & 3, b4 >> 7, 0,
                           static_cast<std::int32_t>(Be(file, e, 2))});
    }
    r.endSector = static_cast<std::int32_t>(Be(file, d + 288 + 5 * n + 2, 2));
  }
  return r;
}

std::string FileName(const TempDir& dir, const Case& c, const char* stem = "sample") {
  return dir.File(std::string(stem) + (c.is20D ? ".20D" : ".60D"));
}

SampleOptions OptionsFor(const Case& c, std::uint32_t seed = 7) {
  SampleOptions o;
  o.is20D = c.is20D;
  o.layout = c.layout;
  o.typeByte = c.typeByte;
  o.cameras = c.cameras;
  o.pal = c.pal;
  o.absentCameras = c.absent;
  o.blocks = 4;
  o.seed = seed;
  return o;
}

class SampleLayoutTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    path_ = FileName(dir_, GetParam());
    summary_ = WriteSample(path_, OptionsFor(GetParam()));
    file_ = ReadAll(path_);
  }
  std::vector<const SampleImage*> ImagesOf(std::int32_t block) const {
    std::vector<const SampleImage*> out;
    for (const auto& im : summary_.images)
      if (im.block == block) out.push_back(&im);
    return out;
  }

  TempDir dir_;
  std::string path_;
  SampleSummary summary_;
  Bytes file_;
};

TEST_P(SampleLayoutTest, CaptureReadersSeeTimesTypeByteAndCameras) {
  const Case& c = GetParam();
  ASSERT_EQ(file_.size(), 4u * capture::BlockSize);
  platform::PosixFileSystem fs;
  capture::mdlFileProcessing state(fs);
  ASSERT_TRUE(capture::CheckSourceFile(state, path_));
  EXPECT_EQ(state.gIs20D, c.is20D);
  EXPECT_EQ(state.gBlockType, c.typeByte);
  EXPECT_EQ(capture::LayoutFor(state.gIs20D, state.gBlockType), c.layout);
  ASSERT_EQ(state.gBlockCount, 4);
  std::uint32_t all = 0;
  for (std::int32_t b = 1; b <= 4; ++b) {
    EXPECT_EQ(state.gBlockStartSeconds[b], summary_.blockStart[b]) << "block " << b;
    EXPECT_EQ(state.gBlockEndSeconds[b], summary_.blockEnd[b]) << "block " << b;
    EXPECT_EQ(state.gBlockStartTimes[b], capture::SecondsToDateTime(summary_.blockStart[b]));
    all |= summary_.blockCameras[b];
  }
  EXPECT_EQ(state.gBlockStartSeconds[1], 2000000000);

  state.CheckCameraAvailability(path_, 1, 4);
  for (std::int32_t b = 1; b <= 4; ++b) {
    std::uint32_t seen = static_cast<std::uint32_t>(state.gBlockCameraMask[b]);
    if (c.layout == DirectoryLayout::SixByte) seen |= static_cast<std::uint32_t>(state.gBlockCameraMaskHigh[b]) << 16;
    EXPECT_EQ(seen, summary_.blockCameras[b]) << "block " << b;
  }
  EXPECT_EQ(state.AvailableCameras(), all);
  EXPECT_EQ(all & c.absent, 0u);

  // A range of one block reads that block's mask only.
  state.CheckCameraAvailability(path_, 3, 3);
  EXPECT_EQ(state.AvailableCameras(), summary_.blockCameras[3]);
}

TEST_P(SampleLayoutTest, DirectoriesAgreeWithSummary) {
  const Case& c = GetParam();
  const auto& g = capture::Geometry(c.is20D);
  const std::int32_t maxSector = c.layout == DirectoryLayout::Titled ? 0xFFFF : 0x0FFF;
  for (std::int32_t b = 1; b <= 4; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    Directory d = Decode(file_, b, c);
    auto images = ImagesOf(b);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(d.startAgain, d.start);
    EXPECT_EQ(d.start, static_cast<std::uint32_t>(summary_.blockStart[b]));
    EXPECT_EQ(d.end, static_cast<std::uint32_t>(summary_.blockEnd[b]));
    EXPECT_EQ(d.headerLength, 36u);
    EXPECT_EQ(d.type, c.typeByte);
    EXPECT_EQ(d.sequence, static_cast<std::uint32_t>(b));
    EXPECT_EQ(d.defaultStandard, !c.pal);
    ASSERT_EQ(d.entries.size(), images.size());

    std::uint32_t cameras = 0, flag1 = 0, flag2 = 0, flag3 = 0, text = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const SampleImage& im = *images[i];
      const Entry& e = d.entries[i];
      EXPECT_EQ(e.sector, im.sector) << "image " << i;
      EXPECT_EQ(e.camera, im.camera) << "image " << i;
      EXPECT_EQ(e.flags, im.flags) << "image " << i;
      EXPECT_EQ(e.textSectors, im.textSectors) << "image " << i;
      EXPECT_EQ(e.audioSectors, im.audioSectors) << "image " << i;
      if (c.layout != DirectoryLayout::FourByte) {
        EXPECT_EQ(static_cast<std::int64_t>(d.start) + e.timeOffset, im.seconds) << "image " << i;
      }
      EXPECT_EQ(im.imageOffset, static_cast<std::int64_t>(b - 1) * capture::BlockSize +
                                    static_cast<std::int64_t>(e.sector - g.sectorBias) * capture::SectorSize);
      const std::int32_t next = i + 1 < images.size() ? d.entries[i + 1].sector : d.endSector;
      EXPECT_LT(e.sector, next) << "image " << i;
      std::uint32_t bit = 1u << im.camera;
      cameras |= bit;
      if (im.flags == 1) flag1 |= bit;
      if (im.flags == 2) flag2 |= bit;
      if (im.flags == 3) flag3 |= bit;
      if (im.textSectors > 0) text |= bit;
    }
    EXPECT_EQ(d.entries.front().sector, g.sectorBias) << "the first image starts the data area";
    EXPECT_LE(d.endSector, maxSector);
    EXPECT_LE(static_cast<std::int64_t>(d.endSector - g.sectorBias) * capture::SectorSize, g.directoryOffset);
    EXPECT_EQ(d.cameras, cameras);
    EXPECT_EQ(summary_.blockCameras[b], cameras);
    if (c.layout == DirectoryLayout::FourByte) {
      EXPECT_EQ(d.flag1, flag1);
      EXPECT_EQ(d.flag2, flag2);
      EXPECT_EQ(d.flag3, flag3);
      EXPECT_EQ(d.text, text);
    }
    if (c.layout == DirectoryLayout::Titled) {
      for (std::int32_t k = c.cameras; k < 16; ++k) EXPECT_EQ(d.titles[k], "") << "camera " << k + 1;
      for (const auto* im : images) EXPECT_EQ(d.titles[im->camera], im->title);
    }
  }
}

TEST_P(SampleLayoutTest, ImagesTrailersAndTextsLieWhereTheDirectorySays) {
  const Case& c = GetParam();
  const auto& g = capture::Geometry(c.is20D);
  for (std::int32_t b = 1; b <= 4; ++b) {
    Directory d = Decode(file_, b, c);
    auto images = ImagesOf(b);
    const std::int64_t blockAt = static_cast<std::int64_t>(b - 1) * capture::BlockSize;
    for (std::size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(b) + " image " + std::to_string(i));
      const SampleImage& im = *images[i];
      const std::int32_t next = i + 1 < images.size() ? d.entries[i + 1].sector : d.endSector;
      const std::int64_t spanEnd = blockAt + static_cast<std::int64_t>(next - g.sectorBias) * capture::SectorSize;
      // The image header gives exactly the image's length.
      if (c.is20D) {
        EXPECT_EQ(Be(file_, im.imageOffset + 20, 4) * 4 + 24, static_cast<std::uint32_t>(im.imageLength));
      } else {
        EXPECT_EQ(im.imageLength % 4, 0);
        EXPECT_GE(im.imageLength, 16);
        EXPECT_EQ(Be(file_, im.imageOffset + 12, 4) * 4, static_cast<std::uint32_t>(im.imageLength));
      }
      std::int64_t textAt = -1;
      if (c.layout == DirectoryLayout::FourByte) {
        const std::int64_t trailer =
            spanEnd - static_cast<std::int64_t>(im.textSectors + im.audioSectors) * capture::SectorSize - 56;
        EXPECT_LE(im.imageOffset + im.imageLength, trailer);
        EXPECT_EQ(Be(file_, trailer, 4), 0x38010000u);
        EXPECT_EQ(Be(file_, trailer + 4, 4), static_cast<std::uint32_t>(im.seconds));
        std::string title;
        for (int k = 0; k < 16 && file_.at(trailer + 8 + k) != 0; ++k) title += static_cast<char>(file_.at(trailer + 8 + k));
        EXPECT_EQ(title, im.title);
        for (int k = static_cast<int>(im.title.size()); k < 48; ++k) EXPECT_EQ(file_.at(trailer + 8 + k), 0);
        if (im.textSectors > 0) textAt = trailer + 56;
      } else if (c.layout == DirectoryLayout::Titled) {
        EXPECT_LE(im.imageOffset + im.imageLength, spanEnd - im.textSectors * capture::SectorSize);
        if (im.textSectors > 0) textAt = spanEnd - capture::SectorSize;
      } else {
        EXPECT_EQ(im.title, "Camera " + std::to_string(im.camera + 1));
        EXPECT_LE(im.imageOffset + im.imageLength, spanEnd);
      }
      if (textAt < 0) {
        EXPECT_EQ(im.text, "");
        continue;
      }
      EXPECT_EQ(Be(file_, textAt, 4), 0x20000802u);
      EXPECT_EQ(Be(file_, textAt + 4, 4), static_cast<std::uint32_t>(im.textLength));
      std::int32_t count = im.textLength;
      Bytes sector(file_.begin() + textAt, file_.begin() + textAt + 512);
      EXPECT_EQ(capture::ReadCountedText(sector, 12, count), im.text);
      EXPECT_EQ(count, std::min(im.textLength, 500));
    }
  }
}

TEST_P(SampleLayoutTest, CoversTheCasesReadersMustHandle) {
  const Case& c = GetParam();
  std::set<int> flags;
  bool longText = false, highByte = false, audio = false, twoTextSectors = false;
  for (std::size_t i = 0; i < summary_.images.size(); ++i) {
    const SampleImage& im = summary_.images[i];
    flags.insert(im.flags);
    longText |= im.textLength > 500;
    highByte |= std::any_of(im.text.begin(), im.text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    audio |= im.audioSectors > 0;
    twoTextSectors |= im.textSectors == 2;
    if (i > 0) {
      EXPECT_LE(summary_.images[i - 1].seconds, im.seconds) << "images in time order";
    }
  }
  EXPECT_EQ(flags.size(), 4u);
  for (std::int32_t b = 1; b <= 4; ++b) {
    auto images = ImagesOf(b);
    EXPECT_EQ(summary_.blockStart[b], images.front()->seconds);
    EXPECT_EQ(summary_.blockEnd[b], images.back()->seconds);
    if (b > 1) {
      EXPECT_LT(summary_.blockEnd[b - 1], summary_.blockStart[b]);
    }
    EXPECT_NE(summary_.blockCameras[b], 0u);
  }
  // Some camera that takes part is missing from some block.
  std::uint32_t every = ~0u, any = 0;
  for (std::int32_t b = 1; b <= 4; ++b) {
    every &= summary_.blockCameras[b];
    any |= summary_.blockCameras[b];
  }
  EXPECT_NE(every, any);
  if (c.layout != DirectoryLayout::SixByte) {
    EXPECT_TRUE(longText);
    EXPECT_TRUE(highByte);
  }
  EXPECT_EQ(audio, c.layout == DirectoryLayout::FourByte);
  EXPECT_EQ(twoTextSectors, c.layout == DirectoryLayout::FourByte);
}

TEST_P(SampleLayoutTest, SameSeedSameBytesOtherSeedOtherBytes) {
  const Case& c = GetParam();
  std::string again = FileName(dir_, c, "again"), other = FileName(dir_, c, "other");
  WriteSample(again, OptionsFor(c));
  WriteSample(other, OptionsFor(c, 8));
  EXPECT_TRUE(ReadAll(again) == file_);
  EXPECT_FALSE(ReadAll(other) == file_);
}

TEST_P(SampleLayoutTest, SparseSampleHasTheSameDirectoriesAndEmptyDataAreas) {
  const Case& c = GetParam();
  const auto& g = capture::Geometry(c.is20D);
  SampleOptions o = OptionsFor(c);
  o.sparse = true;
  std::string sparse = FileName(dir_, c, "sparse");
  SampleSummary s = WriteSample(sparse, o);
  Bytes bytes = ReadAll(sparse);
  ASSERT_EQ(bytes.size(), file_.size());
  ASSERT_EQ(s.images.size(), summary_.images.size());
  for (std::int32_t b = 0; b < 4; ++b) {
    auto at = static_cast<std::ptrdiff_t>(b) * capture::BlockSize;
    EXPECT_TRUE(std::equal(bytes.begin() + at + g.directoryOffset, bytes.begin() + at + capture::BlockSize,
                           file_.begin() + at + g.directoryOffset))
        << "block " << b + 1;
    EXPECT_TRUE(std::all_of(bytes.begin() + at, bytes.begin() + at + g.directoryOffset, [](auto v) { return v == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SampleLayoutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleWriterTest, RefusesOptionsThatMakeNoReadableSource) {
  struct Bad {
    const char* what;
    void (*change)(SampleOptions&);
  };
  const Bad bad[] = {
      {"one block", [](SampleOptions& o) { o.blocks = 1; }},
      {"20D six-byte", [](SampleOptions& o) { o.is20D = true, o.layout = DirectoryLayout::SixByte, o.typeByte = 0x20; }},
      {"20D type 0x30", [](SampleOptions& o) { o.is20D = true; }},
      {"four-byte type 0x20", [](SampleOptions& o) { o.typeByte = 0x20; }},
      {"titled type 0x30", [](SampleOptions& o) { o.layout = DirectoryLayout::Titled; }},
      {"no layout", [](SampleOptions& o) { o.layout = DirectoryLayout::None; }},
      {"no camera", [](SampleOptions& o) { o.cameras = 0; }},
      {"17 cameras, four-byte", [](SampleOptions& o) { o.cameras = 17; }},
      {"33 cameras, six-byte",
       [](SampleOptions& o) { o.layout = DirectoryLayout::SixByte, o.typeByte = 0x20, o.cameras = 33; }},
      {"every camera absent", [](SampleOptions& o) { o.cameras = 2, o.absentCameras = 3; }},
      {"no images", [](SampleOptions& o) { o.imagesPerBlock = 0; }},
      {"time past 2028", [](SampleOptions& o) { o.startSeconds = 2147483000; }},
      {"negative time", [](SampleOptions& o) { o.startSeconds = -1; }},
  };
  TempDir dir;
  for (const Bad& b : bad) {
    SampleOptions o;
    b.change(o);
    EXPECT_THROW(WriteSample(dir.File("x.60D"), o), std::invalid_argument) << b.what;
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SampleWriterTest, FailedWriteLeavesNoFileAndKeepsTheOldOne) {
  TempDir dir;
  platform::PosixFileSystem real;
  platform::FaultyFileSystem faulty(real);
  const std::string path = dir.File("keep.60D");
  testing::WriteAll(path, {1, 2, 3});

  faulty.write_limit = 3 * capture::BlockSize;  // a full disk in the middle of block 2
  EXPECT_THROW(WriteSample(faulty, path, SampleOptions{}), std::runtime_error);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.60D"});
  EXPECT_EQ(ReadAll(path), (Bytes{1, 2, 3}));

  faulty.write_limit = platform::FaultyFileSystem::kNever;
  faulty.fail_move = true;
  EXPECT_THROW(WriteSample(faulty, path, SampleOptions{}), std::runtime_error);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.60D"});

  faulty.fail_move = false;
  faulty.fail_create = true;
  EXPECT_THROW(WriteSample(faulty, path, SampleOptions{}), std::runtime_error);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.60D"});
}

TEST(SampleWriterTest, ImagesPerBlockIsCappedByTheLayout) {
  TempDir dir;
  SampleOptions o;
  o.is20D = true;
  o.typeByte = 0x60;
  o.imagesPerBlock = 5000;
  o.blocks = 2;
  SampleSummary s = WriteSample(dir.File("many.20D"), o);
  std::int32_t inFirst = static_cast<std::int32_t>(
      std::count_if(s.images.begin(), s.images.end(), [](const SampleImage& im) { return im.block == 1; }));
  EXPECT_GT(inFirst, 246);  // more than a 60D directory could list
  EXPECT_LE(inFirst, 758);

  o = SampleOptions{};
  o.layout = DirectoryLayout::Titled;
  o.typeByte = 0x10;
  o.imagesPerBlock = 5000;
  o.blocks = 2;
  s = WriteSample(dir.File("many.60D"), o);
  platform::PosixFileSystem fs;
  capture::mdlFileProcessing state(fs);
  EXPECT_TRUE(capture::CheckSourceFile(state, dir.File("many.60D")));
  EXPECT_LE(s.images.size(), 2u * 146);
}

}  // namespace
}  // namespace trimora::tools

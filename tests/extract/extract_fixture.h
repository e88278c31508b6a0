// Shared pieces of the extraction tests: a save view that records what the
// engines do to it and can cancel or close at a given block, and a reader
// that decodes an excerpt back into its images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/file_processing.h"
#include "extract/engines.h"
#include "extract/progress.h"
#include "platform/fake/faulty_files.h"
#include "tests/common/temp_dir.h"
#include "tools/sample_writer.h"

namespace trimora::testing {

using Bytes = std::vector<std::uint8_t>;

// Records every call. In the yield after block `cancelAt` it clears
// gSaveRunning, as a click on the window's Cancel does; with closeOnCancel it
// also reports itself closed from then on and counts any later call as a
// fault.
class RecordingView : public extract::ExcerptProgress {
 public:
  explicit RecordingView(extract::SaveFlags& flags) : flags_(flags) {}

  std::int32_t cancelAt = 0;
  bool closeOnCancel = false;

  std::vector<std::string> messages;
  std::vector<std::string> percents;
  std::vector<float> progress;
  bool completed = false;  // the closing 100 came: the output is complete and named
  bool waitPointer = false;
  int yields = 0;
  int callsAfterClose = 0;

  void Progress(double p, std::int32_t block, std::int32_t) override {
    Touch();
    progress.push_back(static_cast<float>(p));
    percents.push_back(extract::PercentText(p));
    if (block == 0) {
      completed = true;
    } else {
      block_ = block;
    }
  }
  void SetWaitPointer(bool w) override { Touch(); waitPointer = w; }
  void Yield() override {
    Touch();
    ++yields;
    if (block_ != 0 && block_ == cancelAt) {
      flags_.gSaveRunning = false;
      if (closeOnCancel) closed_ = true;
    }
    block_ = 0;
  }
  void Message(const std::string& t) override { Touch(); messages.push_back(t); }
  bool IsOpen() const override { return !closed_; }

  bool Done() const { return completed; }

 private:
  void Touch() {
    if (closed_) ++callsAfterClose;
  }
  extract::SaveFlags& flags_;
  bool closed_ = false;
  std::int32_t block_ = 0;
};

// One image as a reader of a capture file sees it.
struct ImageRecord {
  std::int32_t camera = 0;
  std::int32_t seconds = 0;
  std::int16_t flags = 0;
  std::string title, text;
  Bytes image, audio;
  bool operator==(const ImageRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ImageRecord& r) {
  return os << "{camera " << r.camera << ", seconds " << r.seconds << ", flags " << r.flags << ", title '"
            << r.title << "', text " << r.text.size() << " bytes, image " << r.image.size() << " bytes, audio "
            << r.audio.size() << " bytes}";
}

inline std::uint32_t Be(const Bytes& b, std::int64_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b.at(static_cast<std::size_t>(at + i));
  return v;
}

inline Bytes Slice(const Bytes& b, std::int64_t at, std::int64_t n) {
  return Bytes(b.begin() + at, b.begin() + at + n);
}

// The end sector of a source block as its directory's end entry holds it.
inline std::int32_t EndSector(const Bytes& file, const tools::SampleOptions& o, std::int32_t block,
                              std::int32_t count) {
  const auto& g = capture::Geometry(o.is20D);
  const std::int64_t dir = std::int64_t{block - 1} * capture::BlockSize + g.directoryOffset;
  switch (o.layout) {
    case capture::DirectoryLayout::FourByte:
      return static_cast<std::int32_t>(Be(file, dir + capture::FourEntries + 4 * count, 2) & 0x0FFF);
    case capture::DirectoryLayout::SixByte:
      return static_cast<std::int32_t>(Be(file, dir + capture::SixEntries + 6 * count + 2, 2) & 0x0FFF);
    default:
      return static_cast<std::int32_t>(Be(file, dir + capture::TitledEntries + 5 * count + 2, 2));
  }
}

// What a camera-filtered excerpt of blocks first..last with mask must hold,
// from the sample's own record of what it wrote.
inline std::vector<ImageRecord> ExpectedExcerpt(const tools::SampleSummary& s, const Bytes& file,
                                                const tools::SampleOptions& o, std::uint32_t mask,
                                                std::int32_t first, std::int32_t last) {
  const auto& g = capture::Geometry(o.is20D);
  std::vector<ImageRecord> out;
  bool written = false;
  ImageRecord lastImage;
  for (std::size_t k = 0; k < s.images.size(); ++k) {
    const tools::SampleImage& im = s.images[k];
    if (im.block < first || im.block > last) continue;
    std::int32_t next = 0;
    if (k + 1 < s.images.size() && s.images[k + 1].block == im.block) {
      next = s.images[k + 1].sector;
    } else {
      std::int32_t count = 0;
      for (const auto& other : s.images) count += other.block == im.block;
      next = EndSector(file, o, im.block, count);
    }
    const std::int64_t blockAt = std::int64_t{im.block - 1} * capture::BlockSize;
    const std::int64_t end = blockAt + std::int64_t{next - g.sectorBias} * capture::SectorSize;
    const bool audioLayout = o.layout == capture::DirectoryLayout::FourByte;
    Bytes audio = audioLayout ? Slice(file, end - std::int64_t{im.audioSectors} * 512, im.audioSectors * 512) : Bytes{};
    const bool selected = im.camera < 16 && (mask >> im.camera & 1u);
    if (!selected) {
      if (audioLayout && im.audioSectors > 0 && written) {
        ImageRecord repeat = lastImage;
        repeat.audio = audio;
        out.push_back(repeat);
      }
      continue;
    }
    ImageRecord r;
    r.camera = im.camera;
    r.seconds = im.seconds;
    r.flags = im.flags;
    r.title = im.title;
    r.text = im.text;
    r.image = Slice(file, im.imageOffset, im.imageLength);
    r.audio = audio;
    out.push_back(r);
    lastImage = r;
    lastImage.audio.clear();
    written = true;
  }
  return out;
}

// Reads an excerpt written by the builder back through the scan and the
// image index: its last block (which ends with its directory) is first laid
// out as a whole block, so that the readers find every directory in place.
inline std::vector<ImageRecord> ReadBackExcerpt(capture::mdlFileProcessing& reader, const std::string& path,
                                                bool is20D, bool* notPAL = nullptr) {
  const auto& g = capture::Geometry(is20D);
  Bytes file = ReadAll(path);
  if (file.empty()) return {};
  const std::int64_t whole = static_cast<std::int64_t>(file.size()) / capture::BlockSize;
  const std::int64_t rest = static_cast<std::int64_t>(file.size()) % capture::BlockSize;
  if (rest != 0) {
    Bytes dir(file.end() - g.directorySize, file.end());
    file.resize(static_cast<std::size_t>(whole * capture::BlockSize + rest - g.directorySize));
    file.resize(static_cast<std::size_t>((whole + 1) * capture::BlockSize), 0);
    std::copy(dir.begin(), dir.end(), file.begin() + whole * capture::BlockSize + g.directoryOffset);
  }
  TempDir scratch;
  const std::string laidOut = scratch.File(is20D ? "whole.20D" : "whole.60D");
  WriteAll(laidOut, file);

  reader.gIs20D = is20D;
  EXPECT_EQ(reader.ScanSourceFile(laidOut), 1) << "the excerpt's type byte is not valid";
  extract::ImageTables t;
  extract::IndexBlockImages(reader, t, laidOut, 1, reader.gBlockCount);
  if (notPAL) *notPAL = t.gVideoNotPAL;
  EXPECT_EQ(t.layout, capture::DirectoryLayout::FourByte);
  std::vector<ImageRecord> out;
  for (std::int32_t b = 1; b <= t.blocks; ++b) {
    EXPECT_FALSE(t.gDirectoryDamaged[b] || t.gDirectoryShort[b]) << "block " << b;
    const std::int64_t blockAt = std::int64_t{b - 1} * capture::BlockSize;
    for (std::int32_t i = 1; i <= t.gImageCount[b]; ++i) {
      extract::ImageSpan span;
      EXPECT_TRUE(extract::GetImageSpan(t, is20D, b, i, span)) << "block " << b << " image " << i;
      const std::int64_t at = blockAt + span.begin, end = blockAt + span.end;
      const std::int64_t L = is20D ? std::int64_t{Be(file, at + capture::ImageLengthField20D, 4)} * 4 + 24
                                   : std::int64_t{Be(file, at + capture::ImageLengthField60D, 4)} * 4;
      const std::int32_t T = t.gImageTextSectors[b][i], A = t.gImageAudioSectors[b][i];
      const std::int64_t trailer = end - std::int64_t{T + A} * 512 - capture::TrailerSize;
      ImageRecord r;
      r.camera = t.gImageCamera[b][i];
      r.flags = t.gImageFlags[b][i];
      r.image = Slice(file, at, L);
      r.audio = Slice(file, end - std::int64_t{A} * 512, std::int64_t{A} * 512);
      Bytes tr = Slice(file, trailer, capture::TrailerSize + (T ? 512 : 0));
      EXPECT_EQ(tr[0], 0x38);
      r.title = capture::ReadZeroTerminatedText(tr, capture::TrailerTitle);
      r.seconds = static_cast<std::int32_t>(Be(tr, capture::TrailerSeconds, 4));
      if (T && Be(tr, 56, 4) == static_cast<std::uint32_t>(capture::TextTag)) {
        std::int32_t count = static_cast<std::int32_t>(Be(tr, 60, 4));
        r.text = capture::ReadCountedText(tr, 68, count);
      }
      out.push_back(r);
    }
  }
  return out;
}

// The final steps of writing an excerpt (create, flush, naming, the
// folder's flush), each failed on its own by a flag of FaultyFileSystem.
struct FinalStepFault {
  const char* name;
  bool platform::FaultyFileSystem::*flag;
};
inline constexpr FinalStepFault kFinalStepFaults[] = {
    {"create", &platform::FaultyFileSystem::fail_create},
    {"sync", &platform::FaultyFileSystem::fail_sync},
    {"move", &platform::FaultyFileSystem::fail_move},
    {"folder sync", &platform::FaultyFileSystem::fail_folder_sync},
};

// A sample source loaded as the main window loads it.
struct LoadedSample {
  std::string path;
  tools::SampleOptions options;
  tools::SampleSummary summary;
  Bytes bytes;
};

inline LoadedSample MakeSample(const TempDir& dir, const std::string& name, const tools::SampleOptions& o) {
  LoadedSample s;
  s.path = dir.File(name);
  s.options = o;
  s.summary = tools::WriteSample(s.path, o);
  s.bytes = ReadAll(s.path);
  return s;
}

inline tools::SampleOptions SampleOf(bool is20D, capture::DirectoryLayout layout, std::uint8_t type,
                                     std::int32_t blocks = 3, std::int32_t imagesPerBlock = 24) {
  tools::SampleOptions o;
  o.is20D = is20D;
  o.layout = layout;
  o.typeByte = type;
  o.blocks = blocks;
  o.cameras = layout == capture::DirectoryLayout::SixByte ? 32 : 16;
  o.imagesPerBlock = imagesPerBlock;
  return o;
}

// Names in dir other than the ones given (temporary files left behind).
inline std::vector<std::string> EntriesExcept(const TempDir& dir, std::vector<std::string> keep) {
  std::vector<std::string> left;
  for (const auto& name : dir.Entries())
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) left.push_back(name);
  return left;
}

}  // namespace trimora::testing

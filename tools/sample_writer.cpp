#include "tools/sample_writer.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "platform/posix/posix_files.h"

namespace trimora::tools {
namespace {

using capture::DirectoryLayout;
using platform::Bytes;

// splitmix64: small, fast, and the same output on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in lo..hi inclusive.
  std::int32_t Range(std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool OneIn(std::int32_t n) { return Range(0, n - 1) == 0; }
  void Fill(std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      std::uint64_t v = Next();
      for (int i = 0; i < 8 && n > 0; ++i, --n, v >>= 8) *p++ = static_cast<std::uint8_t>(v);
    }
  }

 private:
  std::uint64_t state_;
};

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v);
}

// Camera titles: plain ASCII mostly, one of exactly 16 characters (no zero
// byte after it in a directory) and one with a Latin-1 character.
constexpr const char* kTitles[16] = {
    "Entrance",    "Lobby",       "Car park",       "Parking garage 2", "Cash desk 1",    "Cash desk 2",
    "Stairs north", "Loading bay", "Caf\xE9 terrace", "Lift",             "Corridor B",     "Back door",
    "Roof",        "Server room", "Garden",         "Gate"};

// Texts that travel with images; some with Latin-1 characters.
constexpr const char* kTexts[] = {
    "Door 3 opened",
    "Alarm zone 2: motion detected",
    "Caisse 4 \xE9tat: ouverte",
    "Stra\xDF" "e gesperrt \xA7 12",
    "Operator note: \xABvan parked\xBB at bay 7",
    "POS 0017 total 12.50 \xA3",
    "Temperature 21\xB0" "C",
};

struct Planned {
  SampleImage image;
  std::string storedText;  // all textLength bytes that go into the sectors
  std::int32_t gapSectors = 0;  // extra zero sectors after the image's padding
  std::int32_t spanSectors = 0;
};

// Most images a block directory of the layout can list.
std::int32_t MaxImages(const SampleOptions& o) {
  switch (o.layout) {
    case DirectoryLayout::SixByte:
      return (capture::k60D.directorySize - capture::SixEntries - capture::EndEntrySize) / capture::SixEntrySize;
    case DirectoryLayout::Titled:
      return std::min(255, (capture::k60D.directorySize - capture::TitledEntries - capture::EndEntrySize) /
                               capture::TitledEntrySize);
    default:
      return capture::Geometry(o.is20D).maxImages;
  }
}

// Data sectors a block may use: up to the directory, and no end sector
// beyond what the entry can hold (12 bits; 16 in the titled layout).
std::int32_t RoomSectors(const SampleOptions& o) {
  const auto& g = capture::Geometry(o.is20D);
  std::int32_t maxSector = o.layout == DirectoryLayout::Titled ? 0xFFFF : 0x0FFF;
  return std::min(g.directoryOffset / capture::SectorSize, maxSector - g.sectorBias);
}

void Validate(const SampleOptions& o) {
  if (o.layout == DirectoryLayout::None) throw std::invalid_argument("unknown directory layout");
  if (o.is20D && o.layout != DirectoryLayout::FourByte)
    throw std::invalid_argument("a 20D file has the four-byte directory only");
  if (!capture::IsValidTypeByte(o.is20D, o.typeByte) || capture::LayoutFor(o.is20D, o.typeByte) != o.layout)
    throw std::invalid_argument("type byte does not match the directory layout");
  if (o.blocks < 2) throw std::invalid_argument("a sample needs at least 2 blocks");
  const std::int32_t maxCameras = capture::CameraSlots(o.is20D, o.typeByte);
  if (o.cameras < 1 || o.cameras > maxCameras) throw std::invalid_argument("camera count out of range");
  std::uint32_t all = o.cameras == 32 ? 0xFFFFFFFFu : (1u << o.cameras) - 1;
  if ((all & ~o.absentCameras) == 0) throw std::invalid_argument("every camera is absent");
  if ((all & ~o.absentCameras & ~o.burstCameras) == 0)
    throw std::invalid_argument("every camera is absent or records in bursts");
  if (o.imagesPerBlock < 1) throw std::invalid_argument("images per block must be at least 1");
  // Each image advances the clock by at most 2 s, each block by at most 3 s.
  std::int64_t span = static_cast<std::int64_t>(o.blocks) * (MaxImages(o) * 2 + 3);
  if (o.startSeconds < 0 || o.startSeconds + span > std::numeric_limits<std::int32_t>::max())
    throw std::invalid_argument("time stamps would run past 2028-01-19");
}

// Length of an image: a whole number of 4-byte words (after the 24-byte
// header in a 20D file), now and then ending on a sector boundary or in the
// last 56 bytes of a sector.
std::int32_t ImageLength(Rng& rng, bool is20D, std::int32_t maxWords) {
  std::int32_t header = is20D ? 24 : 0;
  std::int32_t minWords = is20D ? 0 : 4;
  switch (rng.Range(0, 9)) {
    case 0: return 512 * rng.Range(1, std::max(1, maxWords / 128));
    case 1: return 512 * rng.Range(0, std::max(0, maxWords / 128 - 1)) + 456 + 4 * rng.Range(0, 13);
    default: return header + 4 * rng.Range(minWords, std::max(minWords, maxWords));
  }
}

std::string MakeText(Rng& rng, bool longText) {
  std::string text = kTexts[rng.Range(0, static_cast<std::int32_t>(std::size(kTexts)) - 1)];
  if (!longText) return text;
  std::int32_t length = rng.Range(501, 900);
  std::string out;
  while (static_cast<std::int32_t>(out.size()) < length) out += text + "; ";
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Which of the cameras that record in bursts are quiet in each block: a
// run of 1 to 4 blocks with images, then 2 to 6 without, and so on, each
// camera starting in either. Drawn from a generator of its own, so that
// samples without bursts stay as they were.
class Bursts {
 public:
  explicit Bursts(const SampleOptions& o) : rng_(o.seed ^ 0xB0B5B0B5ull), cameras_(o.burstCameras) {
    for (int c = 0; c < 32; ++c) {
      recording_[c] = rng_.OneIn(2);
      left_[c] = recording_[c] ? rng_.Range(1, 4) : rng_.Range(2, 6);
    }
  }
  // The quiet cameras of the next block.
  std::uint32_t NextQuiet() {
    std::uint32_t quiet = 0;
    for (int c = 0; c < 32; ++c) {
      if (!(cameras_ >> c & 1u)) continue;
      if (left_[c] == 0) {
        recording_[c] = !recording_[c];
        left_[c] = recording_[c] ? rng_.Range(1, 4) : rng_.Range(2, 6);
      }
      left_[c] -= 1;
      if (!recording_[c]) quiet |= 1u << c;
    }
    return quiet;
  }

 private:
  Rng rng_;
  std::uint32_t cameras_;
  bool recording_[32] = {};
  std::int32_t left_[32] = {};
};

// Plans the images of one block (1-based) from the clock at *now; the
// cameras of quiet have no images in it.
std::vector<Planned> PlanBlock(Rng& rng, const SampleOptions& o, std::int32_t block, std::int32_t& now,
                               std::uint32_t quiet) {
  // Cameras in this block: most of them, never the absent or quiet ones,
  // and one more left out per block in turn so that presence varies.
  std::vector<std::int32_t> allowed;
  for (std::int32_t c = 0; c < o.cameras; ++c)
    if (!((o.absentCameras | quiet) >> c & 1u)) allowed.push_back(c);
  std::int32_t skipped = allowed.size() > 1 ? allowed[static_cast<std::size_t>(block - 1) % allowed.size()] : -1;
  std::vector<std::int32_t> present;
  for (std::int32_t c : allowed)
    if (c != skipped && !rng.OneIn(4)) present.push_back(c);
  if (present.empty()) {
    std::int32_t pick = allowed[static_cast<std::size_t>(rng.Range(0, static_cast<std::int32_t>(allowed.size()) - 1))];
    present.push_back(pick != skipped ? pick : allowed[(static_cast<std::size_t>(block)) % allowed.size()]);
  }
  for (std::size_t i = present.size(); i > 1; --i)
    std::swap(present[i - 1], present[static_cast<std::size_t>(rng.Range(0, static_cast<std::int32_t>(i) - 1))]);

  const auto& g = capture::Geometry(o.is20D);
  std::int32_t wanted = std::min(o.imagesPerBlock, MaxImages(o));
  std::int32_t target = std::min(rng.Range(std::max(1, wanted * 3 / 4), wanted * 5 / 4), MaxImages(o));
  std::int32_t room = RoomSectors(o);
  std::int32_t maxWords = std::clamp(room * capture::SectorSize * 3 / 4 / target / 4, 64, 16384);

  std::vector<Planned> plan;
  std::int32_t used = 0;
  for (std::int32_t i = 0; i < target; ++i) {
    Planned p;
    SampleImage& im = p.image;
    im.block = block;
    im.camera = present[static_cast<std::size_t>(i) % present.size()];
    if (i > 0) now += rng.Range(0, 2);
    im.seconds = now;
    im.flags = static_cast<std::int16_t>(rng.Range(0, 3));
    im.imageLength = ImageLength(rng, o.is20D, maxWords);
    std::int32_t imageSectors = (im.imageLength + capture::SectorSize - 1) / capture::SectorSize;
    if (o.layout == DirectoryLayout::FourByte) {
      // Padding to the sector end, one sector more when the trailer would
      // not fit (the image ends on a boundary or in the last 56 bytes).
      std::int32_t r = im.imageLength % capture::SectorSize;
      if (r == 0 || r > capture::SectorSize - capture::TrailerSize) imageSectors += 1;
    }
    p.gapSectors = rng.OneIn(8) ? 1 : 0;
    if (o.layout != DirectoryLayout::SixByte && rng.OneIn(4)) {
      p.storedText = MakeText(rng, rng.OneIn(4));
      im.textLength = static_cast<std::int32_t>(p.storedText.size());
      im.text = p.storedText.substr(0, capture::MaxTextLength);
      if (o.layout == DirectoryLayout::Titled) p.storedText = im.text;  // one sector holds 500 bytes
      im.textSectors = o.layout == DirectoryLayout::Titled ? 1 : (im.textLength > capture::MaxTextLength ? 2 : 1);
    }
    if (o.layout == DirectoryLayout::FourByte) {
      std::int32_t a = rng.Range(0, 29);
      im.audioSectors = a < 20 ? 0 : a < 28 ? rng.Range(1, 4) : a == 28 ? rng.Range(5, 30) : capture::MaxAudioSectors;
    }
    if (o.layout == DirectoryLayout::SixByte) {
      im.title = "Camera " + std::to_string(im.camera + 1);
    } else {
      im.title = kTitles[im.camera];
    }
    p.spanSectors = imageSectors + p.gapSectors + im.textSectors + im.audioSectors;
    if (used + p.spanSectors > room) break;
    im.sector = used + g.sectorBias;
    im.imageOffset = static_cast<std::int64_t>(block - 1) * capture::BlockSize +
                     static_cast<std::int64_t>(used) * capture::SectorSize;
    used += p.spanSectors;
    plan.push_back(std::move(p));
  }
  return plan;
}

// Lays the images of a planned block into its data area (block bytes from 0).
void FillData(std::uint8_t* block, const std::vector<Planned>& plan, const SampleOptions& o) {
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    const SampleImage& im = p.image;
    // Contents come from their own stream per image, so that the layout of
    // the file does not depend on them.
    Rng content(o.seed * 0x100000001B3ull ^ (static_cast<std::uint64_t>(im.block) << 24) ^ i);
    std::int64_t base = (im.sector - capture::Geometry(o.is20D).sectorBias) * capture::SectorSize;
    std::uint8_t* at = block + base;
    content.Fill(at, static_cast<std::size_t>(im.imageLength));
    Put32(at + (o.is20D ? capture::ImageLengthField20D : capture::ImageLengthField60D),
          capture::ImageLengthFieldValue(im.imageLength, o.is20D));
    std::uint8_t* end = at + static_cast<std::int64_t>(p.spanSectors) * capture::SectorSize;
    if (o.layout == DirectoryLayout::FourByte) {
      std::uint8_t* audio = end - static_cast<std::int64_t>(im.audioSectors) * capture::SectorSize;
      content.Fill(audio, static_cast<std::size_t>(im.audioSectors) * capture::SectorSize);
      std::uint8_t* text = audio - static_cast<std::int64_t>(im.textSectors) * capture::SectorSize;
      std::uint8_t* trailer = text - capture::TrailerSize;
      trailer[0] = capture::TrailerSize;
      trailer[1] = 0x01;
      Put32(trailer + capture::TrailerSeconds, static_cast<std::uint32_t>(im.seconds));
      std::copy(im.title.begin(), im.title.end(), trailer + capture::TrailerTitle);
      if (im.textSectors > 0) {
        Put32(text, capture::TextTag);
        Put32(text + capture::TextLengthField, static_cast<std::uint32_t>(im.textLength));
        std::copy(p.storedText.begin(), p.storedText.end(), text + capture::TextStart);
      }
    } else if (o.layout == DirectoryLayout::Titled && im.textSectors > 0) {
      std::uint8_t* text = end - capture::SectorSize;
      Put32(text, capture::TextTag);
      Put32(text + capture::TextLengthField, static_cast<std::uint32_t>(im.textLength));
      std::copy(p.storedText.begin(), p.storedText.end(), text + capture::TextStart);
    }
  }
}

// Builds the block directory of a planned block with sequence number block.
Bytes BuildDirectory(const std::vector<Planned>& plan, const SampleOptions& o, std::int32_t block,
                     std::int32_t endSector, std::uint32_t cameras) {
  const auto& g = capture::Geometry(o.is20D);
  Bytes dir(static_cast<std::size_t>(g.directorySize), 0);
  std::uint8_t* d = dir.data();
  std::int32_t start = plan.front().image.seconds, end = plan.back().image.seconds;
  Put32(d + capture::DirStartAgain, static_cast<std::uint32_t>(start));
  Put32(d + capture::DirStartSeconds, static_cast<std::uint32_t>(start));
  Put32(d + capture::DirEndSeconds, static_cast<std::uint32_t>(end));
  d[capture::DirHeaderLength] = capture::DirHeaderLengthValue;
  d[capture::DirTypeByte] = o.typeByte;
  Put32(d + capture::DirSequence, static_cast<std::uint32_t>(block));
  const auto n = static_cast<std::int32_t>(plan.size());

  switch (o.layout) {
    case DirectoryLayout::FourByte: {
      std::uint32_t flag1 = 0, flag2 = 0, flag3 = 0, text = 0;
      std::uint8_t* e = d + capture::FourEntries;
      for (const Planned& p : plan) {
        const SampleImage& im = p.image;
        std::uint32_t bit = 1u << im.camera;
        if (im.flags == 1) flag1 |= bit;
        if (im.flags == 2) flag2 |= bit;
        if (im.flags == 3) flag3 |= bit;
        if (im.textSectors > 0) text |= bit;
        const auto sector = static_cast<unsigned>(im.sector);
        e[0] = capture::FourEntryFlag.Put(static_cast<unsigned>(im.flags)) | capture::FourEntrySectorHigh.Put(sector >> 8);
        e[1] = static_cast<std::uint8_t>(sector);
        e[2] = capture::FourEntryAudio.Put(static_cast<unsigned>(im.audioSectors)) |
               capture::FourEntryText.Put(static_cast<unsigned>(im.textSectors));
        e[3] = capture::FourEntryCamera.Put(static_cast<unsigned>(im.camera));
        e += capture::FourEntrySize;
      }
      Put16(e, static_cast<std::uint32_t>(endSector));  // end entry; bytes 2 and 3 stay zero
      Put16(d + capture::FourCameraMask, cameras);
      Put16(d + capture::FourFlag1Mask, flag1);
      Put16(d + capture::FourFlag3Mask, flag3);
      Put16(d + capture::FourFlag2Mask, flag2);
      Put16(d + capture::FourTextMask, text);
      Put16(d + capture::FourImageCount, static_cast<std::uint32_t>(n));
      d[capture::FourStandardBit.at] = capture::FourStandardBit.Put(!o.pal);
      break;
    }
    case DirectoryLayout::SixByte: {
      d[capture::SixStandardBit.at] = capture::SixStandardBit.Put(!o.pal);
      Put16(d + capture::SixCameraMaskHigh, cameras >> 16);
      Put16(d + capture::SixCameraMaskLow, cameras & 0xFFFF);
      Put16(d + capture::SixImageCount, static_cast<std::uint32_t>(n));
      std::uint8_t* e = d + capture::SixEntries;
      for (const Planned& p : plan) {
        const SampleImage& im = p.image;
        const auto sector = static_cast<unsigned>(im.sector);
        Put16(e + capture::SixEntryTimeOffset, static_cast<std::uint32_t>(im.seconds - start));
        e[2] = capture::SixEntryFlag.Put(static_cast<unsigned>(im.flags)) | capture::SixEntrySectorHigh.Put(sector >> 8);
        e[3] = static_cast<std::uint8_t>(sector);
        e[capture::SixEntryCamera.at] = capture::SixEntryCamera.Put(static_cast<unsigned>(im.camera));
        e += capture::SixEntrySize;
      }
      Put16(e + capture::SixEntrySectorHigh.at, static_cast<std::uint32_t>(endSector));
      break;
    }
    case DirectoryLayout::Titled: {
      Put16(d + capture::TitledCameraMask, cameras);
      for (std::int32_t c = 0; c < o.cameras; ++c) {
        std::string title = kTitles[c];
        std::copy(title.begin(), title.end(), d + capture::TitledTitles + capture::TitleSize * c);
      }
      d[capture::TitledImageCount] = static_cast<std::uint8_t>(n);
      d[capture::TitledStandardBit.at] = capture::TitledStandardBit.Put(!o.pal);
      std::uint8_t* e = d + capture::TitledEntries;
      for (const Planned& p : plan) {
        const SampleImage& im = p.image;
        Put16(e + capture::TitledEntryTimeOffset, static_cast<std::uint32_t>(im.seconds - start));
        Put16(e + capture::TitledEntrySector, static_cast<std::uint32_t>(im.sector));
        e[4] = capture::TitledEntryText.Put(im.textSectors > 0) |
               capture::TitledEntryFlag.Put(static_cast<unsigned>(im.flags)) |
               capture::TitledEntryCamera.Put(static_cast<unsigned>(im.camera));
        e += capture::TitledEntrySize;
      }
      Put16(e + capture::TitledEntrySector, static_cast<std::uint32_t>(endSector));
      break;
    }
    default: break;
  }
  return dir;
}

bool WriteAt(platform::File& file, std::int64_t position, const std::uint8_t* data, std::size_t n) {
  return file.Seek(position) && file.Write(std::span<const std::uint8_t>(data, n)) == n;
}

}  // namespace

SampleSummary WriteSample(const std::string& path, const SampleOptions& options) {
  platform::PosixFileSystem fs;
  return WriteSample(fs, path, options);
}

SampleSummary WriteSample(platform::FileSystem& fs, const std::string& path, const SampleOptions& options) {
  Validate(options);
  const auto& g = capture::Geometry(options.is20D);

  std::string temp;
  auto file = fs.CreateTemporary(platform::FolderOf(path), ".trimora-sample-", &temp);
  if (!file) throw std::runtime_error("The sample file could not be created.");
  auto fail = [&] {
    file.reset();
    fs.Remove(temp);
    throw std::runtime_error("The sample file could not be written.");
  };

  SampleSummary summary;
  summary.blockStart.assign(static_cast<std::size_t>(options.blocks) + 1, 0);
  summary.blockEnd = summary.blockStart;
  summary.blockCameras.assign(summary.blockStart.size(), 0);

  Rng rng(options.seed);
  Bytes block(options.sparse ? 0 : static_cast<std::size_t>(capture::BlockSize));
  std::int32_t now = options.startSeconds;
  Bursts bursts(options);
  for (std::int32_t b = 1; b <= options.blocks; ++b) {
    if (b > 1) now += rng.Range(1, 3);
    std::vector<Planned> plan = PlanBlock(rng, options, b, now, options.burstCameras ? bursts.NextQuiet() : 0);
    std::uint32_t cameras = 0;
    std::int32_t used = 0;
    for (const Planned& p : plan) {
      cameras |= 1u << p.image.camera;
      used += p.spanSectors;
    }
    Bytes dir = BuildDirectory(plan, options, b, used + g.sectorBias, cameras);
    summary.blockStart[b] = plan.front().image.seconds;
    summary.blockEnd[b] = plan.back().image.seconds;
    summary.blockCameras[b] = cameras;

    std::int64_t at = static_cast<std::int64_t>(b - 1) * capture::BlockSize;
    if (options.sparse) {
      if (!WriteAt(*file, at + g.directoryOffset, dir.data(), dir.size())) fail();
    } else {
      std::fill(block.begin(), block.end(), 0);
      FillData(block.data(), plan, options);
      std::copy(dir.begin(), dir.end(), block.begin() + g.directoryOffset);
      if (!WriteAt(*file, at, block.data(), block.size())) fail();
    }
    for (Planned& p : plan) summary.images.push_back(std::move(p.image));
  }
  if (!file->Close()) fail();
  file.reset();
  if (!fs.Move(temp, path)) {
    fs.Remove(temp);
    throw std::runtime_error("The sample file could not be written.");
  }
  return summary;
}

}  // namespace trimora::tools

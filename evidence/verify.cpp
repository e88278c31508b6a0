// The excerpt checker. It reads capture files on its own (block directories,
// image spans, trailers, text sectors, audio) by the rules the camera filter
// writes by, so that what it expects of an excerpt does not come from the
// engine it checks.
#include "evidence/verify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "capture/codecs.h"
#include "capture/format.h"
#include "evidence/sha256.h"

namespace trimora::evidence {

using namespace capture;
using platform::Bytes;

namespace {

constexpr std::size_t kKeptProblems = 50;

std::string TimeText(std::int64_t seconds) {
  if (seconds < 0 || seconds > std::numeric_limits<std::int32_t>::max()) return "";
  std::string t = IsoDateTimeText(SecondsToDateTime(static_cast<std::int32_t>(seconds)));
  std::replace(t.begin(), t.end(), 'T', ' ');
  return t;
}

// The findings of one check, the first kKeptProblems of them kept.
class Findings {
 public:
  explicit Findings(VerifyReport& report) : r_(report) {}
  void Add(std::string what, std::int32_t block = 0, std::int32_t camera = 0, std::string time = "") {
    if (r_.problems.size() < kKeptProblems)
      r_.problems.push_back(Finding{std::move(what), block, camera, std::move(time)});
    else
      ++r_.moreProblems;
  }
  std::size_t count() const { return r_.problems.size() + static_cast<std::size_t>(r_.moreProblems); }

 private:
  VerifyReport& r_;
};

// A file opened through the file system, read at positions.
class Reader {
 public:
  Reader(platform::FileSystem& fs, const std::string& path) : file_(fs.OpenRead(path)) {
    if (file_) size_ = file_->Size();
  }
  bool ok() const { return file_ && size_ >= 0; }
  std::int64_t size() const { return size_; }
  // n bytes at pos; fewer when the file ends or cannot be read there.
  Bytes Read(std::int64_t pos, std::int64_t n) {
    Bytes b;
    if (!file_ || pos < 0 || n <= 0) return b;
    b.resize(static_cast<std::size_t>(n));
    b.resize(Fill(pos, b));
    return b;
  }
  // n bytes at pos into out, whose storage is kept for the next read;
  // false when fewer could be read.
  bool ReadInto(std::int64_t pos, std::int64_t n, Bytes& out) {
    out.resize(static_cast<std::size_t>(n));
    return Fill(pos, out) == out.size();
  }

 private:
  // Reads at pos until out is full or the file gives no more; how many.
  std::size_t Fill(std::int64_t pos, std::span<std::uint8_t> out) {
    std::size_t got = 0;
    if (file_ && pos >= 0 && file_->Seek(pos)) {
      while (got < out.size()) {
        const std::size_t k = file_->Read(out.subspan(got));
        if (k == 0) break;
        got += k;
      }
    }
    return got;
  }

  std::unique_ptr<platform::File> file_;
  std::int64_t size_ = -1;
};

// One image as the camera filter hands it on: its fields and the digests of
// its bytes and of its audio. An Audio item is an image of a camera not
// kept that has audio: the filter writes it as a repeat of the last image
// written, with this audio.
struct Item {
  enum Kind { Image, Audio, Damaged } kind = Image;
  std::string damage;  // why, for Damaged
  std::int32_t block = 0, index = 0, camera = 0;
  std::int64_t seconds = 0;
  std::int16_t flags = 0;
  std::string title, text;
  std::int64_t imageLength = 0;
  Digest image{};
  // An image whose header gives fewer bytes than the header itself (a 60D
  // length field of 0 to 3 words): the digests of its first 0, 4, 8 and 12
  // bytes. Its copy holds only those bytes, so the copy's header no longer
  // says how many.
  std::vector<Digest> shortImage;
  std::int32_t audioSectors = 0;
  Digest audio{};
  std::int64_t entryAt = 0, begin = 0, end = 0;  // file positions
};

bool SameBytes(const Item& got, const Item& want) {
  if (got.imageLength == want.imageLength && got.image == want.image) return true;
  const auto k = static_cast<std::size_t>(want.imageLength / 4);
  return want.imageLength % 4 == 0 && k < got.shortImage.size() && got.shortImage[k] == want.image;
}
bool SameImage(const Item& got, const Item& want) {
  return got.camera == want.camera && got.seconds == want.seconds && got.flags == want.flags &&
         got.title == want.title && got.text == want.text && SameBytes(got, want);
}
bool Same(const Item& a, const Item& b) {
  return SameImage(a, b) && a.audioSectors == b.audioSectors && a.audio == b.audio;
}

// What of two images of the same camera and time differs.
std::string WhatDiffers(const Item& got, const Item& want) {
  std::vector<std::string> parts;
  if (!SameBytes(got, want)) parts.push_back("image bytes");
  if (got.title != want.title) parts.push_back("title");
  if (got.text != want.text) parts.push_back("text");
  if (got.audioSectors != want.audioSectors || got.audio != want.audio) parts.push_back("audio");
  if (got.flags != want.flags) parts.push_back("flags");
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? (i + 1 == parts.size() ? " and " : ", ") : "") + parts[i];
  return s.empty() ? "its place" : s;
}

// A capture file's blocks: the last may be short (a camera-filtered
// excerpt), its directory then the last bytes of the file.
struct CaptureFile {
  bool is20D = false;
  std::int64_t size = 0;
  std::int32_t blocks = 0;
  DirectoryLayout layout = DirectoryLayout::None;
  std::uint8_t typeByte = 0;
  const KindGeometry& geo() const { return Geometry(is20D); }
  std::int64_t BlockBegin(std::int32_t b0) const { return std::int64_t{b0} * BlockSize; }
  std::int64_t BlockLength(std::int32_t b0) const { return std::min<std::int64_t>(BlockSize, size - BlockBegin(b0)); }
  // Bytes of the data area: up to the directory.
  std::int64_t DataLength(std::int32_t b0) const { return BlockLength(b0) - geo().directorySize; }
};

// One block directory, read by the file's layout.
struct Directory {
  bool damaged = false;  // the count does not fit the directory
  std::uint8_t typeByte = 0, headerLength = 0;
  std::int64_t startSeconds = 0, endSeconds = 0;
  std::uint32_t cameraMask = 0;
  std::int32_t count = 0;
  std::vector<std::int32_t> sector, camera, textSectors, audioSectors, timeOffset;  // [1..count], sector [count+1]
  std::vector<std::int16_t> flags;
  std::vector<std::string> titles;  // titled: [1..16]
};

std::int32_t MaxImages(DirectoryLayout layout, bool is20D) {
  switch (layout) {
    case DirectoryLayout::FourByte: return (Geometry(is20D).directorySize - FourEntries) / FourEntrySize - 1;
    case DirectoryLayout::SixByte: return (k60D.directorySize - SixEntries - EndEntrySize) / SixEntrySize;
    case DirectoryLayout::Titled: return (k60D.directorySize - TitledEntries - EndEntrySize) / TitledEntrySize;
    case DirectoryLayout::None: break;
  }
  return 0;
}

std::int32_t EntryOffset(DirectoryLayout layout, std::int32_t i) {
  switch (layout) {
    case DirectoryLayout::FourByte: return FourEntries + FourEntrySize * (i - 1);
    case DirectoryLayout::SixByte: return SixEntries + SixEntrySize * (i - 1);
    case DirectoryLayout::Titled: return TitledEntries + TitledEntrySize * (i - 1);
    case DirectoryLayout::None: break;
  }
  return 0;
}

Directory ReadDirectory(std::span<const std::uint8_t> dir, DirectoryLayout layout, bool is20D) {
  Directory d;
  d.typeByte = dir[DirTypeByte];
  d.headerLength = dir[DirHeaderLength];
  d.startSeconds = ReadBigEndian(dir, DirStartSeconds, 4);
  d.endSeconds = ReadBigEndian(dir, DirEndSeconds, 4);
  switch (layout) {
    case DirectoryLayout::FourByte:
      d.count = dir[FourImageCount] << 8 | dir[FourImageCount + 1];
      d.cameraMask = static_cast<std::uint32_t>(dir[FourCameraMask] << 8 | dir[FourCameraMask + 1]);
      break;
    case DirectoryLayout::SixByte:
      d.count = dir[SixImageCount] << 8 | dir[SixImageCount + 1];
      d.cameraMask = static_cast<std::uint32_t>(dir[SixCameraMaskHigh] << 8 | dir[SixCameraMaskHigh + 1]) << 16 |
                     static_cast<std::uint32_t>(dir[SixCameraMaskLow] << 8 | dir[SixCameraMaskLow + 1]);
      break;
    case DirectoryLayout::Titled:
      d.count = dir[TitledImageCount];
      d.cameraMask = static_cast<std::uint32_t>(dir[TitledCameraMask] << 8 | dir[TitledCameraMask + 1]);
      d.titles.assign(17, "");
      for (std::int32_t k = 1; k <= 16; ++k) d.titles[k] = ReadZeroTerminatedText(dir, TitledTitles + TitleSize * (k - 1));
      break;
    case DirectoryLayout::None:
      return d;
  }
  if (d.count > MaxImages(layout, is20D)) {
    d.damaged = true;
    d.count = 0;
  }
  const auto rows = static_cast<std::size_t>(d.count) + 2;
  d.sector.assign(rows, 0);
  d.camera.assign(rows, 0);
  d.textSectors.assign(rows, 0);
  d.audioSectors.assign(rows, 0);
  d.timeOffset.assign(rows, 0);
  d.flags.assign(rows, 0);
  for (std::int32_t i = 1; i <= d.count + 1; ++i) {
    const std::uint8_t* e = &dir[static_cast<std::size_t>(EntryOffset(layout, i))];
    const bool endEntry = i == d.count + 1;
    switch (layout) {
      case DirectoryLayout::FourByte:
        d.sector[i] = static_cast<std::int32_t>(FourEntrySectorHigh.Get(e) << 8 | e[1]);
        if (endEntry) break;
        d.flags[i] = static_cast<std::int16_t>(FourEntryFlag.Get(e));
        d.textSectors[i] = static_cast<std::int32_t>(FourEntryText.Get(e));
        d.audioSectors[i] = static_cast<std::int32_t>(FourEntryAudio.Get(e));
        d.camera[i] = static_cast<std::int32_t>(FourEntryCamera.Get(e));
        break;
      case DirectoryLayout::SixByte:
        d.sector[i] = static_cast<std::int32_t>(SixEntrySectorHigh.Get(e) << 8 | e[SixEntrySectorHigh.at + 1]);
        if (endEntry) break;
        d.timeOffset[i] = e[SixEntryTimeOffset] << 8 | e[SixEntryTimeOffset + 1];
        d.flags[i] = static_cast<std::int16_t>(SixEntryFlag.Get(e));
        d.camera[i] = static_cast<std::int32_t>(SixEntryCamera.Get(e));
        break;  // the six-byte layout carries no text or audio for readers
      case DirectoryLayout::Titled:
        d.sector[i] = e[TitledEntrySector] << 8 | e[TitledEntrySector + 1];
        if (endEntry) break;
        d.timeOffset[i] = e[TitledEntryTimeOffset] << 8 | e[TitledEntryTimeOffset + 1];
        d.camera[i] = static_cast<std::int32_t>(TitledEntryCamera.Get(e));
        d.flags[i] = static_cast<std::int16_t>(TitledEntryFlag.Get(e));
        d.textSectors[i] = static_cast<std::int32_t>(TitledEntryText.Get(e));
        break;
      case DirectoryLayout::None:
        break;
    }
  }
  return d;
}

// True when [off, off + len) lies inside [0, size).
bool Inside(std::int64_t off, std::int64_t len, std::int64_t size) {
  return off >= 0 && len >= 0 && len <= size && off <= size - len;
}

// The images of one block, in directory order. data is the block's data
// area (dataLimit bytes of which the file holds). An image of a camera not
// in kept is an Audio item when it carries audio, else left out; one whose
// entry, header or trailer does not fit its block is Damaged.
void BlockItems(const CaptureFile& f, std::int32_t b0, const Directory& d, std::span<const std::uint8_t> data,
                std::uint32_t kept, std::vector<Item>& out) {
  const KindGeometry& g = f.geo();
  const auto dataLimit = static_cast<std::int64_t>(data.size());
  const std::int64_t base = f.BlockBegin(b0);
  const std::int64_t dirAt = base + f.BlockLength(b0) - g.directorySize;
  for (std::int32_t i = 1; i <= d.count; ++i) {
    Item it;
    it.block = b0 + 1;
    it.index = i;
    it.camera = d.camera[i];
    it.entryAt = dirAt + EntryOffset(f.layout, i);
    auto damaged = [&](const char* why) {
      it.kind = Item::Damaged;
      it.damage = why;
      out.push_back(it);
    };
    const bool six = f.layout == DirectoryLayout::SixByte;
    const std::int32_t A = six ? 0 : d.audioSectors[i];
    const std::int64_t first = d.sector[i], next = d.sector[i + 1];
    const std::int64_t begin = (first - g.sectorBias) * SectorSize, end = (next - g.sectorBias) * SectorSize;
    const bool spanOk = first >= g.sectorBias && next > first && Inside(begin, end - begin, dataLimit);
    if (spanOk) {
      it.begin = base + begin;
      it.end = base + end;
    }
    const bool keptCamera = it.camera >= 0 && it.camera < 32 && (kept >> it.camera & 1u) != 0;
    if (!keptCamera) {
      if (six || A == 0) continue;
      const std::int64_t audioAt = end - std::int64_t{A} * SectorSize;
      if (!spanOk || audioAt < begin) {
        damaged("its directory entry places it outside the data area or out of order");
        continue;
      }
      it.kind = Item::Audio;
      it.audioSectors = A;
      it.audio = Sha256Of(data.subspan(static_cast<std::size_t>(audioAt), static_cast<std::size_t>(A) * SectorSize));
      out.push_back(it);
      continue;
    }
    if (!spanOk) {
      damaged("its directory entry places it outside the data area or out of order");
      continue;
    }
    const auto header = data.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(g.imageHeaderSize));
    const std::int64_t L = ImageLengthFromHeader(header, f.is20D);
    if (!Inside(begin, L, dataLimit) || !FitsEmptyBlock(L, A, f.is20D)) {
      damaged("its header gives a length that runs out of the block");
      continue;
    }
    const std::int32_t T = d.textSectors[i];
    switch (f.layout) {
      case DirectoryLayout::FourByte: {
        const std::int64_t at = end - (std::int64_t{T} + A) * SectorSize - TrailerSize;
        const std::int64_t len = T != 0 ? TrailerSize + SectorSize : TrailerSize;
        if (at < begin) {
          damaged("its trailer, text and audio do not fit its span");
          continue;
        }
        const auto trailer = data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
        it.title = ReadZeroTerminatedText(trailer, TrailerTitle);
        it.seconds = ReadBigEndian(trailer, TrailerSeconds, 4);
        if (T != 0 && ReadBigEndian(trailer, TrailerSize, 4) == TextTag) {
          std::int32_t count = ReadBigEndian(trailer, TrailerSize + TextLengthField, 4);
          it.text = ReadCountedText(trailer, TrailerSize + TextStart, count);
        }
        break;
      }
      case DirectoryLayout::SixByte:
        it.seconds = d.timeOffset[i] + d.startSeconds;
        it.title = "Camera " + std::to_string(it.camera + 1);
        break;
      case DirectoryLayout::Titled:
        if (T != 0) {
          const auto sector = data.subspan(static_cast<std::size_t>(end - SectorSize), SectorSize);
          if (ReadBigEndian(sector, 0, 4) == TextTag) {
            std::int32_t count = ReadBigEndian(sector, TextLengthField, 4);
            it.text = ReadCountedText(sector, TextStart, count);
          }
        }
        it.seconds = d.timeOffset[i] + d.startSeconds;
        it.title = d.titles[static_cast<std::size_t>(it.camera) + 1];
        break;
      case DirectoryLayout::None:
        continue;
    }
    if (it.seconds > std::numeric_limits<std::int32_t>::max()) {
      damaged("its time stamp is out of range");
      continue;
    }
    it.title = TrimBlanks(it.title);
    it.flags = d.flags[i];
    it.imageLength = L;
    it.image = Sha256Of(data.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(L)));
    if (L < g.imageHeaderSize)
      for (std::int64_t n = 0; n < g.imageHeaderSize && Inside(begin, n, dataLimit); n += 4)
        it.shortImage.push_back(Sha256Of(data.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(n))));
    it.audioSectors = A;
    it.audio = Sha256Of(data.subspan(static_cast<std::size_t>(end - std::int64_t{A} * SectorSize),
                                   static_cast<std::size_t>(A) * SectorSize));
    out.push_back(it);
  }
}

// Opens a capture file: its kind from its name, its layout from its last
// block's type byte (None for a type byte no capture file has). False, with
// the reason in *why, when it cannot be read or its size is no capture
// file's; shortLast allows a short last block.
bool OpenCapture(Reader& in, const std::string& path, bool shortLast, CaptureFile& f, std::string* why) {
  if (!in.ok()) {
    *why = "cannot be read";
    return false;
  }
  f.is20D = IsKind20D(path);
  f.size = in.size();
  const std::int64_t dirSize = f.geo().directorySize;
  const std::int64_t tail = f.size % BlockSize;
  if (f.size == 0 || (!shortLast && tail != 0)) {
    *why = f.size == 0 ? "is empty" : "is not a whole number of 2 MiB blocks";
    return false;
  }
  if (tail != 0 && (tail < dirSize || (tail - dirSize) % SectorSize != 0)) {
    *why = "ends inside a block: its last " + std::to_string(tail) + " bytes are no whole block";
    return false;
  }
  f.blocks = static_cast<std::int32_t>((f.size + BlockSize - 1) / BlockSize);
  const Bytes dir = in.Read(f.size - dirSize, dirSize);
  if (static_cast<std::int64_t>(dir.size()) < dirSize) {
    *why = "cannot be read";
    return false;
  }
  f.typeByte = dir[DirTypeByte];
  f.layout = IsValidTypeByte(f.is20D, f.typeByte) ? LayoutFor(f.is20D, f.typeByte) : DirectoryLayout::None;
  return true;
}

// The reason a file of no known layout cannot be read image by image.
std::string NoLayout(const CaptureFile& f) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", f.typeByte);
  return std::string("has the type byte ") + hex + " in its last block, which no capture file has";
}

// Two block buffers per thread, kept from one check to the next, so that a
// check of many small files (the fuzzer's) does not map new megabytes each
// time.
struct Scratch {
  Bytes a, b;
};
Scratch& Buffers() {
  thread_local Scratch s;
  return s;
}

// Reads block b0 (0-based) of f into buf: its directory into d, its data
// area to *data (a view into buf). False when the block cannot be read.
bool ReadBlock(Reader& in, const CaptureFile& f, std::int32_t b0, Directory& d, Bytes& buf,
               std::span<const std::uint8_t>* data) {
  if (!in.ReadInto(f.BlockBegin(b0), f.BlockLength(b0), buf)) return false;
  const auto dataLen = static_cast<std::size_t>(f.DataLength(b0));
  d = ReadDirectory(std::span(buf).subspan(dataLen), f.layout, f.is20D);
  *data = std::span<const std::uint8_t>(buf).first(dataLen);
  return true;
}

// --- The record ---------------------------------------------------------

struct Record {
  Engine engine = Engine::BlockCopy;
  std::int32_t firstBlock = 0, lastBlock = 0;
  std::uint32_t cameras = 0;
  std::string name;
  std::int64_t size = 0, blockSize = 0;
  std::string sha256;
  std::vector<std::string> blockSha256;
  std::optional<std::string> sourceRangeSha256;
};

bool IsHex64(const nlohmann::json& v) { return v.is_string() && IsHexDigest(v.get_ref<const std::string&>()); }

// The record's keys by the schema; "" when it holds, else what is wrong.
std::string ParseRecord(const Bytes& bytes, Record& r) {
  const nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "it is not JSON";
  auto at = [&](const nlohmann::json& o, const char* key) -> const nlohmann::json* {
    return o.is_object() && o.contains(key) ? &o.at(key) : nullptr;
  };
  const nlohmann::json* format = at(j, "format");
  if (!format || !format->is_string()) return "\"format\" is missing";
  if (*format != "trimora-export-record/1") return "its format " + format->dump() + " is not trimora-export-record/1";
  struct Key {
    const char* object;
    const char* key;
    bool (*test)(const nlohmann::json&);
  };
  static const Key keys[] = {
      {nullptr, "program", [](const nlohmann::json& v) { return v.is_object(); }},
      {"program", "name", [](const nlohmann::json& v) { return v.is_string(); }},
      {"program", "version", [](const nlohmann::json& v) { return v.is_string(); }},
      {nullptr, "exported", [](const nlohmann::json& v) { return v.is_object(); }},
      {"exported", "local_time", [](const nlohmann::json& v) { return v.is_string(); }},
      {"exported", "host", [](const nlohmann::json& v) { return v.is_string(); }},
      {"exported", "user", [](const nlohmann::json& v) { return v.is_string(); }},
      {nullptr, "source", [](const nlohmann::json& v) { return v.is_object(); }},
      {"source", "path", [](const nlohmann::json& v) { return v.is_string(); }},
      {"source", "size", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {"source", "modified", [](const nlohmann::json& v) { return v.is_string(); }},
      {nullptr, "range", [](const nlohmann::json& v) { return v.is_object(); }},
      {"range", "first_block", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {"range", "last_block", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {"range", "start", [](const nlohmann::json& v) { return v.is_string(); }},
      {"range", "end", [](const nlohmann::json& v) { return v.is_string(); }},
      {nullptr, "engine", [](const nlohmann::json& v) { return v == "block-copy" || v == "camera-filter"; }},
      {nullptr, "cameras", [](const nlohmann::json& v) {
         return v.is_array() && std::all_of(v.begin(), v.end(), [](const nlohmann::json& c) {
                  return c.is_number_integer() && c.get<std::int64_t>() >= 1 && c.get<std::int64_t>() <= 32;
                });
       }},
      {nullptr, "excerpt", [](const nlohmann::json& v) { return v.is_object(); }},
      {"excerpt", "name", [](const nlohmann::json& v) { return v.is_string(); }},
      {"excerpt", "size", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {"excerpt", "sha256", IsHex64},
      {"excerpt", "block_size", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {"excerpt", "block_sha256", [](const nlohmann::json& v) {
         return v.is_array() && std::all_of(v.begin(), v.end(), IsHex64);
       }},
      {nullptr, "source_range_sha256", [](const nlohmann::json& v) { return v.is_null() || IsHex64(v); }},
      {nullptr, "damaged_images", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {nullptr, "damaged_blocks", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {nullptr, "read_errors", [](const nlohmann::json& v) { return v.is_number_integer(); }},
      {nullptr, "unread_images", [](const nlohmann::json& v) { return v.is_number_integer(); }},
  };
  for (const Key& k : keys) {
    const nlohmann::json* o = k.object ? at(j, k.object) : &j;
    const std::string name = k.object ? std::string(k.object) + "." + k.key : k.key;
    if (!o || !at(*o, k.key)) return "\"" + name + "\" is missing";
    if (!k.test(o->at(k.key))) return "\"" + name + "\" is not what the record format says";
  }
  const auto& range = j.at("range");
  const auto& ex = j.at("excerpt");
  r.engine = j.at("engine") == "block-copy" ? Engine::BlockCopy : Engine::CameraFilter;
  const auto first = range.at("first_block").get<std::int64_t>(), last = range.at("last_block").get<std::int64_t>();
  if (first < 1 || last < first || last > std::numeric_limits<std::int32_t>::max())
    return "its range " + std::to_string(first) + "-" + std::to_string(last) + " is no range of blocks";
  r.firstBlock = static_cast<std::int32_t>(first);
  r.lastBlock = static_cast<std::int32_t>(last);
  for (const auto& c : j.at("cameras")) r.cameras |= 1u << (c.get<int>() - 1);
  r.name = ex.at("name").get<std::string>();
  r.size = ex.at("size").get<std::int64_t>();
  r.blockSize = ex.at("block_size").get<std::int64_t>();
  r.sha256 = ex.at("sha256").get<std::string>();
  for (const auto& h : ex.at("block_sha256")) r.blockSha256.push_back(h.get<std::string>());
  if (j.at("source_range_sha256").is_string()) r.sourceRangeSha256 = j.at("source_range_sha256").get<std::string>();
  return "";
}

// --- The checks ---------------------------------------------------------

// The excerpt's hashes against the record: size, whole file, each block.
void CheckHashes(Reader& in, const Record& rec, VerifyReport& report, Findings& found) {
  const std::size_t before = found.count();
  if (rec.blockSize != BlockSize)
    found.Add("the record's block size " + std::to_string(rec.blockSize) + " is not " + std::to_string(BlockSize));
  if (in.size() != rec.size)
    found.Add("the excerpt has " + std::to_string(in.size()) + " bytes, the record says " + std::to_string(rec.size));
  const std::int64_t blocks = (in.size() + BlockSize - 1) / BlockSize;
  if (static_cast<std::int64_t>(rec.blockSha256.size()) != blocks)
    found.Add("the excerpt has " + std::to_string(blocks) + " blocks, the record lists hashes of " +
              std::to_string(rec.blockSha256.size()));
  Sha256 whole;
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::int64_t len = std::min<std::int64_t>(BlockSize, in.size() - b * BlockSize);
    Bytes& bytes = Buffers().a;
    if (!in.ReadInto(b * BlockSize, len, bytes)) {
      found.Add("block " + std::to_string(b + 1) + " cannot be read", static_cast<std::int32_t>(b + 1));
      return;
    }
    whole.Update(bytes);
    const auto k = static_cast<std::size_t>(b);
    if (k < rec.blockSha256.size() && HexText(Sha256Of(bytes)) != rec.blockSha256[k]) {
      if (!report.firstBadBlock) report.firstBadBlock = static_cast<std::int32_t>(b + 1);
      found.Add("block " + std::to_string(b + 1) + " does not match its SHA-256 in the record",
                static_cast<std::int32_t>(b + 1));
    }
  }
  if (HexText(whole.Final()) != rec.sha256) found.Add("the excerpt does not match its SHA-256 in the record");
  report.record = found.count() == before ? "checked" : "differs";
}

// Every block directory consistent and every image inside its block; the
// excerpt's images (all cameras) go to *images.
void CheckStructure(Reader& in, const CaptureFile& f, VerifyReport& report, Findings& found,
                    std::vector<Item>* images) {
  const std::size_t before = found.count();
  const KindGeometry& g = f.geo();
  if (f.layout == DirectoryLayout::None) {
    found.Add("the excerpt " + NoLayout(f), f.blocks);
    return;
  }
  Directory d;
  std::span<const std::uint8_t> data;
  for (std::int32_t b0 = 0; b0 < f.blocks; ++b0) {
    const std::int32_t b = b0 + 1;
    auto at = [&](const std::string& what) { found.Add(what, b); };
    if (!ReadBlock(in, f, b0, d, Buffers().a, &data)) {
      at("block " + std::to_string(b) + " cannot be read");
      break;
    }
    const std::string block = "block " + std::to_string(b);
    if (d.typeByte != f.typeByte) at(block + ": its type byte is not the last block's");
    if (d.headerLength != DirHeaderLengthValue) at(block + ": its directory header has the wrong length byte");
    if (d.damaged) {
      at(block + ": its directory lists more images than it can hold");
      continue;
    }
    if (d.startSeconds > d.endSeconds) at(block + ": its directory's start time lies after its end time");
    const std::int64_t dataLength = f.DataLength(b0);
    const std::int64_t endAt = (std::int64_t{d.sector[d.count + 1]} - g.sectorBias) * SectorSize;
    if (d.count > 0 && (endAt < 0 || endAt > dataLength)) at(block + ": its last image runs into the directory");
    std::vector<Item> items;
    BlockItems(f, b0, d, data, 0xFFFFFFFFu, items);
    std::size_t k = 0;
    for (std::int32_t i = 1; i <= d.count; ++i) {
      const std::int32_t c = d.camera[i];
      if (c >= CameraSlots(f.is20D, f.typeByte) || (d.cameraMask >> c & 1u) == 0)
        found.Add(block + ", image " + std::to_string(i) + ": its camera is not in the block's camera list", b, c + 1);
      if (c >= 32) continue;  // no camera slot: no item
      if (k >= items.size()) break;
      const Item& it = items[k++];
      if (it.kind == Item::Damaged) {
        found.Add(block + ", image " + std::to_string(i) + ": " + it.damage, b, c + 1);
        continue;
      }
      if (it.seconds < d.startSeconds || it.seconds > d.endSeconds)
        found.Add(block + ", image " + std::to_string(i) + ": its time lies outside the block's time range", b, c + 1,
                  TimeText(it.seconds));
      ++report.images;
      if (images) images->push_back(it);
    }
  }
  report.structureSound = found.count() == before;
}

// --- Provenance of a block copy -------------------------------------------

// The image of block data whose span holds byte off, for a report.
void Locate(const CaptureFile& f, const Directory& d, std::int64_t off, std::int32_t* camera, std::string* time) {
  const KindGeometry& g = f.geo();
  for (std::int32_t i = 1; i <= d.count; ++i) {
    const std::int64_t begin = (std::int64_t{d.sector[i]} - g.sectorBias) * SectorSize;
    const std::int64_t end = (std::int64_t{d.sector[i + 1]} - g.sectorBias) * SectorSize;
    if (off >= begin && off < end) {
      *camera = d.camera[i] + 1;
      if (f.layout != DirectoryLayout::FourByte) *time = TimeText(d.startSeconds + d.timeOffset[i]);
      return;
    }
  }
}

void CheckBlockCopy(Reader& ex, const CaptureFile& ef, Reader& src, const CaptureFile& sf, std::int32_t first,
                    std::int32_t last, bool allowLeftOut, VerifyReport& report, Findings& found) {
  if (ef.size % BlockSize != 0) {
    found.Add("a block copy is whole blocks, but the excerpt ends inside block " + std::to_string(ef.blocks));
    return;
  }
  Bytes& e = Buffers().a;
  Bytes& s = Buffers().b;
  auto dirTimes = [](const Bytes& block, const CaptureFile& f) {
    const auto dir = std::span(block).subspan(static_cast<std::size_t>(f.geo().directoryOffset));
    return std::pair<std::int64_t, std::int64_t>{ReadBigEndian(dir, DirStartSeconds, 4), ReadBigEndian(dir, DirEndSeconds, 4)};
  };
  if (first == 0) {
    // No range known: the source run whose first block has the time stamps
    // of the excerpt's first block and matches it.
    if (!ex.ReadInto(0, BlockSize, e)) {
      found.Add("block 1 cannot be read", 1);
      return;
    }
    const auto want = dirTimes(e, ef);
    std::int32_t candidate = 0;
    for (std::int32_t k = 1; k + ef.blocks - 1 <= sf.blocks; ++k) {
      const Bytes dir = src.Read(sf.BlockBegin(k - 1) + sf.geo().directoryOffset, sf.geo().directorySize);
      if (static_cast<std::int64_t>(dir.size()) < sf.geo().directorySize) break;
      if (ReadBigEndian(dir, DirStartSeconds, 4) != want.first || ReadBigEndian(dir, DirEndSeconds, 4) != want.second)
        continue;
      if (!candidate) candidate = k;
      if (src.ReadInto(sf.BlockBegin(k - 1), BlockSize, s) && s == e) {
        candidate = k;
        break;
      }
    }
    if (!candidate) {
      found.Add("no run of blocks of the source starts with the time stamps of excerpt block 1 (" +
                    TimeText(want.first) + " to " + TimeText(want.second) + ")",
                1, 0, TimeText(want.first));
      return;
    }
    first = candidate;
    last = candidate + ef.blocks - 1;
  }
  report.sourceFirst = first;
  report.sourceLast = last;
  if (last > sf.blocks) {
    found.Add("the source has " + std::to_string(sf.blocks) + " blocks, not the range " + std::to_string(first) +
              "-" + std::to_string(last));
    return;
  }
  const std::int32_t n = last - first + 1;
  if (!allowLeftOut && n != ef.blocks)
    found.Add("the excerpt has " + std::to_string(ef.blocks) + " blocks, source blocks " + std::to_string(first) +
              "-" + std::to_string(last) + " are " + std::to_string(n));
  std::int32_t k = first;  // the next source block to compare
  for (std::int32_t j = 1; j <= ef.blocks; ++j) {
    if (!ex.ReadInto(ef.BlockBegin(j - 1), BlockSize, e)) {
      found.Add("block " + std::to_string(j) + " cannot be read", j);
      return;
    }
    if (allowLeftOut) {
      // The blocks left out were those the source could not deliver.
      while (k <= last && !(src.ReadInto(sf.BlockBegin(k - 1), BlockSize, s) && s == e)) ++k;
      if (k > last) {
        found.Add("block " + std::to_string(j) + " is no block of source blocks " + std::to_string(first) + "-" +
                      std::to_string(last) + " after those before it",
                  j);
        return;
      }
      ++k;
      continue;
    }
    if (k > last) break;
    if (!src.ReadInto(sf.BlockBegin(k - 1), BlockSize, s)) {
      found.Add("source block " + std::to_string(k) + " cannot be read");
      return;
    }
    if (s != e) {
      const auto diff = std::mismatch(e.begin(), e.end(), s.begin()).first - e.begin();
      std::int32_t camera = 0;
      std::string time;
      std::string where;
      if (diff >= ef.geo().directoryOffset) {
        where = "in its directory";
        time = TimeText(dirTimes(s, sf).first);
      } else {
        Directory d = ReadDirectory(std::span(s).subspan(static_cast<std::size_t>(sf.geo().directoryOffset)),
                                    sf.layout, sf.is20D);
        Locate(sf, d, diff, &camera, &time);
        where = camera ? "in an image of camera " + std::to_string(camera) : "in its data area";
        if (time.empty()) time = TimeText(dirTimes(s, sf).first);
      }
      found.Add("block " + std::to_string(j) + " differs from source block " + std::to_string(k) + " " + where +
                    " (first at byte " + std::to_string(diff) + " of the block)",
                j, camera, time);
    }
    ++k;
  }
}

// --- Provenance of a camera-filtered excerpt --------------------------------

// What the filter writes for the source items, in order: the images, and
// for each Audio item the last image written again with that audio (when
// one was written before and the pair fits a block).
std::vector<Item> Expected(const std::vector<Item>& items, bool is20D) {
  std::vector<Item> out;
  const Item* last = nullptr;
  for (const Item& it : items) {
    if (it.kind == Item::Damaged) continue;
    if (it.kind == Item::Image) {
      out.push_back(it);
      last = &it;
      continue;
    }
    if (!last || !FitsEmptyBlock(last->imageLength, it.audioSectors, is20D)) continue;
    Item repeat = *last;
    repeat.audioSectors = it.audioSectors;
    repeat.audio = it.audio;
    repeat.block = it.block;
    repeat.index = it.index;
    repeat.kind = Item::Audio;
    out.push_back(repeat);
  }
  return out;
}

// The source's images of blocks first..last (0: to the end) as items for
// the kept cameras. With stopAfter, the walk ends at the end of the first
// block that brings what the filter writes of them to stopAfter images.
std::vector<Item> SourceItems(Reader& src, const CaptureFile& sf, std::int32_t first, std::int32_t last,
                              std::uint32_t kept, std::size_t stopAfter, std::int32_t* lastRead, Findings& found) {
  std::vector<Item> items;
  Directory d;
  std::span<const std::uint8_t> data;
  for (std::int32_t k = first; k <= (last ? last : sf.blocks); ++k) {
    if (!ReadBlock(src, sf, k - 1, d, Buffers().a, &data)) {
      found.Add("source block " + std::to_string(k) + " cannot be read");
      break;
    }
    BlockItems(sf, k - 1, d, data, kept, items);
    *lastRead = k;
    if (stopAfter && Expected(items, sf.is20D).size() >= stopAfter) break;
  }
  return items;
}

std::string Describe(const Item& it, bool source) {
  std::string s = (source ? "source block " : "block ") + std::to_string(it.block) + ", image " +
                  std::to_string(it.index) + " (camera " + std::to_string(it.camera + 1) + ", " + TimeText(it.seconds);
  return s + (it.kind == Item::Audio ? ", the audio of another camera)" : ")");
}

void CompareImages(const std::vector<Item>& got, const std::vector<Item>& items, std::uint32_t kept,
                   bool allowLeftOut, bool is20D, Findings& found) {
  auto finding = [&](const std::string& what, const Item& at) {
    found.Add(what, at.block, at.camera + 1, TimeText(at.seconds));
  };
  if (allowLeftOut) {
    // Each image of the excerpt in order among the source's; an audio
    // repeat repeats the image before it in the excerpt.
    std::size_t j = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Item& e = got[i];
      bool matched = false;
      for (; j < items.size() && !matched; ++j) {
        const Item& s = items[j];
        if (s.kind == Item::Image) matched = Same(e, s);
        if (s.kind == Item::Audio)
          matched = i > 0 && SameImage(e, got[i - 1]) && e.audioSectors == s.audioSectors && e.audio == s.audio;
      }
      if (!matched) {
        finding(Describe(e, false) + " is no image of the source's range in this order", e);
        return;
      }
    }
    return;
  }
  const std::vector<Item> want = Expected(items, is20D);
  std::size_t i = 0, j = 0;
  constexpr std::size_t kLook = 8;
  // Whether g comes a little later in want, or w a little later in got.
  auto laterInWant = [&](const Item& g) {
    for (std::size_t d = 1; d <= kLook && j + d < want.size(); ++d)
      if (Same(g, want[j + d])) return true;
    return false;
  };
  auto laterInGot = [&](const Item& w) {
    for (std::size_t d = 1; d <= kLook && i + d < got.size(); ++d)
      if (Same(got[i + d], w)) return true;
    return false;
  };
  while (i < got.size() || j < want.size()) {
    if (i < got.size() && j < want.size() && Same(got[i], want[j])) {
      ++i, ++j;
      continue;
    }
    if (i < got.size() && (got[i].camera > 15 || (kept >> got[i].camera & 1u) == 0)) {
      finding(Describe(got[i], false) + " is of camera " + std::to_string(got[i].camera + 1) +
                  ", which the excerpt does not keep",
              got[i]);
      ++i;
      continue;
    }
    if (i + 1 < got.size() && j + 1 < want.size() && Same(got[i], want[j + 1]) && Same(got[i + 1], want[j])) {
      finding(Describe(got[i], false) + " and the image after it are swapped: the source has them the other way round",
              got[i]);
      i += 2, j += 2;
      continue;
    }
    if (j < want.size() && (i == got.size() || laterInWant(got[i]))) {
      finding(Describe(want[j], true) + " is missing from the excerpt", want[j]);
      ++j;
      continue;
    }
    if (i < got.size() && (j == want.size() || laterInGot(want[j]))) {
      finding(Describe(got[i], false) + " is no image of the source at this place", got[i]);
      ++i;
      continue;
    }
    if (got[i].camera == want[j].camera && got[i].seconds == want[j].seconds)
      finding(Describe(got[i], false) + " differs from " + Describe(want[j], true) + " in its " +
                  WhatDiffers(got[i], want[j]),
              got[i]);
    else
      finding(Describe(got[i], false) + " is not " + Describe(want[j], true) + ", the image the source has here",
              got[i]);
    ++i, ++j;
  }
}

void CheckCameraFilter(const std::vector<Item>& got, Reader& src, const CaptureFile& sf, const CaptureFile& ef,
                       std::int32_t first, std::int32_t last, std::uint32_t kept, bool allowLeftOut,
                       VerifyReport& report, Findings& found) {
  if (sf.is20D != ef.is20D) {
    found.Add(std::string("the excerpt is a ") + (ef.is20D ? "20D" : "60D") + " file, the source a " +
              (sf.is20D ? "20D" : "60D") + " file");
    return;
  }
  std::int32_t lastRead = 0;
  std::vector<Item> items;
  if (first == 0) {
    // No range known: from the source block that holds the excerpt's first
    // image, as far as the excerpt's images reach.
    if (got.empty()) {
      found.Add("the excerpt holds no image to find in the source");
      return;
    }
    Directory d;
    std::span<const std::uint8_t> data;
    for (std::int32_t k = 1; k <= sf.blocks && !first; ++k) {
      if (!ReadBlock(src, sf, k - 1, d, Buffers().a, &data)) break;
      std::vector<Item> block;
      BlockItems(sf, k - 1, d, data, kept, block);
      for (const Item& s : block)
        if (s.kind == Item::Image && Same(s, got.front())) first = k;
    }
    if (!first) {
      found.Add("the excerpt's first image, " + Describe(got.front(), false) + ", is nowhere in the source",
                got.front().block, got.front().camera + 1, TimeText(got.front().seconds));
      return;
    }
    items = SourceItems(src, sf, first, 0, kept, got.size(), &lastRead, found);
    last = lastRead;
  } else {
    if (last > sf.blocks) {
      found.Add("the source has " + std::to_string(sf.blocks) + " blocks, not the range " + std::to_string(first) +
                "-" + std::to_string(last));
      return;
    }
    items = SourceItems(src, sf, first, last, kept, 0, &lastRead, found);
  }
  report.sourceFirst = first;
  report.sourceLast = last;
  CompareImages(got, items, kept, allowLeftOut, ef.is20D, found);
}

std::uint32_t CamerasOf(const std::vector<Item>& images) {
  std::uint32_t mask = 0;
  for (const Item& it : images) mask |= 1u << it.camera;
  return mask;
}

}  // namespace

const char* EngineName(Engine engine) { return engine == Engine::BlockCopy ? "block-copy" : "camera-filter"; }

VerifyReport Verify(platform::FileSystem& fs, const VerifyRequest& request) {
  VerifyReport report;
  Findings found(report);
  Reader ex(fs, request.excerpt);
  if (!ex.ok()) {
    found.Add("the excerpt cannot be read");
    return report;
  }

  // The record, when there is one.
  std::optional<Record> record;
  const std::string recordPath = request.excerpt + ".record.json";
  if (!request.useRecord) {
    report.record = "ignored";
  } else if (fs.Exists(recordPath)) {
    Reader in(fs, recordPath);
    const Bytes bytes = in.ok() ? in.Read(0, in.size()) : Bytes{};
    Record r;
    const std::string wrong = in.ok() && static_cast<std::int64_t>(bytes.size()) == in.size()
                                  ? ParseRecord(bytes, r)
                                  : std::string("it cannot be read");
    if (wrong.empty()) {
      record = r;
      CheckHashes(ex, r, report, found);
    } else {
      report.record = "damaged";
      found.Add("the record is damaged: " + wrong);
    }
  }

  CaptureFile ef;
  std::string why;
  if (!OpenCapture(ex, request.excerpt, true, ef, &why)) {
    found.Add("the excerpt " + why);
    return report;
  }
  report.blocks = ef.blocks;
  std::vector<Item> images;
  CheckStructure(ex, ef, report, found, &images);

  // The engine: as given, as recorded, else from the excerpt's shape (the
  // filter ends its file where its last block's data ends, never on a
  // block boundary).
  report.engine = request.engine  ? *request.engine
                  : record        ? record->engine
                  : ef.size % BlockSize != 0 ? Engine::CameraFilter
                                             : Engine::BlockCopy;
  if (request.source.empty()) return report;

  Reader src(fs, request.source);
  CaptureFile sf;
  if (!OpenCapture(src, request.source, false, sf, &why) ||
      (sf.layout == DirectoryLayout::None && !(why = NoLayout(sf)).empty())) {
    found.Add("the source " + why);
    report.provenance = "differs";
    return report;
  }
  const std::size_t before = found.count();
  std::int32_t first = request.firstBlock, last = request.lastBlock;
  if (record) {
    first = record->firstBlock;
    last = record->lastBlock;
  }
  if (*report.engine == Engine::BlockCopy) {
    CheckBlockCopy(ex, ef, src, sf, first, last, request.allowLeftOut, report, found);
  } else {
    report.cameras = request.cameras ? *request.cameras : record ? record->cameras : CamerasOf(images);
    // The filter keeps cameras 1 to 16 only.
    CheckCameraFilter(images, src, sf, ef, first, last, report.cameras & 0xFFFFu, request.allowLeftOut, report, found);
  }
  report.provenance = found.count() == before ? "proven" : "differs";
  return report;
}

std::vector<ImagePlace> ListImages(platform::FileSystem& fs, const std::string& path) {
  std::vector<ImagePlace> out;
  Reader in(fs, path);
  CaptureFile f;
  std::string why;
  if (!OpenCapture(in, path, true, f, &why) || f.layout == DirectoryLayout::None) return out;
  Directory d;
  std::span<const std::uint8_t> data;
  for (std::int32_t b0 = 0; b0 < f.blocks; ++b0) {
    if (!ReadBlock(in, f, b0, d, Buffers().a, &data)) break;
    std::vector<Item> items;
    BlockItems(f, b0, d, data, 0xFFFFFFFFu, items);
    for (const Item& it : items)
      out.push_back(ImagePlace{it.block, it.index, it.camera, it.seconds, it.entryAt, it.begin, it.end, it.imageLength});
  }
  return out;
}

}  // namespace trimora::evidence

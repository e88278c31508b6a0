// The excerpt checker. It reads capture files on its own (block directories,
// image spans, trailers, text sectors, audio) by the rules the camera filter
// writes by, so that what it expects of an excerpt does not come from the
// engine it checks.
#include "evidence/verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "capture/codecs.h"
#include "capture/format.h"
#include "evidence/record.h"
#include "evidence/hashing.h"
#include "evidence/sha256.h"
#include "evidence/seal.h"
#include "evidence/sums.h"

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
  // Adds the findings of a check made alongside, after those added so far.
  void Take(const VerifyReport& other) {
    for (const Finding& f : other.problems) Add(f.what, f.block, f.camera, f.time);
    Uncounted(other.moreProblems);
  }
  // Findings counted but not kept.
  void Uncounted(std::int64_t n) { r_.moreProblems += n; }

 private:
  VerifyReport& r_;
};

// Tells a check's progress, when it is watched.
void Tell(const VerifyProgress& progress, VerifyStage stage, std::int32_t done, std::int32_t total) {
  if (progress) progress(stage, done, total);
}

// A file opened once through the file system, read at positions through
// that one descriptor.
class Reader {
 public:
  Reader(platform::FileSystem& fs, const std::string& path) : fs_(fs), path_(path), file_(fs.OpenRead(path)) {
    if (file_) size_ = file_->Size();
    if (file_) named_ = fs.InfoOf(path, &info_);
  }
  bool ok() const { return file_ && size_ >= 0; }
  std::int64_t size() const { return size_; }
  // Why the file is no longer the one that was read: its size changed, it
  // was written to, or its name now leads to another file; "" when none.
  std::string Changed() {
    if (!ok()) return "";
    const std::int64_t now = file_->Size();
    if (now != size_)
      return "its size changed from " + std::to_string(size_) + " to " + std::to_string(now) +
             " bytes while it was checked";
    platform::NameInfo info;
    if (named_ && (!fs_.InfoOf(path_, &info) || info.device != info_.device || info.inode != info_.inode))
      return "its name leads to another file than the one checked";
    if (named_ && info.modified != info_.modified) return "it was written to while it was checked";
    return "";
  }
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
  // The file's last n bytes (fewer when it cannot be read there), kept
  // when all were read: a later read that ends where they end takes them
  // from here.
  Bytes ReadTail(std::int64_t n) {
    Bytes tail = Read(size_ - n, n);
    if (static_cast<std::int64_t>(tail.size()) == n) {
      tail_ = tail;
      tailAt_ = size_ - n;
    }
    return tail;
  }

 private:
  // Reads at pos until out is full or the file gives no more; how many.
  std::size_t Fill(std::int64_t pos, std::span<std::uint8_t> out) {
    const auto n = static_cast<std::int64_t>(out.size());
    if (!tail_.empty() && pos <= tailAt_ && pos + n == size_ && tailAt_ + static_cast<std::int64_t>(tail_.size()) == size_) {
      const auto head = static_cast<std::size_t>(tailAt_ - pos);
      const std::size_t got = ReadPlain(pos, out.first(head));
      if (got < head) return got;
      std::copy(tail_.begin(), tail_.end(), out.begin() + static_cast<std::ptrdiff_t>(head));
      return out.size();
    }
    return ReadPlain(pos, out);
  }
  std::size_t ReadPlain(std::int64_t pos, std::span<std::uint8_t> out) {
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

  platform::FileSystem& fs_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  std::int64_t size_ = -1;
  Bytes tail_;
  std::int64_t tailAt_ = -1;
  bool named_ = false;  // info_ holds what the name led to when it was opened
  platform::NameInfo info_;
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
  std::int64_t audioAt = 0;                       // file position of its audio
  std::int64_t trailerAt = -1;                    // of its trailer (four-byte directory)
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
  bool notPAL = false;  // the video-standard bit
  std::int32_t count = 0;
  std::vector<std::int32_t> sector, camera, textSectors, audioSectors, timeOffset;  // [1..count], sector [count+1]
  std::vector<std::int16_t> flags;
  std::vector<std::string> titles;  // titled: [1..16]
};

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
      d.notPAL = FourStandardBit.Get(dir.data()) != 0;
      break;
    case DirectoryLayout::SixByte:
      d.count = dir[SixImageCount] << 8 | dir[SixImageCount + 1];
      d.notPAL = SixStandardBit.Get(dir.data()) != 0;
      d.cameraMask = static_cast<std::uint32_t>(dir[SixCameraMaskHigh] << 8 | dir[SixCameraMaskHigh + 1]) << 16 |
                     static_cast<std::uint32_t>(dir[SixCameraMaskLow] << 8 | dir[SixCameraMaskLow + 1]);
      break;
    case DirectoryLayout::Titled:
      d.count = dir[TitledImageCount];
      d.notPAL = TitledStandardBit.Get(dir.data()) != 0;
      d.cameraMask = static_cast<std::uint32_t>(dir[TitledCameraMask] << 8 | dir[TitledCameraMask + 1]);
      d.titles.assign(17, "");
      for (std::int32_t k = 1; k <= 16; ++k) d.titles[k] = ReadZeroTerminatedText(dir, TitledTitles + TitleSize * (k - 1));
      break;
    case DirectoryLayout::None:
      return d;
  }
  if (d.count > MaxDirectoryImages(layout, is20D)) {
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
                std::uint32_t kept, std::vector<Item>& out, bool digests = true) {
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
      it.audioAt = base + audioAt;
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
        it.trailerAt = base + at;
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
    it.audioSectors = A;
    it.audioAt = base + end - std::int64_t{A} * SectorSize;
    if (!digests) {  // the places and fields only
      out.push_back(it);
      continue;
    }
    it.image = Sha256Of(data.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(L)));
    if (L < g.imageHeaderSize)
      for (std::int64_t n = 0; n < g.imageHeaderSize && Inside(begin, n, dataLimit); n += 4)
        it.shortImage.push_back(Sha256Of(data.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(n))));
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
  const Bytes dir = in.ReadTail(dirSize);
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

// Block buffers per thread, kept from one check to the next, so that a
// check of many small files (the fuzzer's) does not map new megabytes each
// time: two for the blocks read, four for the faithful excerpt's.
struct Scratch {
  Bytes a, b;
  Bytes data, piece, block, expected;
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

// The largest record read: a record lists 74 bytes per block, so this holds
// the record of an excerpt of more than 400 GiB; anything larger is no
// record the program writes, and is not read into memory.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{16} << 20;

// The record read from in by the one record parser, its bytes in *text;
// nullopt with the reason in *why when it cannot be read, is too large or
// is not by the record format.
std::optional<Record> ReadRecordFile(Reader& in, std::string* text, std::string* why) {
  if (!in.ok()) {
    *why = "it cannot be read";
    return std::nullopt;
  }
  if (in.size() > kMaxRecordBytes) {
    *why = "it has " + std::to_string(in.size()) + " bytes, more than the " + std::to_string(kMaxRecordBytes) +
           " a record may have";
    return std::nullopt;
  }
  const Bytes bytes = in.Read(0, in.size());
  if (static_cast<std::int64_t>(bytes.size()) != in.size()) {
    *why = "it cannot be read";
    return std::nullopt;
  }
  text->assign(bytes.begin(), bytes.end());
  return ParseRecord(*text, why);
}

Engine EngineOf(const Record& r) { return r.engine == kEngineBlockCopy ? Engine::BlockCopy : Engine::CameraFilter; }

std::uint32_t CameraMaskOf(const std::vector<int>& cameras) {
  std::uint32_t mask = 0;
  for (int c : cameras) mask |= 1u << (c - 1);
  return mask;
}

// --- The checks ---------------------------------------------------------

// The excerpt's hashes, or why they could not be taken.
struct TakenHashes {
  std::optional<ExcerptHashes> hashes;
  std::string why;
};

// The excerpt's hashes against the record: size, whole file, each block.
void CheckHashes(const TakenHashes& taken, Reader& in, const Record& rec, VerifyReport& report, Findings& found) {
  const std::size_t before = found.count();
  if (rec.blockSize != BlockSize)
    found.Add("the record's block size " + std::to_string(rec.blockSize) + " is not " + std::to_string(BlockSize));
  if (in.size() != rec.excerptSize)
    found.Add("the excerpt has " + std::to_string(in.size()) + " bytes, the record says " +
              std::to_string(rec.excerptSize));
  const std::int64_t blocks = (in.size() + BlockSize - 1) / BlockSize;
  if (static_cast<std::int64_t>(rec.blockSha256.size()) != blocks)
    found.Add("the excerpt has " + std::to_string(blocks) + " blocks, the record lists hashes of " +
              std::to_string(rec.blockSha256.size()));
  const std::optional<ExcerptHashes>& h = taken.hashes;
  if (!h) {
    found.Add("the excerpt cannot be hashed: " + taken.why);
    return;
  }
  if (h->size < in.size()) {
    const auto b = static_cast<std::int32_t>(h->size / BlockSize + 1);
    found.Add("block " + std::to_string(b) + " cannot be read", b);
    return;
  }
  for (std::size_t k = 0; k < h->blockSha256.size() && k < rec.blockSha256.size(); ++k) {
    if (h->blockSha256[k] == rec.blockSha256[k]) continue;
    const auto b = static_cast<std::int32_t>(k + 1);
    if (!report.firstBadBlock) report.firstBadBlock = b;
    found.Add("block " + std::to_string(b) + " does not match its SHA-256 in the record", b);
  }
  if (h->sha256 != rec.excerptSha256) found.Add("the excerpt does not match its SHA-256 in the record");
  report.record = found.count() == before ? "checked" : "differs";
}

// The bytes the file builder gives an image of length bytes with T text
// and A audio sectors: the image, padding to the end of its last sector (to
// the end of the next one when fewer than 56 bytes would be left for the
// trailer, a whole sector when the image ends on a sector boundary), then
// the text and audio sectors.
std::int64_t SpanOfImage(std::int64_t length, std::int64_t T, std::int64_t A) {
  const std::int64_t r = length % SectorSize;
  return length - r + (r < SectorSize - TrailerSize ? SectorSize : 2 * SectorSize) + (T + A) * SectorSize;
}

// What the structure check learns of an excerpt, for the record's claims.
struct ExcerptFacts {
  std::uint32_t imageCameras = 0;  // cameras with an image
  std::uint32_t maskCameras = 0;   // cameras in the blocks' camera masks
  std::int64_t firstStart = 0, lastEnd = 0;  // block 1's start and the last block's end time stamp
};

// Every block directory consistent and every image inside its block, in
// its span and not overlapping what follows it. Each block read goes on to
// hasher, when there is one; *hashed is how many bytes did.
void CheckStructure(Reader& in, const CaptureFile& f, VerifyReport& report, Findings& found, ExcerptFacts& facts,
                    ExcerptHasher* hasher, std::int64_t* hashed, const VerifyProgress& progress) {
  const std::size_t before = found.count();
  const KindGeometry& g = f.geo();
  if (f.layout == DirectoryLayout::None) {
    found.Add("the excerpt " + NoLayout(f), f.blocks);
    return;
  }
  // A file that ends inside a block was written by the file builder, whose
  // spans are exactly what their images take.
  const bool builderWritten = f.size % BlockSize != 0 && f.layout == DirectoryLayout::FourByte;
  Directory d;
  std::span<const std::uint8_t> data;
  for (std::int32_t b0 = 0; b0 < f.blocks; ++b0) {
    const std::int32_t b = b0 + 1;
    auto at = [&](const std::string& what) { found.Add(what, b); };
    if (!ReadBlock(in, f, b0, d, Buffers().a, &data)) {
      at("block " + std::to_string(b) + " cannot be read");
      break;
    }
    if (hasher) {
      hasher->Append(Buffers().a);
      *hashed += static_cast<std::int64_t>(Buffers().a.size());
    }
    Tell(progress, VerifyStage::Excerpt, b, f.blocks);
    const std::string block = "block " + std::to_string(b);
    facts.maskCameras |= d.cameraMask;
    if (b0 == 0) facts.firstStart = d.startSeconds;
    facts.lastEnd = d.endSeconds;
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
    BlockItems(f, b0, d, data, 0xFFFFFFFFu, items, false);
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
      const std::string image = block + ", image " + std::to_string(i);
      const std::int64_t T = d.textSectors[i], A = f.layout == DirectoryLayout::SixByte ? 0 : d.audioSectors[i];
      const std::int64_t imageRoom = it.end - it.begin - (T + A) * SectorSize -
                                     (f.layout == DirectoryLayout::FourByte ? TrailerSize : 0);
      if (it.imageLength > imageRoom)
        found.Add(image + ": its header gives " + std::to_string(it.imageLength) +
                      " bytes, more than its span holds before its trailer, text and audio (" +
                      std::to_string(std::max<std::int64_t>(imageRoom, 0)) + "): it overlaps what follows it",
                  b, c + 1);
      else if (builderWritten && it.end - it.begin != SpanOfImage(it.imageLength, T, A))
        found.Add(image + ": its span of " + std::to_string((it.end - it.begin) / SectorSize) +
                      " sectors is not the " + std::to_string(SpanOfImage(it.imageLength, T, A) / SectorSize) +
                      " that an image of " + std::to_string(it.imageLength) + " bytes with " + std::to_string(T) +
                      " text and " + std::to_string(A) + " audio sectors takes",
                  b, c + 1);
      if (it.seconds < d.startSeconds || it.seconds > d.endSeconds)
        found.Add(block + ", image " + std::to_string(i) + ": its time lies outside the block's time range", b, c + 1,
                  TimeText(it.seconds));
      ++report.images;
      facts.imageCameras |= 1u << it.camera;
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
                    std::int32_t last, bool allowLeftOut, VerifyReport& report, Findings& found,
                    const VerifyProgress& progress) {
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
    if (j > 1) Tell(progress, VerifyStage::Source, j - 1, ef.blocks);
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
  Tell(progress, VerifyStage::Source, ef.blocks, ef.blocks);
}

// --- Provenance of a camera-filtered excerpt --------------------------------

// The items of blocks first..last (1-based) of a capture file, read one
// block at a time, so that a check of a long range holds one block.
class ItemStream {
 public:
  ItemStream(Reader& in, const CaptureFile& f, std::int32_t first, std::int32_t last, std::uint32_t kept, Bytes& buf,
             const VerifyProgress* progress = nullptr)
      : in_(in), f_(f), first_(first), next_(first), last_(last), kept_(kept), buf_(buf), progress_(progress) {}
  // The next item; false at the end of the run, or when a block cannot be
  // read (then unreadBlock names it).
  bool Next(Item& out) {
    while (at_ == items_.size()) {
      if (next_ > last_) return false;
      Directory d;
      std::span<const std::uint8_t> data;
      if (!ReadBlock(in_, f_, next_ - 1, d, buf_, &data)) {
        unreadBlock = next_;
        next_ = last_ + 1;
        return false;
      }
      if (d.damaged) ++damagedBlocks;
      presentCameras |= d.cameraMask;
      notPAL = d.notPAL;
      standardsSeen |= notPAL ? 2u : 1u;
      items_.clear();
      at_ = 0;
      BlockItems(f_, next_ - 1, d, data, kept_, items_);
      blockRead = next_++;
      if (progress_) Tell(*progress_, VerifyStage::Source, blockRead - first_ + 1, last_ - first_ + 1);
    }
    out = items_[at_++];
    return true;
  }
  // Every item of the last block read has been handed out.
  bool AtBlockEnd() const { return at_ == items_.size(); }

  std::int32_t blockRead = 0, unreadBlock = 0;
  std::int32_t damagedBlocks = 0;
  // The cameras of the blocks read by their directories' camera masks: the
  // cameras the availability check finds present in that range.
  std::uint32_t presentCameras = 0;
  bool notPAL = false;  // the video-standard bit of the last block read
  unsigned standardsSeen = 0;  // bit 0: a PAL block was read, bit 1: one of the default standard

 private:
  Reader& in_;
  const CaptureFile& f_;
  std::int32_t first_, next_, last_;
  std::uint32_t kept_;
  Bytes& buf_;
  const VerifyProgress* progress_;
  std::vector<Item> items_;
  std::size_t at_ = 0;
};

bool Kept(std::uint32_t kept, std::int32_t camera) { return camera >= 0 && camera < 32 && (kept >> camera & 1u); }

// What the filter writes for the source items, in order: the images, and
// for each Audio item the last image written again with that audio (when
// one was written before and the pair fits a block). With limit, it ends
// at the end of the first block that brings it to limit images.
class FilterOutput {
 public:
  FilterOutput(ItemStream& items, std::uint32_t kept, bool is20D, std::size_t limit = 0)
      : items_(items), kept_(kept), is20D_(is20D), limit_(limit) {}
  bool Next(Item& out) {
    Item it;
    while (!(limit_ && handed_ >= limit_ && items_.AtBlockEnd()) && items_.Next(it)) {
      if (it.kind == Item::Damaged) {
        // The filter counts a damaged image of a kept camera, and a damaged
        // audio of another once it has an image to repeat.
        if (Kept(kept_, it.camera) || written_) ++damagedImages;
        continue;
      }
      if (it.kind == Item::Image) {
        last_ = it;
        written_ = true;
        ++handed_;
        out = it;
        return true;
      }
      if (!written_) continue;
      if (!FitsEmptyBlock(last_.imageLength, it.audioSectors, is20D_)) {
        ++damagedImages;
        continue;
      }
      out = last_;
      out.kind = Item::Audio;
      out.audioSectors = it.audioSectors;
      out.audio = it.audio;
      out.audioAt = it.audioAt;
      out.block = it.block;
      out.index = it.index;
      ++handed_;
      return true;
    }
    return false;
  }
  std::int32_t damagedImages = 0;

 private:
  ItemStream& items_;
  std::uint32_t kept_;
  bool is20D_;
  std::size_t limit_, handed_ = 0;
  bool written_ = false;
  Item last_;
};

// The images of an excerpt as the checker reads them, damaged ones left
// out (the structure check names them).
class ExcerptImages {
 public:
  // With progress, each block read is told as the source stage's: the
  // comparison with the source goes through the excerpt in order.
  ExcerptImages(Reader& in, const CaptureFile& f, Bytes& buf, const VerifyProgress* progress = nullptr)
      : items_(in, f, 1, f.blocks, 0xFFFFFFFFu, buf, progress) {}
  bool Next(Item& out) {
    while (items_.Next(out))
      if (out.kind != Item::Damaged) return true;
    return false;
  }

 private:
  ItemStream items_;
};

// 1-based camera numbers: "1,3,5".
std::string CameraList(std::uint32_t mask) {
  std::string s;
  for (int c = 0; c < 32; ++c) {
    if (!(mask >> c & 1u)) continue;
    if (!s.empty()) s += ',';
    s += std::to_string(c + 1);
  }
  return s.empty() ? "none" : s;
}

std::string Hex(std::uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

// A camera-filtered excerpt as it must be, byte for byte: the images
// handed to Add packed into blocks by the file builder's writing rules (the
// four-byte directory, trailers, text and audio sectors, padding), each
// block compared with the excerpt's block as soon as it is complete. The
// image and audio bytes are read from the source. Every byte that differs
// is a finding that names the block, the byte and the field.
class FaithfulExcerpt {
 public:
  FaithfulExcerpt(Reader& src, Reader& ex, const CaptureFile& ef, Findings& found)
      : src_(src), ex_(ex), ef_(ef), g_(ef.geo()), found_(found) {
    Reset();
  }

  void Add(const Item& it) {
    if (failed_) return;
    const std::int64_t L = it.imageLength;
    const std::int32_t A = it.audioSectors;
    if (!FitsBlock(DataLength(), L, A, ef_.is20D) || count_ >= g_.maxImages) Flush(false);
    const std::int32_t sector = DataLength() / SectorSize + g_.sectorBias;
    std::uint8_t* e = &dir_[static_cast<std::size_t>(FourEntries + FourEntrySize * count_)];
    e[0] = static_cast<std::uint8_t>(sector >> 8 | it.flags << 4);
    e[1] = static_cast<std::uint8_t>(sector & 0xFF);
    e[2] = static_cast<std::uint8_t>((it.text.empty() ? 0 : 1) | A << 3);
    e[3] = static_cast<std::uint8_t>(it.camera & 0x0F);
    const auto seconds = static_cast<std::int32_t>(it.seconds);
    minSeconds_ = std::min(minSeconds_, seconds);
    maxSeconds_ = std::max(maxSeconds_, seconds);
    const std::uint32_t bit = 1u << it.camera;
    cameraMask_ |= bit;
    if (it.flags == 1) flag1Mask_ |= bit;
    if (it.flags == 2) flag2Mask_ |= bit;
    if (it.flags == 3) flag3Mask_ |= bit;
    if (!it.text.empty()) textMask_ |= bit;
    ++count_;
    const std::string image = "image " + std::to_string(count_) + " (camera " + std::to_string(it.camera + 1) + ")";

    // The image, padding to the sector that takes the trailer, the trailer.
    Append(it.begin, L, image + ", its image bytes");
    const std::int32_t r = DataLength() % SectorSize;
    const std::int32_t padded = DataLength() + (r < SectorSize - TrailerSize ? SectorSize : 2 * SectorSize) - r;
    Mark(padded - TrailerSize, image + ", the padding after its image");
    data_.resize(static_cast<std::size_t>(padded), 0);
    std::uint8_t* t = &data_[static_cast<std::size_t>(padded - TrailerSize)];
    t[0] = TrailerSize;
    t[1] = 0x01;
    WriteBigEndian(std::span(t, TrailerSize), TrailerSeconds, seconds, 4);
    std::copy(it.title.begin(), it.title.end(), t + TrailerTitle);
    Mark(padded, image + ", its trailer");
    // The text sector, then the audio.
    if (!it.text.empty()) {
      const std::size_t at = data_.size();
      data_.resize(at + SectorSize, 0);
      const std::span sector512(&data_[at], SectorSize);
      WriteBigEndian(sector512, 0, TextTag, 4);
      WriteBigEndian(sector512, TextLengthField, static_cast<std::int32_t>(it.text.size()), 4);
      std::copy(it.text.begin(), it.text.end(), sector512.begin() + TextStart);
      Mark(DataLength(), image + ", its text sector");
    }
    if (A != 0) Append(it.audioAt, std::int64_t{A} * SectorSize, image + ", its audio");
  }

  // The last block, then what the excerpt holds beyond a faithful one.
  // notPAL: the video-standard bit of the range's last source block, which
  // every block of the excerpt carries. With anyOf (bit 0 PAL, bit 1 the
  // default standard), the filter may have taken either (it left out what
  // it could not read, directories too).
  void Finish(bool notPAL, unsigned anyOf = 0) {
    Flush(true);
    if (failed_) return;
    const std::int32_t blocks = block_;
    if (blocks == 0) {
      found_.Add("a faithful excerpt holds no image at all: the camera filter writes no file for this range");
      return;
    }
    if (ef_.blocks > blocks)
      found_.Add("the excerpt has " + std::to_string(ef_.blocks) + " blocks, a faithful excerpt " +
                     std::to_string(blocks),
                 blocks + 1);
    const std::uint32_t want = notPAL ? 0x8000u : 0u;
    if (standard_ && anyOf && (anyOf & (*standard_ == 0 ? 1u : *standard_ == 0x8000u ? 2u : 0u)) != 0) return;
    if (standard_ && *standard_ != want)
      found_.Add("block 1 differs from a faithful excerpt at byte " +
                     std::to_string(standardAt_ + FourVideoStandard) + " (directory byte 34, the video-standard "
                     "field): " + Hex(*standard_, 4) + " here, " + Hex(want, 4) + " in a faithful excerpt (the " +
                     (notPAL ? "default standard" : "PAL") + " of the source), in every block",
                 1);
  }

 private:
  struct Region {
    std::int32_t end;  // the region runs from the previous one's end to here
    std::string what;
  };

  std::int32_t DataLength() const { return static_cast<std::int32_t>(data_.size()); }
  void Mark(std::int32_t end, std::string what) { regions_.push_back(Region{end, std::move(what)}); }

  // n bytes of the source at pos onto the data area.
  void Append(std::int64_t pos, std::int64_t n, std::string what) {
    const std::size_t at = data_.size();
    data_.resize(at + static_cast<std::size_t>(n));
    if (n > 0 && !src_.ReadInto(pos, n, piece_)) {
      if (!failed_) found_.Add("the source cannot be read at byte " + std::to_string(pos));
      failed_ = true;
    } else {
      std::copy(piece_.begin(), piece_.begin() + n, data_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Mark(DataLength(), std::move(what));
  }

  void Reset() {
    data_.clear();
    regions_.clear();
    dir_.assign(static_cast<std::size_t>(g_.directorySize), 0);
    count_ = 0;
    minSeconds_ = std::numeric_limits<std::int32_t>::max();
    maxSeconds_ = 0;
    cameraMask_ = flag1Mask_ = flag2Mask_ = flag3Mask_ = textMask_ = 0;
  }

  // The block being built, complete: its directory (the end entry and the
  // header) and its place in the file; then compared with the excerpt.
  void Flush(bool last) {
    if (count_ == 0 || failed_) return;
    const std::int32_t endSector = DataLength() / SectorSize + g_.sectorBias;
    std::uint8_t* e = &dir_[static_cast<std::size_t>(FourEntries + FourEntrySize * count_)];
    e[0] = static_cast<std::uint8_t>(endSector >> 8);
    e[1] = static_cast<std::uint8_t>(endSector & 0xFF);
    const std::span dir(dir_);
    WriteBigEndian(dir, DirStartAgain, minSeconds_, 4);
    WriteBigEndian(dir, DirStartSeconds, minSeconds_, 4);
    WriteBigEndian(dir, DirEndSeconds, maxSeconds_, 4);
    dir_[DirHeaderLength] = DirHeaderLengthValue;
    dir_[DirTypeByte] = g_.typeByte;
    WriteBigEndian(dir, DirSequence, block_ + 1, 4);
    WriteBigEndian(dir, FourCameraMask, static_cast<std::int32_t>(cameraMask_), 2);
    WriteBigEndian(dir, FourFlag1Mask, static_cast<std::int32_t>(flag1Mask_), 2);
    WriteBigEndian(dir, FourFlag3Mask, static_cast<std::int32_t>(flag3Mask_), 2);
    WriteBigEndian(dir, FourFlag2Mask, static_cast<std::int32_t>(flag2Mask_), 2);
    WriteBigEndian(dir, FourTextMask, static_cast<std::int32_t>(textMask_), 2);
    WriteBigEndian(dir, FourImageCount, count_, 2);
    const std::int32_t dirAt = last ? DataLength() : g_.directoryOffset;
    Compare(dirAt);
    ++block_;
    Reset();
  }

  struct Field {
    std::string what;
    std::int64_t end;  // the first byte after it
  };
  // The field of the block being built that holds byte off.
  Field FieldAt(std::int64_t off, std::int32_t dirAt) const {
    if (off >= dirAt) {
      struct Part {
        std::int32_t from, to;
        const char* what;
      };
      static constexpr Part kHeader[] = {
          {0, 4, "the start time stamp again"},  {4, 8, "the block start time stamp"},
          {8, 12, "the block end time stamp"},   {12, 13, "the header length"},
          {13, 14, "the type byte"},             {14, 18, "the block sequence number"},
          {18, 20, "the camera mask"},           {20, 22, "the mask of flag value 1"},
          {22, 24, "the mask of flag value 3"},  {24, 28, "unused, zero"},
          {28, 30, "the mask of flag value 2"},  {30, 32, "the text mask"},
          {32, 34, "the image count"},           {34, 36, "the video-standard field"},
      };
      const auto k = static_cast<std::int32_t>(off - dirAt);
      const std::string at = "directory byte " + std::to_string(k) + ", ";
      for (const Part& p : kHeader)
        if (k < p.to) return {at + p.what, dirAt + p.to};
      const std::int32_t entry = (k - FourEntries) / FourEntrySize + 1;
      const std::int64_t entryEnd = dirAt + FourEntries + std::int64_t{FourEntrySize} * entry;
      if (entry <= count_) return {at + "the entry of image " + std::to_string(entry), entryEnd};
      if (entry == count_ + 1) return {at + "the end entry", entryEnd};
      return {at + "the zeros after the end entry", dirAt + g_.directorySize};
    }
    if (off >= DataLength()) return {"the zeros between the last image and the directory", dirAt};
    const auto r = std::upper_bound(regions_.begin(), regions_.end(), off,
                                    [](std::int64_t o, const Region& x) { return o < x.end; });
    if (r == regions_.end()) return {"the data area", DataLength()};
    // Trailers and text sectors field by field.
    auto part = [&](std::int32_t size, std::initializer_list<std::pair<std::int32_t, const char*>> parts) -> Field {
      const std::int64_t begin = r->end - size;
      const auto k = static_cast<std::int32_t>(off - begin);
      for (const auto& [to, what] : parts)
        if (k < to) return {r->what + " byte " + std::to_string(k) + ", " + what, begin + to};
      return {r->what, r->end};
    };
    if (r->what.ends_with("its trailer"))
      return part(TrailerSize, {{2, "its length and mark"}, {4, "unused, zero"}, {8, "the image time stamp"},
                                {TrailerSize, "the title and the zeros after it"}});
    if (r->what.ends_with("its text sector"))
      return part(SectorSize, {{4, "the text tag"}, {8, "the text length"}, {12, "unused, zero"},
                               {SectorSize, "the text and the zeros after it"}});
    return {r->what, r->end};
  }

  void Compare(std::int32_t dirAt) {
    const std::int32_t j = block_ + 1;  // the excerpt's block
    const std::int64_t length = std::int64_t{dirAt} + g_.directorySize;
    if (j > ef_.blocks) {
      found_.Add("the excerpt ends after " + std::to_string(ef_.blocks) + " blocks, a faithful excerpt has more", j);
      failed_ = true;
      return;
    }
    const std::int64_t have = ef_.BlockLength(j - 1);
    if (!ex_.ReadInto(ef_.BlockBegin(j - 1), have, block_bytes_)) {
      found_.Add("block " + std::to_string(j) + " cannot be read", j);
      failed_ = true;
      return;
    }
    if (have != length)
      found_.Add("block " + std::to_string(j) + " has " + std::to_string(have) + " bytes, a faithful excerpt's " +
                     std::to_string(length),
                 j);
    // The video-standard field is the same in every block; which it must
    // be is known once the range's last source block has been read.
    const std::int64_t standardAt = dirAt + FourVideoStandard;
    if (standardAt + 1 < have) {
      const std::uint32_t value = block_bytes_[static_cast<std::size_t>(standardAt)] << 8 |
                                  block_bytes_[static_cast<std::size_t>(standardAt) + 1];
      if (!standard_) {
        standard_ = value;
        standardAt_ = dirAt;
      }
      WriteBigEndian(std::span(dir_), FourVideoStandard, static_cast<std::int32_t>(*standard_), 2);
    }
    expected_.assign(static_cast<std::size_t>(length), 0);
    std::copy(data_.begin(), data_.end(), expected_.begin());
    std::copy(dir_.begin(), dir_.end(), expected_.begin() + dirAt);
    // The first few fields that differ, then how many bytes more.
    constexpr int kFieldsPerBlock = 4;
    const std::uint8_t* got = block_bytes_.data();
    const std::uint8_t* want = expected_.data();
    const std::int64_t n = std::min(have, length);
    int fields = 0;
    std::int64_t moreBytes = 0;
    for (std::int64_t off = 0; off < n;) {
      off = std::mismatch(got + off, got + n, want + off).first - got;
      if (off >= n) break;
      if (fields == kFieldsPerBlock) {
        for (; off < n; ++off) moreBytes += got[off] != want[off];
        break;
      }
      const Field field = FieldAt(off, dirAt);
      found_.Add("block " + std::to_string(j) + " differs from a faithful excerpt at byte " + std::to_string(off) +
                     " (" + field.what + "): " + Hex(got[off], 2) + " here, " + Hex(want[off], 2) +
                     " in a faithful excerpt",
                 j);
      ++fields;
      off = std::max(field.end, off + 1);
    }
    if (moreBytes)
      found_.Add("block " + std::to_string(j) + " differs from a faithful excerpt in " + std::to_string(moreBytes) +
                     " more bytes",
                 j);
  }

  Reader& src_;
  Reader& ex_;
  const CaptureFile& ef_;
  const KindGeometry& g_;
  Findings& found_;
  bool failed_ = false;
  std::int32_t block_ = 0;  // blocks built and compared
  Bytes& data_ = Buffers().data;
  Bytes& piece_ = Buffers().piece;
  Bytes& block_bytes_ = Buffers().block;
  Bytes& expected_ = Buffers().expected;
  Bytes dir_;
  std::vector<Region> regions_;
  std::int32_t count_ = 0, minSeconds_ = 0, maxSeconds_ = 0;
  std::uint32_t cameraMask_ = 0, flag1Mask_ = 0, flag2Mask_ = 0, flag3Mask_ = 0, textMask_ = 0;
  std::optional<std::uint32_t> standard_;  // the excerpt's video-standard field
  std::int64_t standardAt_ = 0;            // where its block 1's directory starts
};

std::string Describe(const Item& it, bool source) {
  std::string s = (source ? "source block " : "block ") + std::to_string(it.block) + ", image " +
                  std::to_string(it.index) + " (camera " + std::to_string(it.camera + 1) + ", " + TimeText(it.seconds);
  return s + (it.kind == Item::Audio ? ", the audio of another camera)" : ")");
}

// The excerpt's images against what the filter writes for the source's,
// one pair at a time with a short look ahead; each image the filter writes
// also goes to *faithful.
void CompareImages(ExcerptImages& gotImages, FilterOutput& wantImages, std::uint32_t kept, FaithfulExcerpt& faithful,
                   Findings& found) {
  auto finding = [&](const std::string& what, const Item& at) {
    found.Add(what, at.block, at.camera + 1, TimeText(at.seconds));
  };
  constexpr std::size_t kLook = 8;
  std::deque<Item> got, want;
  Item next;
  // Whether g comes a little later in want, or w a little later in got.
  auto laterInWant = [&](const Item& g) {
    for (std::size_t d = 1; d <= kLook && d < want.size(); ++d)
      if (Same(g, want[d])) return true;
    return false;
  };
  auto laterInGot = [&](const Item& w) {
    for (std::size_t d = 1; d <= kLook && d < got.size(); ++d)
      if (Same(got[d], w)) return true;
    return false;
  };
  auto popGot = [&] { got.pop_front(); };
  auto popWant = [&] { want.pop_front(); };
  for (;;) {
    while (got.size() <= kLook && gotImages.Next(next)) got.push_back(next);
    while (want.size() <= kLook && wantImages.Next(next)) {
      faithful.Add(next);
      want.push_back(next);
    }
    if (got.empty() && want.empty()) break;
    if (!got.empty() && !want.empty() && Same(got[0], want[0])) {
      popGot(), popWant();
      continue;
    }
    if (!got.empty() && !Kept(kept & 0xFFFFu, got[0].camera)) {
      finding(Describe(got[0], false) + " is of camera " + std::to_string(got[0].camera + 1) +
                  ", which the excerpt does not keep",
              got[0]);
      popGot();
      continue;
    }
    if (got.size() > 1 && want.size() > 1 && Same(got[0], want[1]) && Same(got[1], want[0])) {
      finding(Describe(got[0], false) + " and the image after it are swapped: the source has them the other way round",
              got[0]);
      popGot(), popGot(), popWant(), popWant();
      continue;
    }
    if (!want.empty() && (got.empty() || laterInWant(got[0]))) {
      finding(Describe(want[0], true) + " is missing from the excerpt", want[0]);
      popWant();
      continue;
    }
    if (!got.empty() && (want.empty() || laterInGot(want[0]))) {
      finding(Describe(got[0], false) + " is no image of the source at this place", got[0]);
      popGot();
      continue;
    }
    if (got[0].camera == want[0].camera && got[0].seconds == want[0].seconds)
      finding(Describe(got[0], false) + " differs from " + Describe(want[0], true) + " in its " +
                  WhatDiffers(got[0], want[0]),
              got[0]);
    else
      finding(Describe(got[0], false) + " is not " + Describe(want[0], true) + ", the image the source has here",
              got[0]);
    popGot(), popWant();
  }
}

// The engine left out what the source could not deliver: each image of the
// excerpt in order among the source's; an audio repeat repeats the image
// before it in the excerpt. Each matched image goes to *faithful.
void CompareLeftOut(ExcerptImages& gotImages, ItemStream& source, FaithfulExcerpt& faithful, Findings& found) {
  Item e, prev, s;
  bool first = true;
  while (gotImages.Next(e)) {
    bool matched = false;
    while (!matched && source.Next(s)) {
      if (s.kind == Item::Image) matched = Same(e, s);
      if (s.kind == Item::Audio)
        matched = !first && SameImage(e, prev) && e.audioSectors == s.audioSectors && e.audio == s.audio;
    }
    if (!matched) {
      found.Add(Describe(e, false) + " is no image of the source's range in this order", e.block, e.camera + 1,
                TimeText(e.seconds));
      return;
    }
    Item handed = s.kind == Item::Image ? s : prev;
    if (s.kind == Item::Audio) {
      handed.kind = Item::Audio;
      handed.audioSectors = s.audioSectors;
      handed.audio = s.audio;
      handed.audioAt = s.audioAt;
    } else {
      prev = s;
    }
    faithful.Add(handed);
    first = false;
  }
}

struct FilterCounts {
  std::int32_t damagedImages = 0, damagedBlocks = 0;
};

// The check of a camera-filtered excerpt against source blocks first..last;
// with last 0, from first as far as the excerpt's images reach.
void CheckFilterRange(Reader& ex, const CaptureFile& ef, std::int32_t excerptImages, Reader& src,
                      const CaptureFile& sf, std::int32_t first, std::int32_t last, std::uint32_t kept,
                      bool allowLeftOut, VerifyReport& report, Findings& found, FilterCounts* counts,
                      const VerifyProgress& progress) {
  std::size_t limit = 0;
  if (last == 0) {
    last = sf.blocks;
    limit = static_cast<std::size_t>(std::max(excerptImages, 1));
  } else if (last > sf.blocks) {
    found.Add("the source has " + std::to_string(sf.blocks) + " blocks, not the range " + std::to_string(first) +
              "-" + std::to_string(last));
    return;
  }
  report.sourceFirst = first;
  // The images first, then every other byte: the image findings say what
  // went wrong; of the bytes, all are reported only when the images hold,
  // else the first.
  VerifyReport bytesReport;
  Findings bytesFound(bytesReport);
  FaithfulExcerpt faithful(src, ex, ef, bytesFound);
  ExcerptImages got(ex, ef, Buffers().b, &progress);
  ItemStream source(src, sf, first, last, kept, Buffers().a);
  FilterOutput want(source, kept, sf.is20D, limit);
  const std::size_t before = found.count();
  if (allowLeftOut) {
    CompareLeftOut(got, source, faithful, found);
    for (Item rest; source.Next(rest);) {
    }  // the directories of the rest of the range, for their standards
  } else {
    CompareImages(got, want, kept, faithful, found);
  }
  if (source.unreadBlock) found.Add("source block " + std::to_string(source.unreadBlock) + " cannot be read");
  report.sourceLast = limit ? source.blockRead : last;
  // A filter that could not read the last block's directory took the
  // standard of an earlier one, or the default when it read none.
  faithful.Finish(source.notPAL, allowLeftOut ? source.standardsSeen | 2u : 0u);
  const bool imagesHold = found.count() == before;
  for (const Finding& f : bytesReport.problems) {
    found.Add(f.what, f.block, f.camera, f.time);
    if (!imagesHold) break;
  }
  if (imagesHold) found.Uncounted(bytesReport.moreProblems);
  counts->damagedImages = want.damagedImages;
  counts->damagedBlocks = source.damagedBlocks;
  // The export copies whole blocks when every camera present in the range
  // is kept, and writes nothing when none is present: a camera-filtered
  // file is then no excerpt it writes, however faithful its images.
  const std::uint32_t present = source.presentCameras & (CameraSlots(sf.is20D, sf.typeByte) == 32 ? ~0u : 0xFFFFu);
  const std::string range = "source blocks " + std::to_string(first) + "-" + std::to_string(report.sourceLast);
  if (present == 0)
    found.Add("no camera is present in " + range + ", so the program writes no excerpt of them");
  else if ((present & ~kept) == 0)
    found.Add("the program writes a block copy of " + range + " with cameras " + CameraList(kept) +
              ", not a camera-filtered file: they are every camera present in that range");
}

// The most source blocks holding the excerpt's first image that are tried
// as the start of its range.
constexpr std::size_t kMaxStarts = 8;

// The first block after source block last whose video-standard bit is not
// last's, when every block up to it gives the filter nothing for kept (no
// image of a kept camera, no audio of another, nothing damaged): a range
// that reaches it gives the same images with the other standard. 0 when
// there is none.
std::int32_t OtherStandardAfter(Reader& src, const CaptureFile& sf, std::int32_t last, std::uint32_t kept) {
  Directory d;
  std::span<const std::uint8_t> data;
  std::vector<Item> items;
  if (last < 1 || !ReadBlock(src, sf, last - 1, d, Buffers().a, &data)) return 0;
  const bool standard = d.notPAL;
  for (std::int32_t b = last + 1; b <= sf.blocks; ++b) {
    if (!ReadBlock(src, sf, b - 1, d, Buffers().a, &data) || d.damaged) return 0;
    items.clear();
    BlockItems(sf, b - 1, d, data, kept, items, false);
    if (!items.empty()) return 0;
    if (d.notPAL != standard) return b;
  }
  return 0;
}

void CheckCameraFilter(Reader& ex, const CaptureFile& ef, std::int32_t excerptImages, Reader& src,
                       const CaptureFile& sf, std::int32_t first, std::int32_t last, std::uint32_t kept,
                       bool allowLeftOut, VerifyReport& report, Findings& found, FilterCounts* counts,
                       const VerifyProgress& progress) {
  if (sf.is20D != ef.is20D) {
    found.Add(std::string("the excerpt is a ") + (ef.is20D ? "20D" : "60D") + " file, the source a " +
              (sf.is20D ? "20D" : "60D") + " file");
    return;
  }
  kept &= 0xFFFFu;  // the filter keeps cameras 1 to 16 only
  if (first != 0) {
    CheckFilterRange(ex, ef, excerptImages, src, sf, first, last, kept, allowLeftOut, report, found, counts, progress);
    return;
  }
  // No range known: it starts at a source block that holds the excerpt's
  // first image (its camera, time and bytes; its other fields are compared
  // with the rest) and ends where the excerpt's images end, or over the
  // blocks after that which give the filter nothing but another video
  // standard. Each such range is tried in turn, and the first that proves
  // the excerpt is its range: an image repeated byte for byte in an
  // earlier block (a static camera) or a range ending in blocks without
  // the kept cameras does not make a faithful excerpt "differs". When none
  // proves it, the findings are those of the first.
  Item front;
  ExcerptImages firstImage(ex, ef, Buffers().b);
  if (!firstImage.Next(front)) {
    found.Add("the excerpt holds no image to find in the source");
    return;
  }
  // The source is scanned for the next start only when a range tried from
  // the one before does not prove the excerpt.
  ItemStream scan(src, sf, 1, sf.blocks, kept, Buffers().a);
  std::int32_t start = 0;
  auto nextStart = [&] {
    for (Item s; scan.Next(s);)
      if (s.kind == Item::Image && s.camera == front.camera && s.seconds == front.seconds && SameBytes(front, s) &&
          scan.blockRead != start)
        return start = scan.blockRead;
    return start = 0;
  };
  if (!nextStart()) {
    found.Add("the excerpt's first image, " + Describe(front, false) + ", is nowhere in the source", front.block,
              front.camera + 1, TimeText(front.seconds));
    return;
  }
  std::optional<VerifyReport> firstTried;
  FilterCounts firstCounts;
  std::int32_t reached = 0;  // the last source block of the range tried last
  auto tryRange = [&](std::int32_t from, std::int32_t to) {
    VerifyReport trial;
    Findings trialFound(trial);
    FilterCounts trialCounts;
    CheckFilterRange(ex, ef, excerptImages, src, sf, from, to, kept, allowLeftOut, trial, trialFound, &trialCounts,
                     progress);
    const bool proves = trialFound.count() == 0;
    reached = trial.sourceLast;
    if (proves || !firstTried) {
      firstTried = trial;
      firstCounts = trialCounts;
    }
    return proves;
  };
  for (std::size_t tried = 0; start && tried < kMaxStarts; ++tried, nextStart()) {
    if (tryRange(start, 0)) break;
    const std::int32_t reach = OtherStandardAfter(src, sf, reached, kept);
    if (reach && tryRange(start, reach)) break;
  }
  report.sourceFirst = firstTried->sourceFirst;
  report.sourceLast = firstTried->sourceLast;
  found.Take(*firstTried);
  *counts = firstCounts;
}

}  // namespace

const char* EngineName(Engine engine) { return engine == Engine::BlockCopy ? "block-copy" : "camera-filter"; }

namespace {

// --- The record's claims ----------------------------------------------------

// What the record says that the excerpt itself can confirm: the engine by
// the excerpt's shape, the cameras by its images and camera masks, the
// range by its blocks and times, the counts a block copy never has, and a
// source that can hold the range.
void CheckClaims(const Record& r, const CaptureFile& ef, const ExcerptFacts& x, Findings& found) {
  auto claim = [&](const std::string& what) { found.Add("the record's claim does not hold: " + what); };
  const bool blockCopy = r.engine == kEngineBlockCopy;
  const bool whole = ef.size % BlockSize == 0;
  if (blockCopy && !whole) claim("it says block copy, but the excerpt ends inside a block, as only the camera filter writes");
  if (!blockCopy && whole) claim("it says camera filter, but the excerpt is whole blocks, which the camera filter never writes");
  const std::uint32_t claimed = CameraMaskOf(r.cameras);
  const std::uint32_t held = blockCopy ? x.maskCameras : x.imageCameras;
  if ((held & ~claimed) != 0)
    claim("it says cameras " + CameraList(claimed) + ", but the excerpt holds cameras " + CameraList(held));
  // A block copy keeps every camera its blocks hold, and only those.
  if (blockCopy && r.readErrors == 0 && (claimed & ~held) != 0)
    claim("it says cameras " + CameraList(claimed) + ", but the excerpt's blocks hold no images of cameras " +
          CameraList(claimed & ~held));
  if (!blockCopy && (claimed & ~0xFFFFu) != 0)
    claim("it says cameras " + CameraList(claimed) + ", but the camera filter keeps only cameras 1 to 16");
  const std::int64_t rangeBlocks = std::int64_t{r.lastBlock} - r.firstBlock + 1;
  if (blockCopy) {
    if (rangeBlocks < ef.blocks || (r.readErrors == 0 && rangeBlocks != ef.blocks))
      claim("it says source blocks " + std::to_string(r.firstBlock) + "-" + std::to_string(r.lastBlock) +
            ", but the excerpt has " + std::to_string(ef.blocks) + " blocks");
    if (r.readErrors == 0 && r.start != TimeText(x.firstStart))
      claim("it says the range starts at " + r.start + ", but the excerpt's first block starts at " +
            TimeText(x.firstStart));
    if (r.readErrors == 0 && r.end != TimeText(x.lastEnd))
      claim("it says the range ends at " + r.end + ", but the excerpt's last block ends at " + TimeText(x.lastEnd));
    if (r.damagedImages != 0 || r.damagedBlocks != 0 || r.unreadImages != 0)
      claim("it counts damaged or unread images or damaged blocks, which a block copy never has");
    if (r.sourceRangeSha256 && (r.readErrors != 0 || *r.sourceRangeSha256 != r.excerptSha256))
      claim("its source_range_sha256 is not the excerpt's SHA-256, which a block copy of the whole range has");
  } else {
    // The range's times are its source blocks' (checked with the source):
    // the images of a damaged source may lie outside them.
    if (r.sourceRangeSha256) claim("it gives a source_range_sha256, which a camera-filtered excerpt has none of");
  }
  if (r.sourceSize % BlockSize != 0 || r.sourceSize / BlockSize < r.lastBlock)
    claim("it says the source has " + std::to_string(r.sourceSize) + " bytes, which is no capture file with blocks " +
          std::to_string(r.firstBlock) + "-" + std::to_string(r.lastBlock));
}

// The start and end time stamp in the directory of block (1-based) of f;
// -1 for each when it cannot be read.
std::pair<std::int64_t, std::int64_t> BlockTimesOf(Reader& in, const CaptureFile& f, std::int32_t block) {
  const Bytes dir = in.Read(f.BlockBegin(block - 1) + f.geo().directoryOffset, f.geo().directorySize);
  if (static_cast<std::int64_t>(dir.size()) < f.geo().directorySize) return {-1, -1};
  return {ReadBigEndian(dir, DirStartSeconds, 4), ReadBigEndian(dir, DirEndSeconds, 4)};
}

// When an excerpt is not proven against a source, what says at once that
// the source is another: the record naming another source file, the
// excerpt's times outside the source's. Empty when neither holds.
std::vector<std::string> WrongSourceFacts(const std::optional<Record>& record, const std::string& sourcePath,
                                          Reader& src, const CaptureFile& sf, const ExcerptFacts& x) {
  std::vector<std::string> out;
  const std::string name = platform::LastPathPart(sourcePath);
  if (record && (platform::LastPathPart(record->sourcePath) != name || record->sourceSize != sf.size))
    out.push_back("the record names another source: '" + platform::LastPathPart(record->sourcePath) + "' of " +
                  std::to_string(record->sourceSize) + " bytes, not '" + name + "' of " + std::to_string(sf.size) +
                  " bytes");
  const std::int64_t start = BlockTimesOf(src, sf, 1).first, end = BlockTimesOf(src, sf, sf.blocks).second;
  if (start >= 0 && end >= 0 && (x.firstStart < start || x.lastEnd > end))
    out.push_back("the excerpt's times, " + TimeText(x.firstStart) + " to " + TimeText(x.lastEnd) +
                  ", lie outside the source's, " + TimeText(start) + " to " + TimeText(end));
  return out;
}

// What the record says that the source confirms: its name and size, the
// times of the range, and, once the excerpt is proven, the counts of the
// cut (a proven excerpt holds everything the range had to give).
void CheckSourceClaims(const Record& r, const std::string& sourcePath, Reader& src, const CaptureFile& sf,
                       Engine engine, bool proven, const FilterCounts& counts, Findings& found) {
  auto claim = [&](const std::string& what) { found.Add("the record's claim does not hold: " + what); };
  if (platform::LastPathPart(r.sourcePath) != platform::LastPathPart(sourcePath))
    claim("it names the source '" + platform::LastPathPart(r.sourcePath) + "', not '" +
          platform::LastPathPart(sourcePath) + "'");
  if (r.sourceSize != sf.size)
    claim("it says the source has " + std::to_string(r.sourceSize) + " bytes, but it has " + std::to_string(sf.size));
  if (r.lastBlock > sf.blocks) return;  // the provenance check names it
  auto times = [&](std::int32_t block) { return BlockTimesOf(src, sf, block); };
  const std::string start = TimeText(times(r.firstBlock).first), end = TimeText(times(r.lastBlock).second);
  if (r.start != start) claim("it says the range starts at " + r.start + ", but source block " +
                              std::to_string(r.firstBlock) + " starts at " + start);
  if (r.end != end) claim("it says the range ends at " + r.end + ", but source block " +
                          std::to_string(r.lastBlock) + " ends at " + end);
  if (!proven) return;
  if (r.readErrors != 0 || r.unreadImages != 0)
    claim("it counts " + std::to_string(r.readErrors) + " read errors and " + std::to_string(r.unreadImages) +
          " unread images, but the excerpt holds everything the range gives");
  if (engine == Engine::CameraFilter && (r.damagedImages != counts.damagedImages || r.damagedBlocks != counts.damagedBlocks))
    claim("it counts " + std::to_string(r.damagedImages) + " damaged images and " + std::to_string(r.damagedBlocks) +
          " damaged blocks, the range has " + std::to_string(counts.damagedImages) + " and " +
          std::to_string(counts.damagedBlocks));
}


// What names the excerpt beside it: the record's excerpt.name is the
// excerpt's file name, and NAME.sha256, where there is one, is the line
// the program writes for this excerpt's SHA-256 and name.
void CheckNames(platform::FileSystem& fs, const std::string& excerptPath, const Record& r, const TakenHashes& taken,
                Findings& found) {
  const std::string name = platform::LastPathPart(excerptPath);
  if (r.excerptName != name)
    found.Add("the record names the excerpt '" + r.excerptName + "', but this file is '" + name + "'");
  const std::string sumsPath = Sha256PathOf(excerptPath);
  if (fs.KindOf(sumsPath) == platform::NameKind::Missing || !taken.hashes) return;
  std::string text;
  constexpr std::int64_t kMaxSumsBytes = 1 << 16;
  platform::NameInfo info;
  if (!fs.InfoOf(sumsPath, &info) || info.size > kMaxSumsBytes || !fs.ReadFile(sumsPath, &text)) {
    found.Add("'" + platform::LastPathPart(sumsPath) + "' beside the excerpt cannot be read as its SHA-256 line");
    return;
  }
  if (text != SumsLine(taken.hashes->sha256, name))
    found.Add("'" + platform::LastPathPart(sumsPath) + "' beside the excerpt is not its SHA-256 line, '" +
              taken.hashes->sha256 + "  " + name + "', as sha256sum -c reads it");
}

void RunChecks(platform::FileSystem& fs, const VerifyRequest& request, VerifyReport& report, Reader& ex,
               std::optional<Reader>& recordFile) {
  Findings found(report);
  report.excerptOpened = ex.ok();
  if (!ex.ok()) {
    found.Add("the excerpt cannot be read");
    return;
  }
  // Its files are an older and a newer export mixed until the replace is
  // finished: nothing of them is called verified.
  if (fs.KindOf(ReplacingPathOf(request.excerpt)) != platform::NameKind::Missing)
    found.Add("a replace of this export was interrupted ('" + platform::LastPathPart(ReplacingPathOf(request.excerpt)) +
              "' stands beside it): its files may be of two exports; the next cut or Save File to this name finishes it");

  // The record, when there is one: read once, its claims and its seal
  // checked over those bytes.
  std::optional<Record> record;
  std::string recordText;
  const std::string recordPath = RecordPathOf(request.excerpt);
  if (!request.useRecord) {
    report.record = "ignored";
  } else if (fs.Exists(recordPath)) {
    std::string wrong;
    record = ReadRecordFile(recordFile.emplace(fs, recordPath), &recordText, &wrong);
    if (!record) {
      report.record = "damaged";
      found.Add("the record is damaged: " + wrong);
    }
  }
  if (!request.key.empty()) {
    const std::string sigPath = recordPath + ".sig";
    const std::string bad = !recordFile ? "there is no record (" + recordPath + ") to check the signature of"
                            : report.record == "damaged" && recordText.empty()
                                ? "the record " + recordPath + " cannot be read"
                                : CheckSignatureOf(fs, request.key, recordText, sigPath);
    report.signature = bad.empty() ? "good" : recordFile && fs.Exists(sigPath) ? "bad" : "missing";
    if (!bad.empty()) found.Add(bad);
  }
  // The excerpt's hashes are taken on other threads from the blocks its
  // structure check reads; the hashes' findings come first.
  std::optional<ExcerptHasher> hasher;
  if (record) hasher.emplace(BlockSize);
  std::int64_t hashed = 0;
  VerifyReport shape;
  Findings shapeFound(shape);
  CaptureFile ef;
  ExcerptFacts facts;
  std::string why;
  const bool opened = OpenCapture(ex, request.excerpt, true, ef, &why);
  if (opened)
    CheckStructure(ex, ef, shape, shapeFound, facts, hasher ? &*hasher : nullptr, &hashed, request.progress);
  else
    shapeFound.Add("the excerpt " + why);
  if (hasher) {
    // What the structure check did not read (a file of no known layout, or
    // one that is no capture file) is read for the hashes alone.
    Bytes& piece = Buffers().b;
    if (!opened || ef.layout == DirectoryLayout::None)
      while (hashed < ex.size() && ex.ReadInto(hashed, std::min<std::int64_t>(BlockSize, ex.size() - hashed), piece)) {
        hasher->Append(piece);
        hashed += static_cast<std::int64_t>(piece.size());
      }
    TakenHashes taken;
    taken.hashes = hasher->Finish(&taken.why);
    CheckHashes(taken, ex, *record, report, found);
    const std::size_t was = found.count();
    CheckNames(fs, request.excerpt, *record, taken, found);
    if (found.count() != was) report.record = "differs";
  }
  found.Take(shape);
  if (!opened) return;
  report.blocks = ef.blocks;
  report.images = shape.images;
  report.structureSound = shape.structureSound;

  // The engine: as given, as recorded, else from the excerpt's shape (the
  // filter ends its file where its last block's data ends, never on a
  // block boundary).
  report.engine = request.engine  ? *request.engine
                  : record        ? EngineOf(*record)
                  : ef.size % BlockSize != 0 ? Engine::CameraFilter
                                             : Engine::BlockCopy;
  // A claim of the record that does not hold makes the record "differs".
  auto claims = [&](auto check) {
    const std::size_t was = found.count();
    check();
    if (found.count() != was) report.record = "differs";
  };
  if (record) claims([&] { CheckClaims(*record, ef, facts, found); });
  if (request.source.empty()) return;

  Reader src(fs, request.source);
  report.sourceOpened = src.ok();
  CaptureFile sf;
  if (!OpenCapture(src, request.source, false, sf, &why) ||
      (sf.layout == DirectoryLayout::None && !(why = NoLayout(sf)).empty())) {
    found.Add("the source " + why);
    report.provenance = "differs";
    return;
  }
  const std::size_t before = found.count();
  std::int32_t first = request.firstBlock, last = request.lastBlock;
  if (record) {
    first = record->firstBlock;
    last = record->lastBlock;
  }
  FilterCounts counts;
  if (*report.engine == Engine::BlockCopy) {
    CheckBlockCopy(ex, ef, src, sf, first, last, request.allowLeftOut, report, found, request.progress);
  } else {
    report.cameras = request.cameras ? *request.cameras
                     : record        ? CameraMaskOf(record->cameras)
                                     : facts.imageCameras;
    CheckCameraFilter(ex, ef, report.images, src, sf, first, last, report.cameras, request.allowLeftOut, report,
                      found, &counts, request.progress);
  }
  const bool proven = found.count() == before;
  if (record) claims([&] { CheckSourceClaims(*record, request.source, src, sf, *report.engine, proven, counts, found); });
  report.provenance = found.count() == before ? "proven" : "differs";
  // The proof holds for the source as it was read: one that changed
  // meanwhile (its size, its bytes, the file its name leads to) proves
  // nothing, and is said first.
  if (const std::string changed = src.Changed(); !changed.empty()) {
    report.problems.insert(report.problems.begin(), Finding{"the source " + changed, 0, 0, ""});
    for (; report.problems.size() > kKeptProblems; ++report.moreProblems) report.problems.pop_back();
    report.provenance = "differs";
    return;
  }
  // A source that is another one is said first, in one line each, before
  // the differences it makes.
  if (report.provenance == "differs") {
    std::vector<Finding> first;
    for (std::string& what : WrongSourceFacts(record, request.source, src, sf, facts))
      first.push_back({std::move(what), 0, 0, ""});
    report.problems.insert(report.problems.begin(), first.begin(), first.end());
    for (; report.problems.size() > kKeptProblems; ++report.moreProblems) report.problems.pop_back();
  }
}

}  // namespace

VerifyReport Verify(platform::FileSystem& fs, const VerifyRequest& request) {
  VerifyReport report;
  try {
    Reader ex(fs, request.excerpt);
    std::optional<Reader> recordFile;
    RunChecks(fs, request, report, ex, recordFile);
    // A verdict holds for the files as they were read: one that changed
    // meanwhile is not the file it speaks of.
    std::vector<Finding> changed;
    if (const std::string why = ex.Changed(); !why.empty()) changed.push_back({"the excerpt " + why, 0, 0, ""});
    if (const std::string why = recordFile ? recordFile->Changed() : ""; !why.empty())
      changed.push_back({"the record " + why, 0, 0, ""});
    if (!changed.empty()) {
      report.problems.insert(report.problems.begin(), changed.begin(), changed.end());
      if (report.provenance == "proven") report.provenance = "differs";
      if (report.record == "checked") report.record = "differs";
      if (report.signature == "good") report.signature = "bad";
    }
  } catch (const std::exception& e) {
    // Whatever failed (memory, a file that changed under the check), the
    // verdict is that nothing is proven.
    report.problems.insert(report.problems.begin(),
                           Finding{std::string("the check could not be finished: ") + e.what(), 0, 0, ""});
    if (report.provenance == "proven") report.provenance = "differs";
  }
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
      out.push_back(ImagePlace{it.block, it.index, it.camera, it.seconds, it.entryAt, it.begin, it.end, it.imageLength,
                               it.trailerAt});
  }
  return out;
}

}  // namespace trimora::evidence

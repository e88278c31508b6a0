// libFuzzer target: arbitrary bytes laid out as a capture file and sent
// through the source check and scan, the camera check, the image index, the
// camera-filtered writer and the block copy, over a file system that fails
// where the input says.
//
// Input: byte 0 chooses kind and type byte (and so the layout), byte 1 the
// number of blocks (2 or 3), the range, the read mode, a cancel after the
// first block, whether the block copy runs too and whether faults follow,
// bytes 2-3 the camera mask. Then each block's directory, as many bytes as
// it holds (zeros where the input runs out); the last block's type byte is
// set to the chosen one so that the scan accepts the file. Then, when byte 1
// says so, kFaultBytes that choose the faults (see FaultsFrom). What is left
// is repeated over every data area, so that image headers, trailers and
// text sectors anywhere come from the input.
//
// Besides the sanitizers, each run checks the engines' promises: the target
// exists exactly when the run is done or incomplete; otherwise an older
// file under the target's name is still there as it was, and no other file
// is left. A failure says why. Incomplete means something was left out. The
// block copy's output is exactly the source blocks that could be read in
// full, in order, byte for byte. Whatever an engine wrote is then checked
// with the excerpt checker against the source, as trimora-cli verify
// --source does: the camera filter's output must be sound and hold every
// image of the kept cameras byte for byte (in order; only those the source
// could not deliver may be missing), the block copy's a run of source
// blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/file_processing.h"
#include "evidence/verify.h"
#include "extract/engines.h"
#include "extract/time_range.h"
#include "fuzz/capture_kinds.h"
#include "fuzz/null_view.h"
#include "platform/fake/memory_files.h"

namespace {

using namespace trimora;
using capture::BlockSize;

using fuzz::Kind;
using fuzz::kKinds;
using fuzz::NullView;

// Byte 1.
constexpr std::uint8_t kThreeBlocks = 0x01, kFromBlock2 = 0x02, kWholeBlockReads = 0x04, kCancelCameras = 0x08,
                       kRunBlockCopy = 0x10, kWithFaults = 0x20;
constexpr std::size_t kFaultBytes = 12;

// The capture file an input stands for, computed as it is read: the
// directories from the input (the last block's type byte forced), the rest
// of the input repeated over each data area.
class FuzzedSource : public platform::MemoryContent {
 public:
  FuzzedSource(Kind kind, std::int32_t blocks, std::span<const std::uint8_t> dirs, std::span<const std::uint8_t> tile)
      : geo_(capture::Geometry(kind.is20D)), blocks_(blocks) {
    dirs_.assign(static_cast<std::size_t>(blocks) * geo_.directorySize, 0);
    std::copy_n(dirs.begin(), std::min(dirs.size(), dirs_.size()), dirs_.begin());
    dirs_[static_cast<std::size_t>(blocks - 1) * geo_.directorySize + capture::DirTypeByte] = kind.type;
    // The tile repeated to some 64 KiB, whole times, so that a read of a
    // data area copies large pieces.
    period_ = tile.size();
    if (tile.empty()) return;
    tiles_.assign(tile.begin(), tile.end());
    while (tiles_.size() < (std::size_t{1} << 16)) {
      const std::size_t n = tiles_.size();
      tiles_.resize(2 * n);
      std::copy_n(tiles_.begin(), n, tiles_.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  std::int64_t Size() const override { return std::int64_t{blocks_} * BlockSize; }
  std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size() && pos < Size()) {
      const std::int64_t block = pos / BlockSize, at = pos % BlockSize;
      std::size_t n;
      if (at >= geo_.directoryOffset) {
        n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(BlockSize - at));
        std::copy_n(dirs_.begin() + block * geo_.directorySize + (at - geo_.directoryOffset), n, out.begin() + done);
      } else if (tiles_.empty()) {
        n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(geo_.directoryOffset - at));
        std::fill_n(out.begin() + done, n, std::uint8_t{0});
      } else {
        const std::size_t t = static_cast<std::size_t>(at) % period_;
        n = std::min({out.size() - done, tiles_.size() - t, static_cast<std::size_t>(geo_.directoryOffset - at)});
        std::copy_n(tiles_.begin() + static_cast<std::ptrdiff_t>(t), n, out.begin() + done);
      }
      done += n;
      pos += static_cast<std::int64_t>(n);
    }
    return done;
  }
  void WriteAt(std::int64_t, std::span<const std::uint8_t>) override {}
  void Resize(std::int64_t) override {}

 private:
  const capture::KindGeometry& geo_;
  std::int32_t blocks_;
  platform::Bytes dirs_, tiles_;
  std::size_t period_ = 0;
};

// What the fault bytes choose: the file system's faults, what is under the
// target's name before each run and how the engines write.
struct Scenario {
  platform::MemoryFaults faults;
  bool older = false;  // a file has the target's name already
  extract::EngineOptions options;
  bool cancelCopy = false;  // the block copy is cancelled after its first block
};

// A byte position from three input bytes, anywhere in [0, size].
std::int64_t PositionFrom(const std::uint8_t* p, std::int64_t size) {
  const std::int64_t v = std::int64_t{p[0]} << 16 | std::int64_t{p[1]} << 8 | p[2];
  return v % (size + 1);
}

// s[0]: 0x01 read limit at s[2..4], 0x02 an unreadable stretch at s[5..7]
// of 2^(s[8] % 23) bytes, 0x04 write limit at s[9..11], 0x08 the kernel
// copies, 0x10 an older target, 0x20 replace, 0x40 in place, 0x80 Truncate
// fails. s[1]: bits 0-1 which Sync fails (0: none), bits 2-3 what Publish
// ends with, 0x10 SyncFolder fails, 0x20 Close fails, 0x40 the source cannot
// be opened any more, 0x80 no file can be created. s[8] & 0x80: the block
// copy is cancelled after its first block.
Scenario FaultsFrom(const std::uint8_t* s, std::int64_t size) {
  constexpr platform::PublishStatus kPublish[] = {
      platform::PublishStatus::Published, platform::PublishStatus::Failed, platform::PublishStatus::TargetExists,
      platform::PublishStatus::TargetNotRegular};
  Scenario sc;
  platform::MemoryFaults& f = sc.faults;
  if (s[0] & 0x01) f.readLimit = PositionFrom(s + 2, size);
  if (s[0] & 0x02) {
    f.badBegin = PositionFrom(s + 5, size);
    f.badEnd = f.badBegin + (std::int64_t{1} << (s[8] % 23));
  }
  if (s[0] & 0x04) f.writeLimit = PositionFrom(s + 9, size);
  f.kernelCopy = (s[0] & 0x08) != 0;
  sc.older = (s[0] & 0x10) != 0;
  sc.options.replace = (s[0] & 0x20) != 0;
  if (s[0] & 0x40) sc.options.output = extract::OutputMode::InPlace;
  f.failTruncate = (s[0] & 0x80) != 0;
  f.failSyncCall = s[1] & 3;
  f.publish = kPublish[s[1] >> 2 & 3];
  f.failSyncFolder = (s[1] & 0x10) != 0;
  f.failClose = (s[1] & 0x20) != 0;
  f.failOpenRead = (s[1] & 0x40) != 0;
  f.failCreate = (s[1] & 0x80) != 0;
  sc.cancelCopy = (s[8] & 0x80) != 0;
  return sc;
}

// A broken promise: says which, then aborts, so that libFuzzer keeps the input.
void BrokenPromise(const char* what, int line) {
  std::fprintf(stderr, "capture_fuzzer.cpp:%d: check failed: %s\n", line, what);
  std::abort();
}
#define CHECK(ok) ((ok) ? void() : BrokenPromise(#ok, __LINE__))

const platform::Bytes& OlderBytes() {
  static const platform::Bytes bytes = [] {
    platform::Bytes b(1500);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
  }();
  return bytes;
}

// One engine run over fs: the older target (if any) put in place first.
class Run {
 public:
  Run(platform::MemoryFileSystem& fs, const Scenario& sc, std::string source, std::string target)
      : fs_(fs), sc_(sc), source_(std::move(source)), target_(std::move(target)) {
    fs_.files.erase(target_);
    if (sc_.older) {
      older_ = std::make_shared<platform::BytesContent>(OlderBytes());
      fs_.files[target_] = older_;
    }
    fs_.ResetSyncCount();
  }

  // The promises every run keeps, whatever failed.
  void CheckOutcome(const extract::SaveResult& r) const {
    if (r.outcome == extract::SaveOutcome::Failed) CHECK(!r.message.empty());
    for (const auto& [name, content] : fs_.files) CHECK(name == source_ || name == target_);
    auto it = fs_.files.find(target_);
    if (Produced(r)) {
      CHECK(it != fs_.files.end() && it->second != older_);
      const bool leftOut = r.readErrors || r.unreadImages || r.damagedImages || r.damagedBlocks;
      CHECK((r.outcome == extract::SaveOutcome::Incomplete) == leftOut);
      return;
    }
    // No output. A new file never touches the older target; in place, the
    // older target is cut, so a failure or a cancel removes it, unless the
    // run could not open it at all.
    const bool inPlaceCut = sc_.options.output == extract::OutputMode::InPlace && sc_.options.replace &&
                            !sc_.faults.failCreate;
    if (!older_ || inPlaceCut) {
      CHECK(it == fs_.files.end());
      return;
    }
    // The new file replaced the older one, but the folder flush failed: the
    // complete new excerpt stays rather than nothing.
    if (ReplacedThenFlushFailed()) {
      CHECK(it != fs_.files.end());
      if (it->second == older_) CHECK(older_->bytes() == OlderBytes());
      return;
    }
    CHECK(it != fs_.files.end() && it->second == older_ && older_->bytes() == OlderBytes());
  }

  static bool Produced(const extract::SaveResult& r) {
    return r.outcome == extract::SaveOutcome::Done || r.outcome == extract::SaveOutcome::Incomplete;
  }

 private:
  bool ReplacedThenFlushFailed() const {
    return sc_.options.output == extract::OutputMode::NewFile && sc_.options.replace &&
           sc_.faults.publish == platform::PublishStatus::Published && sc_.faults.failSyncFolder;
  }

  platform::MemoryFileSystem& fs_;
  const Scenario& sc_;
  std::string source_, target_;
  std::shared_ptr<platform::BytesContent> older_;
};

// The block copy's own promises: every block of first..last that the source
// can deliver in full is in the output, in order, byte for byte, and no
// other; each other block is one read error. With nothing on the writing
// side set to fail, there is output exactly when some block can be read.
void CheckBlockCopy(platform::MemoryFileSystem& fs, const Scenario& sc, const platform::MemoryContent& source,
                    const std::string& target, std::int32_t first, std::int32_t last, const extract::SaveResult& r) {
  const platform::MemoryFaults& f = sc.faults;
  std::vector<std::int32_t> readable;
  for (std::int32_t k = first; k <= last; ++k) {
    const std::int64_t begin = std::int64_t{k - 1} * BlockSize, end = begin + BlockSize;
    const bool bad = f.badBegin < f.badEnd && f.badBegin < end && begin < f.badEnd;
    if (!f.failOpenRead && end <= f.readLimit && !bad) readable.push_back(k);
  }
  const auto wanted = static_cast<std::int32_t>(readable.size());
  const std::int32_t n = last - first + 1;
  const bool quiet = f.writeLimit >= std::int64_t{wanted} * BlockSize && !f.failCreate && !f.failTruncate &&
                     !f.failClose && f.failSyncCall != 1 && f.publish == platform::PublishStatus::Published &&
                     !f.failSyncFolder && !(sc.older && !sc.options.replace) && !(sc.cancelCopy && n >= 2);
  if (quiet) CHECK(Run::Produced(r) == (wanted > 0));
  if (!Run::Produced(r)) return;
  CHECK(r.blocksWritten == wanted && r.readErrors == n - wanted);
  const auto& out = dynamic_cast<const platform::BytesContent&>(*fs.files.at(target));
  CHECK(out.Size() == std::int64_t{r.blocksWritten} * BlockSize);
  std::uint8_t chunk[1 << 16];
  for (std::int32_t j = 0; j < wanted; ++j) {
    for (std::int64_t at = 0; at < BlockSize; at += sizeof chunk) {
      CHECK(source.ReadAt(std::int64_t{readable[j] - 1} * BlockSize + at, chunk) == sizeof chunk);
      CHECK(std::memcmp(chunk, out.bytes().data() + std::int64_t{j} * BlockSize + at, sizeof chunk) == 0);
    }
  }
}

// What the engine wrote, checked with the excerpt checker against the
// source, read without faults.
void CheckContent(platform::MemoryFileSystem& fs, const std::string& source, const std::string& target,
                  evidence::Engine engine, std::int32_t first, std::int32_t last, std::uint32_t cameras,
                  const extract::SaveResult& r) {
  fs.faults = platform::MemoryFaults{};
  evidence::VerifyRequest q;
  q.excerpt = target;
  q.source = source;
  q.useRecord = false;
  q.engine = engine;
  q.firstBlock = first;
  q.lastBlock = last;
  q.cameras = cameras;
  q.allowLeftOut = r.readErrors != 0 || r.unreadImages != 0;
  const evidence::VerifyReport v = evidence::Verify(fs, q);
  if (v.provenance == "proven" && (engine == evidence::Engine::BlockCopy || v.structureSound)) return;
  for (const evidence::Finding& f : v.problems) std::fprintf(stderr, "verify: %s\n", f.what.c_str());
  BrokenPromise("the excerpt checker accepts what the engine wrote", __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const Kind kind = kKinds[data[0] % 5];
  const std::uint8_t options = data[1];
  const std::int32_t blocks = (options & kThreeBlocks) ? 3 : 2;
  const std::uint32_t mask = static_cast<std::uint32_t>(data[2]) << 8 | data[3];
  std::span<const std::uint8_t> input(data + 4, size - 4);
  const std::size_t dirBytes =
      std::min(input.size(), static_cast<std::size_t>(blocks) * capture::Geometry(kind.is20D).directorySize);
  const auto dirs = input.first(dirBytes);
  input = input.subspan(dirBytes);
  std::uint8_t faultBytes[kFaultBytes] = {};
  if (options & kWithFaults) {
    const std::size_t n = std::min(input.size(), kFaultBytes);
    std::copy_n(input.begin(), n, faultBytes);
    input = input.subspan(n);
  }

  platform::MemoryFileSystem fs;
  const std::string source = kind.is20D ? "/in/source.20D" : "/in/source.60D";
  const std::string target = kind.is20D ? "/out/excerpt.20D" : "/out/excerpt.60D";
  auto file = std::make_shared<FuzzedSource>(kind, blocks, dirs, input);
  fs.Put(source, file);
  fs.AddFolder("/out");
  const Scenario sc = FaultsFrom(faultBytes, file->Size());

  capture::mdlFileProcessing src(fs);
  if (!capture::CheckSourceFile(src, source)) return 0;
  // From here on the file system fails as the input says.
  fs.faults = sc.faults;
  const std::int32_t first = (options & kFromBlock2) ? 2 : 1;
  const std::int32_t last = src.gBlockCount;
  src.CheckCameraAvailability(source, first, last);
  (void)src.AvailableCameras();

  // Confirm's rule over the block times the input gave.
  extract::ConfirmTimeRange(src, true, extract::ToPanelInstant(src.gBlockStartTimes[1]),
                            extract::ToPanelInstant(src.gBlockEndTimes[last]), 1, last);

  extract::ImageTables tables;
  extract::IndexBlockImages(src, tables, source, first, last);
  extract::SaveFlags flags;
  flags.gCameraMaskLow = mask;
  flags.gSaveRunning = true;
  const auto mode = (options & kWholeBlockReads) ? extract::ReadMode::WholeBlock : extract::ReadMode::PerImage;
  fs.keepWrittenBytes = true;
  {
    NullView view(flags, (options & kCancelCameras) ? 1 : 0);
    Run run(fs, sc, source, target);
    const extract::SaveResult r =
        extract::WriteSelectedCameras(src, tables, flags.gCameraMaskLow, extract::CancelToken(flags.gSaveRunning), view,
                                      source, target, first, last, sc.options, mode);
    run.CheckOutcome(r);
    // Where every camera present in the range is kept, the export writes a
    // block copy instead, and the checker names a camera-filtered file of
    // that range as none the program writes: only the files the export can
    // write are held to be proven.
    fs.faults = platform::MemoryFaults{};
    capture::mdlFileProcessing clean(fs);
    std::uint32_t present = 0;
    if (capture::CheckSourceFile(clean, source)) {
      clean.CheckCameraAvailability(source, first, last);
      present = clean.AvailableCameras();
    }
    const bool exportFilters = (present & ~mask) != 0;
    if (Run::Produced(r) && exportFilters)
      CheckContent(fs, source, target, evidence::Engine::CameraFilter, first, last, mask, r);
  }

  if (!(options & kRunBlockCopy)) return 0;  // the block copy reads no directory: now and then
  flags.gSaveRunning = true;
  fs.faults = sc.faults;
  NullView copyView(flags, sc.cancelCopy ? 1 : 0);
  Run run(fs, sc, source, target);
  const extract::SaveResult r = extract::CopyBlockRange(src, extract::CancelToken(flags.gSaveRunning), copyView, source,
                                                        target, first, last, sc.options);
  run.CheckOutcome(r);
  CheckBlockCopy(fs, sc, *file, target, first, last, r);
  if (Run::Produced(r)) CheckContent(fs, source, target, evidence::Engine::BlockCopy, first, last, 0, r);
  if (!(options & kWithFaults)) CHECK(r.outcome == extract::SaveOutcome::Done);
  return 0;
}

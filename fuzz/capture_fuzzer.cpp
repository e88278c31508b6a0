// libFuzzer target: arbitrary bytes laid out as a capture file and sent
// through the source check and scan, the camera check, the image index, the
// camera-filtered writer and the block copy.
//
// Input: byte 0 chooses kind and type byte (and so the layout), byte 1 the
// number of blocks (2 or 3), the range, the read mode, a cancel after the
// first block and whether the block copy runs too, bytes 2-3 the camera mask. Then each block's directory, as many bytes as it holds (zeros where
// the input runs out); the last block's type byte is set to the chosen one
// so that the scan accepts the file. What is left is repeated over every
// data area, so that image headers, trailers and text sectors anywhere come
// from the input.
//
// Besides the sanitizers, the run checks the engines' promises: the target
// exists exactly when the excerpt is done, and no temporary file is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "capture/file_processing.h"
#include "extract/engines.h"
#include "extract/time_range.h"
#include "fuzz/memory_files.h"

namespace {

using namespace trimora;

struct Kind {
  bool is20D;
  std::uint8_t type;
};
constexpr Kind kKinds[] = {{false, 0x30}, {true, 0x60}, {false, 0x20}, {false, 0x00}, {false, 0x10}};

class NullView : public extract::ExcerptProgress {
 public:
  explicit NullView(extract::SaveFlags& flags, int cancelAt) : flags_(flags), cancelAt_(cancelAt) {}
  void Progress(double, std::int32_t, std::int32_t) override {}
  void Yield() override {
    if (++yields_ == cancelAt_) flags_.gSaveRunning = false;
  }
  void Message(const std::string&) override {}
  bool IsOpen() const override { return true; }

 private:
  extract::SaveFlags& flags_;
  int cancelAt_;
  int yields_ = 0;
};

// The capture file an input stands for, computed as it is read: the
// directories from the input (the last block's type byte forced), the rest
// of the input repeated over each data area.
class FuzzedSource : public fuzz::Content {
 public:
  FuzzedSource(Kind kind, std::int32_t blocks, std::span<const std::uint8_t> input)
      : geo_(capture::Geometry(kind.is20D)), blocks_(blocks) {
    dirs_.assign(static_cast<std::size_t>(blocks) * geo_.directorySize, 0);
    for (std::int32_t b = 0; b < blocks; ++b) {
      const std::size_t n = std::min(input.size(), static_cast<std::size_t>(geo_.directorySize));
      std::copy_n(input.begin(), n, dirs_.begin() + std::int64_t{b} * geo_.directorySize);
      input = input.subspan(n);
    }
    dirs_[static_cast<std::size_t>(blocks - 1) * geo_.directorySize + capture::DirTypeByte] = kind.type;
    tile_.assign(input.begin(), input.end());
  }
  std::int64_t Size() const override { return std::int64_t{blocks_} * capture::BlockSize; }
  std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size() && pos < Size()) {
      const std::int64_t block = pos / capture::BlockSize, at = pos % capture::BlockSize;
      std::size_t n;
      if (at >= geo_.directoryOffset) {
        n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(capture::BlockSize - at));
        std::copy_n(dirs_.begin() + block * geo_.directorySize + (at - geo_.directoryOffset), n, out.begin() + done);
      } else if (tile_.empty()) {
        n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(geo_.directoryOffset - at));
        std::fill_n(out.begin() + done, n, std::uint8_t{0});
      } else {
        const std::size_t t = static_cast<std::size_t>(at) % tile_.size();
        n = std::min({out.size() - done, tile_.size() - t, static_cast<std::size_t>(geo_.directoryOffset - at)});
        std::copy_n(tile_.begin() + static_cast<std::ptrdiff_t>(t), n, out.begin() + done);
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
  platform::Bytes dirs_, tile_;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// After a run: a target exactly when done (or done with parts left out),
// never a temporary file.
void CheckOutcome(fuzz::MemoryFileSystem& fs, const extract::SaveResult& r, const std::string& source,
                  const std::string& target) {
  Check(fs.Exists(target) ==
        (r.outcome == extract::SaveOutcome::Done || r.outcome == extract::SaveOutcome::Incomplete));
  for (const auto& [name, content] : fs.files) Check(name == source || name == target);
  fs.Remove(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const Kind kind = kKinds[data[0] % 5];
  const std::uint8_t options = data[1];
  const std::int32_t blocks = 2 + (options & 1);
  const std::uint32_t mask = static_cast<std::uint32_t>(data[2]) << 8 | data[3];
  data += 4;
  size -= 4;

  fuzz::MemoryFileSystem fs;
  const std::string source = kind.is20D ? "/in/source.20D" : "/in/source.60D";
  const std::string target = kind.is20D ? "/out/excerpt.20D" : "/out/excerpt.60D";
  auto file = std::make_shared<FuzzedSource>(kind, blocks, std::span<const std::uint8_t>(data, size));
  fs.files[source] = file;

  capture::mdlFileProcessing src(fs);
  if (!capture::CheckSourceFile(src, source)) return 0;
  const std::int32_t first = (options >> 1 & 1) ? 2 : 1;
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
  const auto mode = (options >> 2 & 1) ? extract::ReadMode::WholeBlock : extract::ReadMode::PerImage;
  NullView view(flags, (options >> 3 & 1) ? 1 : 0);
  extract::SaveResult r =
      extract::WriteSelectedCameras(src, tables, flags, view, source, target, first, last, {}, mode);
  CheckOutcome(fs, r, source, target);

  if (!(options & 0x10)) return 0;  // the block copy reads no directory: now and then
  flags.gSaveRunning = true;
  NullView copyView(flags, 0);
  r = extract::CopyBlockRange(src, flags, copyView, source, target, first, last);
  Check(r.outcome == extract::SaveOutcome::Done);
  CheckOutcome(fs, r, source, target);
  return 0;
}

#include "capture/file_processing.h"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace trimora::capture {
namespace {

// The scan reads the directory header from the start time stamp up to and
// including the type byte.
constexpr std::int32_t kScanLength = DirTypeByte - DirStartSeconds + 1;

// The availability check reads the 16-camera mask of the four-byte and the
// titled directory (the same offset), or both masks of the six-byte one.
static_assert(TitledCameraMask == FourCameraMask);
constexpr std::int32_t kWideMaskLength = SixCameraMaskLow + 2 - SixCameraMaskHigh;

}  // namespace

void ReadAheadDirectories(platform::File* file, bool is20D, std::int32_t blocks) {
  if (!file) return;
  const KindGeometry& g = Geometry(is20D);
  for (std::int32_t b = 0; b < blocks; ++b) file->ReadAhead(BlockPosition(b, g.directoryOffset), g.directorySize);
}

void mdlFileProcessing::Load(SourceScan found) {
  gIs20D = found.is20D;
  static_cast<BlockTimeIndex&>(*this) = std::move(found.index);
  gBlockCameraMask.clear();
  gBlockCameraMaskHigh.clear();
}

void mdlFileProcessing::OpenSource(const std::string& path) { gSourceHandle = fs.OpenRead(path); }

void mdlFileProcessing::CloseSource() {
  if (gSourceHandle) gSourceHandle->Close();
  gSourceHandle.reset();
}

void mdlFileProcessing::SeekBlockPosition(std::int32_t block, std::int32_t offset) {
  if (gSourceHandle) Seek60DPosition(block, offset, *gSourceHandle);
}

std::int32_t mdlFileProcessing::ReadSource(std::int32_t n) {
  gReadBuffer.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
  gBytesRead = gSourceHandle ? static_cast<std::int32_t>(gSourceHandle->Read(gReadBuffer)) : 0;
  return gBytesRead;
}

SourceScan mdlFileProcessing::ScanSource(const std::string& path) {
  SourceScan found;
  found.is20D = gIs20D;
  BlockTimeIndex& x = found.index;
  OpenSource(path);
  if (!gSourceHandle) found.error = fs.LastError();
  try {
    // Whole blocks, rounded to nearest (exact for the sizes the callers pass).
    const double blocks = std::nearbyint(GetFileLength(gSourceHandle.get()) / BlockSize);
    if (blocks > std::numeric_limits<std::int32_t>::max()) throw std::overflow_error("block count");
    x.gBlockCount = static_cast<std::int32_t>(blocks);
    const auto slots = static_cast<std::size_t>(x.gBlockCount) + 1;
    x.gBlockStartSeconds.assign(slots, 0);
    x.gBlockEndSeconds.assign(slots, 0);
    x.gBlockStartTimes.assign(slots, DateTime{});
    x.gBlockEndTimes.assign(slots, DateTime{});
    if (x.gBlockCount < 1) throw std::length_error("no whole block");

    gFieldOffset = Geometry(gIs20D).directoryOffset + DirStartSeconds;
    ReadAheadDirectories(gSourceHandle.get(), gIs20D, x.gBlockCount);
    for (std::int32_t i = 1; i <= x.gBlockCount; ++i) {
      SeekBlockPosition(i - 1, gFieldOffset);
      ReadSource(kScanLength);
      x.gBlockStartSeconds[i] = ReadBigEndian(gReadBuffer, 0, 4);
      x.gBlockEndSeconds[i] = ReadBigEndian(gReadBuffer, DirEndSeconds - DirStartSeconds, 4);
      x.gBlockStartTimes[i] = SecondsToDateTime(x.gBlockStartSeconds[i]);
      x.gBlockEndTimes[i] = SecondsToDateTime(x.gBlockEndSeconds[i]);
      x.gBlockType = gReadBuffer[DirTypeByte - DirStartSeconds];
    }
  } catch (const std::exception&) {
    CloseSource();
    return found;
  }
  CloseSource();
  found.verdict = IsValidTypeByte(gIs20D, x.gBlockType) ? 1 : 0;
  return found;
}

std::int16_t mdlFileProcessing::ScanSourceFile(const std::string& path) {
  SourceScan found = ScanSource(path);
  static_cast<BlockTimeIndex&>(*this) = std::move(found.index);
  return found.verdict;
}

void mdlFileProcessing::CheckCameraAvailability(const std::string& path, std::int32_t first, std::int32_t last) {
  const bool wide = Is32CameraSource(gIs20D, gBlockType);
  // An empty or reversed range, or one starting before block 1, reads nothing.
  const std::int64_t n = first >= 1 && last >= first ? static_cast<std::int64_t>(last) - first + 1 : 0;
  gBlockCameraMask.assign(static_cast<std::size_t>(n) + 1, 0);
  if (wide) gBlockCameraMaskHigh.assign(static_cast<std::size_t>(n) + 1, 0);
  gFieldOffset = Geometry(gIs20D).directoryOffset + (wide ? SixCameraMaskHigh : FourCameraMask);
  if (n == 0) return;

  OpenSource(path);
  for (std::int64_t k = 1; k <= n; ++k) {
    SeekBlockPosition(static_cast<std::int32_t>(first - 1 + k - 1), gFieldOffset);
    ReadSource(wide ? kWideMaskLength : 2);
    if (wide) {
      gBlockCameraMask[k] = ReadBigEndian(gReadBuffer, SixCameraMaskLow - SixCameraMaskHigh, 2);
      gBlockCameraMaskHigh[k] = ReadBigEndian(gReadBuffer, 0, 2);
    } else {
      gBlockCameraMask[k] = ReadBigEndian(gReadBuffer, 0, 2);
    }
  }
  CloseSource();
}

std::uint32_t mdlFileProcessing::AvailableCameras() const {
  std::uint32_t low = 0, high = 0;
  for (std::size_t k = 1; k < gBlockCameraMask.size(); ++k) low |= static_cast<std::uint32_t>(gBlockCameraMask[k]);
  if (Is32CameraSource(gIs20D, gBlockType))
    for (std::size_t k = 1; k < gBlockCameraMaskHigh.size(); ++k)
      high |= static_cast<std::uint32_t>(gBlockCameraMaskHigh[k]);
  return (low & 0xFFFFu) | ((high & 0xFFFFu) << 16);
}

SourceScan CheckSource(mdlFileProcessing& state, const std::string& path) {
  SourceScan found;
  found.is20D = state.gIs20D;
  state.OpenSource(path);
  if (!state.gSourceHandle) found.error = state.fs.LastError();
  const double size = GetFileLength(state.gSourceHandle.get());
  if (state.gSourceHandle && !found.error) found.error = state.gSourceHandle->LastError();  // not measured
  state.CloseSource();
  const double blocks = std::trunc(size / BlockSize);
  if (blocks > std::numeric_limits<std::int32_t>::max()) return found;
  found.index.gBlockCount = static_cast<std::int32_t>(blocks);
  if (std::fmod(size, BlockSize) != 0 || found.index.gBlockCount < 2) return found;

  state.gIs20D = IsKind20D(path);
  return state.ScanSource(path);
}

bool CheckSourceFile(mdlFileProcessing& state, const std::string& path) {
  SourceScan found = CheckSource(state, path);
  static_cast<BlockTimeIndex&>(state) = std::move(found.index);
  return found.verdict != 0;
}

}  // namespace trimora::capture

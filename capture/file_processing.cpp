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

void mdlFileProcessing::TakeLoadedSource(mdlFileProcessing& other) {
  gIs20D = other.gIs20D;
  gBlockCount = other.gBlockCount;
  gBlockStartSeconds = std::move(other.gBlockStartSeconds);
  gBlockEndSeconds = std::move(other.gBlockEndSeconds);
  gBlockStartTimes = std::move(other.gBlockStartTimes);
  gBlockEndTimes = std::move(other.gBlockEndTimes);
  gBlockType = other.gBlockType;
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

void mdlFileProcessing::ReadSource(std::int32_t n) {
  gReadBuffer.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
  gBytesRead = gSourceHandle ? static_cast<std::int32_t>(gSourceHandle->Read(gReadBuffer)) : 0;
}

std::int16_t mdlFileProcessing::ScanSourceFile(const std::string& path) {
  OpenSource(path);
  try {
    // Whole blocks, rounded to nearest (exact for the sizes the callers pass).
    const double blocks = std::nearbyint(GetFileLength(gSourceHandle.get()) / BlockSize);
    if (blocks > std::numeric_limits<std::int32_t>::max()) throw std::overflow_error("block count");
    gBlockCount = static_cast<std::int32_t>(blocks);
    const auto slots = static_cast<std::size_t>(gBlockCount) + 1;
    gBlockStartSeconds.assign(slots, 0);
    gBlockEndSeconds.assign(slots, 0);
    gBlockStartTimes.assign(slots, DateTime{});
    gBlockEndTimes.assign(slots, DateTime{});
    if (gBlockCount < 1) throw std::length_error("no whole block");

    gFieldOffset = Geometry(gIs20D).directoryOffset + DirStartSeconds;
    ReadAheadDirectories(gSourceHandle.get(), gIs20D, gBlockCount);
    for (std::int32_t i = 1; i <= gBlockCount; ++i) {
      SeekBlockPosition(i - 1, gFieldOffset);
      ReadSource(kScanLength);
      gBlockStartSeconds[i] = ReadBigEndian(gReadBuffer, 0, 4);
      gBlockEndSeconds[i] = ReadBigEndian(gReadBuffer, DirEndSeconds - DirStartSeconds, 4);
      gBlockStartTimes[i] = SecondsToDateTime(gBlockStartSeconds[i]);
      gBlockEndTimes[i] = SecondsToDateTime(gBlockEndSeconds[i]);
      gBlockType = gReadBuffer[DirTypeByte - DirStartSeconds];
    }
  } catch (const std::exception&) {
    CloseSource();
    return 0;
  }
  CloseSource();
  return IsValidTypeByte(gIs20D, gBlockType) ? 1 : 0;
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

bool CheckSourceFile(mdlFileProcessing& state, const std::string& path) {
  state.OpenSource(path);
  const double size = GetFileLength(state.gSourceHandle.get());
  state.CloseSource();
  const double blocks = std::trunc(size / BlockSize);
  if (blocks > std::numeric_limits<std::int32_t>::max()) return false;
  state.gBlockCount = static_cast<std::int32_t>(blocks);
  if (std::fmod(size, BlockSize) != 0 || state.gBlockCount < 2) return false;

  state.gIs20D = IsKind20D(path);
  return state.ScanSourceFile(path) != 0;
}

}  // namespace trimora::capture

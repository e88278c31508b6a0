#include "capture/coverage.h"

#include <algorithm>
#include <utility>

#include "capture/directory_reader.h"

namespace trimora::capture {

std::optional<BlockCameras> ReadBlockCameras(const mdlFileProcessing& scanned, const std::string& path) {
  std::unique_ptr<platform::File> file = scanned.fs.OpenRead(path);
  if (!file) return std::nullopt;
  const bool wide = Is32CameraSource(scanned.gIs20D, scanned.gBlockType);
  const KindGeometry& g = Geometry(scanned.gIs20D);
  const std::int32_t count = std::max(scanned.gBlockCount, 0);
  ReadAheadDirectories(file.get(), scanned.gIs20D, count);

  // The four-byte and titled directories hold cameras 1 to 16 at offset 18;
  // the six-byte one cameras 17 to 32, then 1 to 16, from offset 20.
  static_assert(TitledCameraMask == FourCameraMask && SixCameraMaskLow == SixCameraMaskHigh + 2);
  const std::int32_t offset = g.directoryOffset + (wide ? SixCameraMaskHigh : FourCameraMask);
  BlockCameras blocks(static_cast<std::size_t>(count) + 1, 0);
  Bytes field(wide ? 4 : 2);
  for (std::int32_t b = 1; b <= count; ++b) {
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    Seek60DPosition(b - 1, offset, *file);
    file->Read(field);
    const auto low = static_cast<std::uint32_t>(ReadBigEndian(field, wide ? 2 : 0, 2));
    const auto high = wide ? static_cast<std::uint32_t>(ReadBigEndian(field, 0, 2)) : 0u;
    blocks[static_cast<std::size_t>(b)] = low | high << 16;
  }
  file->Close();
  return blocks;
}

bool LoadCaptureFile(mdlFileProcessing& state, const std::string& path, BlockCameras& cameras) {
  DirectoryReader reader(state.fs);
  if (!reader.Open(path)) return false;
  const std::int32_t n = reader.blocks();
  SourceScan found;
  found.is20D = reader.is20D();
  found.verdict = 1;
  BlockTimeIndex& x = found.index;
  x.gBlockCount = n;
  const auto slots = static_cast<std::size_t>(n) + 1;
  x.gBlockStartSeconds.assign(slots, 0);
  x.gBlockEndSeconds.assign(slots, 0);
  x.gBlockStartTimes.assign(slots, DateTime{});
  x.gBlockEndTimes.assign(slots, DateTime{});
  x.gBlockType = reader.typeByte();
  cameras.assign(slots, 0);
  reader.ReadAhead(1, n - 1);
  for (std::int32_t b = 1; b <= n; ++b) {
    const DirectoryHead h = reader.Read(b);
    const auto k = static_cast<std::size_t>(b);
    x.gBlockStartSeconds[k] = h.startSeconds;
    x.gBlockEndSeconds[k] = h.endSeconds;
    x.gBlockStartTimes[k] = SecondsToDateTime(h.startSeconds);
    x.gBlockEndTimes[k] = SecondsToDateTime(h.endSeconds);
    cameras[k] = h.cameras;
  }
  // A directory that could not be read is no summary of the file.
  if (reader.failed()) return false;
  state.Load(std::move(found));
  return true;
}

std::vector<CoverageSpan> CoverageSpans(const mdlFileProcessing& scanned, const BlockCameras& blocks,
                                        std::uint32_t cameras, std::int32_t first, std::int32_t last) {
  const auto known = static_cast<std::int32_t>(std::min<std::size_t>(
      {blocks.size(), scanned.gBlockStartTimes.size(), scanned.gBlockEndTimes.size()}));
  first = std::max(first, 1);
  last = std::min({last, scanned.gBlockCount, known - 1});
  std::vector<CoverageSpan> spans;
  for (std::int32_t b = first; b <= last; ++b) {
    if ((blocks[static_cast<std::size_t>(b)] & cameras) == 0) continue;
    const DateTime end = scanned.gBlockEndTimes[static_cast<std::size_t>(b)];
    if (!spans.empty() && spans.back().lastBlock == b - 1) {
      spans.back().lastBlock = b;
      spans.back().end = end;
    } else {
      spans.push_back({b, b, scanned.gBlockStartTimes[static_cast<std::size_t>(b)], end});
    }
  }
  return spans;
}

std::int32_t BlockAt(const mdlFileProcessing& scanned, DateTime t) {
  const auto known = static_cast<std::int32_t>(
      std::min(scanned.gBlockStartTimes.size(), scanned.gBlockEndTimes.size()));
  const std::int32_t last = std::min(scanned.gBlockCount, known - 1);
  for (std::int32_t b = 1; b <= last; ++b) {
    const auto k = static_cast<std::size_t>(b);
    if (scanned.gBlockStartTimes[k] <= t && t <= scanned.gBlockEndTimes[k]) return b;
  }
  return 0;
}

}  // namespace trimora::capture

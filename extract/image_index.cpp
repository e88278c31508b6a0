// IndexBlockImages: the block directories of a range into the image tables.
#include "extract/engines.h"
#include "extract/range_check.h"

namespace trimora::extract {

using namespace capture;

bool GetImageSpan(const ImageTables& t, bool is20D, std::int32_t b, std::int32_t i, ImageSpan& span) {
  span = ImageSpan{};
  if (b < 1 || b > t.blocks || i < 1 || i > t.gImageCount[b]) return false;
  const KindGeometry& g = Geometry(is20D);
  const std::int64_t first = t.gImageSector[b][i], next = t.gImageSector[b][i + 1];
  // The span must hold at least one sector, from the data area's first
  // sector up to the directory.
  if (first < g.sectorBias || next <= first) return false;
  const std::int64_t begin = (first - g.sectorBias) * SectorSize, end = (next - g.sectorBias) * SectorSize;
  if (!Fits(begin, end - begin, g.directoryOffset)) return false;
  span.begin = begin;
  span.end = end;
  return true;
}

namespace {

void ResizeRow(ImageTables& t, std::int32_t b, std::int32_t count) {
  const auto rows = static_cast<std::size_t>(count) + 1;
  t.gImageSector[b].assign(rows + 1, 0);
  t.gImageCamera[b].assign(rows, 0);
  t.gImageFlags[b].assign(rows, 0);
  t.gImageTextSectors[b].assign(rows, 0);
  t.gImageAudioSectors[b].assign(rows, 0);
  if (t.layout != DirectoryLayout::FourByte) t.gImageTimeOffset[b].assign(rows, 0);
  t.gImageCount[b] = count;
}

// Entries of one directory (dir holds the whole directory). False when the
// count does not fit the directory: the block is then left empty.
bool ReadDirectory(ImageTables& t, bool is20D, std::int32_t b, std::span<const std::uint8_t> dir) {
  std::int32_t count = 0;
  switch (t.layout) {
    case DirectoryLayout::FourByte:
      count = (dir[FourImageCount] << 8) | dir[FourImageCount + 1];
      t.gVideoNotPAL = FourStandardBit.Get(dir.data()) != 0;
      break;
    case DirectoryLayout::SixByte:
      t.gVideoNotPAL = SixStandardBit.Get(dir.data()) != 0;
      count = (dir[SixImageCount] << 8) | dir[SixImageCount + 1];
      break;
    case DirectoryLayout::Titled:
      for (std::int32_t k = 1; k <= 16; ++k)
        t.gImageTitles[b][k] = ReadZeroTerminatedText(dir, TitledTitles + TitleSize * (k - 1));
      count = dir[TitledImageCount];
      t.gVideoNotPAL = TitledStandardBit.Get(dir.data()) != 0;
      break;
    case DirectoryLayout::None:
      return true;
  }
  if (count > MaxDirectoryImages(t.layout, is20D)) return false;
  ResizeRow(t, b, count);
  for (std::int32_t i = 1; i <= count + 1; ++i) {
    const bool end = i == count + 1;  // the end entry: its sector only
    switch (t.layout) {
      case DirectoryLayout::FourByte: {
        const std::uint8_t* e = &dir[FourEntries + FourEntrySize * (i - 1)];
        t.gImageSector[b][i] = ReadSectorNumber(dir, FourEntries + FourEntrySize * (i - 1), 2);
        if (end) break;
        t.gImageFlags[b][i] = static_cast<std::int16_t>(FourEntryFlag.Get(e));
        t.gImageTextSectors[b][i] = static_cast<std::int16_t>(FourEntryText.Get(e));
        t.gImageAudioSectors[b][i] = static_cast<std::int32_t>(FourEntryAudio.Get(e));
        t.gImageCamera[b][i] = static_cast<std::int32_t>(FourEntryCamera.Get(e));
        break;
      }
      case DirectoryLayout::SixByte: {
        const std::uint8_t* e = &dir[SixEntries + SixEntrySize * (i - 1)];
        t.gImageSector[b][i] = static_cast<std::int32_t>(SixEntrySectorHigh.Get(e) << 8) | e[SixEntrySectorHigh.at + 1];
        if (end) break;
        t.gImageTimeOffset[b][i] = (e[SixEntryTimeOffset] << 8) | e[SixEntryTimeOffset + 1];
        t.gImageFlags[b][i] = static_cast<std::int16_t>(SixEntryFlag.Get(e));
        t.gImageTextSectors[b][i] = static_cast<std::int16_t>(SixEntryText.Get(e));
        t.gImageAudioSectors[b][i] = static_cast<std::int32_t>(SixEntryAudio.Get(e));
        t.gImageCamera[b][i] = static_cast<std::int32_t>(SixEntryCamera.Get(e));
        break;
      }
      case DirectoryLayout::Titled: {
        const std::uint8_t* e = &dir[TitledEntries + TitledEntrySize * (i - 1)];
        t.gImageSector[b][i] = (e[TitledEntrySector] << 8) | e[TitledEntrySector + 1];
        if (end) break;
        t.gImageTimeOffset[b][i] = (e[TitledEntryTimeOffset] << 8) | e[TitledEntryTimeOffset + 1];
        t.gImageCamera[b][i] = static_cast<std::int32_t>(TitledEntryCamera.Get(e));
        t.gImageFlags[b][i] = static_cast<std::int16_t>(TitledEntryFlag.Get(e));
        t.gImageTextSectors[b][i] = static_cast<std::int16_t>(TitledEntryText.Get(e));
        t.gImageAudioSectors[b][i] = 0;
        break;
      }
      case DirectoryLayout::None:
        break;
    }
  }
  return true;
}

}  // namespace

void IndexOpenBlockImages(mdlFileProcessing& source, ImageTables& t, std::int32_t SPoint, std::int32_t EPoint) {
  // Fresh tables for n blocks, in the layout of the file.
  const std::int32_t n = EPoint - SPoint + 1;
  const std::int32_t window = t.window;
  t = ImageTables{};
  t.window = window;
  t.layout = LayoutFor(source.gIs20D, source.gBlockType);
  t.blocks = n;
  const auto rows = static_cast<std::size_t>(n) + 1;
  t.gImageCount.assign(rows, 0);
  t.gImageSector.assign(rows, std::vector<std::int32_t>(2, 0));
  t.gImageTimeOffset.assign(rows, {});
  t.gImageCamera.assign(rows, {});
  t.gImageFlags.assign(rows, {});
  t.gImageTextSectors.assign(rows, {});
  t.gImageAudioSectors.assign(rows, {});
  t.gImageTitles.assign(rows, {});
  t.gDirectoryDamaged.assign(rows, 0);
  t.gDirectoryShort.assign(rows, 0);
  if (t.layout == DirectoryLayout::None) return;
  const KindGeometry& g = Geometry(source.gIs20D);
  // Each block's directory in one read; one that came up short lists no image.
  for (std::int32_t b = 1; b <= n; ++b) {
    if (t.layout == DirectoryLayout::Titled) t.gImageTitles[b].assign(17, std::string());
    ResizeRow(t, b, 0);
    source.SeekBlockPosition(SPoint + b - 2, g.directoryOffset);
    if (source.ReadSource(g.directorySize) < g.directorySize) {
      t.gDirectoryShort[b] = 1;
      continue;
    }
    if (!ReadDirectory(t, source.gIs20D, b, source.gReadBuffer)) {
      ResizeRow(t, b, 0);
      t.gDirectoryDamaged[b] = 1;
    }
  }
}

void IndexBlockImages(mdlFileProcessing& source, ImageTables& t, const std::string& Filename, std::int32_t SPoint,
                      std::int32_t EPoint) {
  source.OpenSource(Filename);
  t.window = 0;
  IndexOpenBlockImages(source, t, SPoint, EPoint);
  source.CloseSource();
}

}  // namespace trimora::extract

// The three extraction engines and the image tables they share.
//
// CopyBlockRange copies a run of whole blocks. IndexBlockImages reads the
// block directories of a range into the image tables; WriteSelectedCameras
// then walks those tables and re-packs the images of the selected cameras
// through clsCreate60D. Blocks are numbered from 1 (SPoint, EPoint, the
// sliders' values); 1 <= SPoint <= EPoint.
//
// Both writing engines write as options say (see EngineOptions): by default
// into a new file in the target's folder that takes the target's name only
// when complete and flushed, so that a cancel or a failure leaves the target
// as it was and no other file behind. They return when done, incomplete,
// cancelled or failed. A run stops at the start of the next block once
// its token is cancelled, and ends its token when it ends. Once
// progress.IsOpen() is false they no longer touch it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/file_processing.h"
#include "capture/format.h"
#include "extract/extraction.h"

namespace trimora::extract {

// Per block b of the indexed range (1 = source block SPoint) and per image i
// of that block (from 1). Row b of a per-image table holds N(b) + 1 elements
// (element 0 unused); gImageSector holds N(b) + 2, its element N(b) + 1
// being the end entry's sector.
struct ImageTables {
  capture::DirectoryLayout layout = capture::DirectoryLayout::None;
  std::int32_t blocks = 0;  // n = EPoint - SPoint + 1

  std::vector<std::int32_t> gImageCount;                    // [b]
  std::vector<std::vector<std::int32_t>> gImageSector;      // [b][i], biased
  std::vector<std::vector<std::int32_t>> gImageTimeOffset;  // six-byte, titled
  std::vector<std::vector<std::int32_t>> gImageCamera;      // 0-based
  std::vector<std::vector<std::int16_t>> gImageFlags;       // 0..3
  std::vector<std::vector<std::int16_t>> gImageTextSectors; // T, or the titled text flag
  std::vector<std::vector<std::int32_t>> gImageAudioSectors;
  // Titled: [b][k], k = 1..16, the title of camera k - 1. Four-byte: [b][i],
  // the title of image i, kept by the writer.
  std::vector<std::vector<std::string>> gImageTitles;
  bool gVideoNotPAL = true;  // video-standard bit of the last block read

  // Blocks whose directory could not be used, so that none of their images
  // is listed: the image count does not fit the directory (damaged), or the
  // directory could not be read in full (short read).
  std::vector<std::uint8_t> gDirectoryDamaged;  // [b]
  std::vector<std::uint8_t> gDirectoryShort;    // [b]

  // 0: the tables hold the whole range (IndexBlockImages). Above 0: they
  // hold the directories of at most this many blocks at a time, which
  // WriteSelectedCameras reads itself as it goes, so that its memory does
  // not grow with the range.
  std::int32_t window = 0;
};

// The tables of a range that WriteSelectedCameras indexes as it writes,
// this many blocks at a time.
inline constexpr std::int32_t kIndexWindow = 32;

// Block byte range of image i of block b: from its start sector to the next
// image's. Empty (begin == end == 0) and false when the entry is damaged: a
// sector before the data area, out of order, or beyond the directory.
struct ImageSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t size() const { return end - begin; }
};
bool GetImageSpan(const ImageTables& tables, bool is20D, std::int32_t b, std::int32_t i, ImageSpan& span);

// How the camera-filtered writer reads the data area. Reading only what is
// needed measured faster than whole blocks (bench/run), for one camera kept
// as for all but one.
enum class ReadMode {
  PerImage,    // only the bytes it needs: header, trailer or text, image, audio
  WholeBlock,  // the whole data area of a block in one read
};

// Blocks the source cannot deliver in full are left out and counted, with
// "Error reading file ..." once each: the output holds only whole blocks
// the recorder wrote.
SaveResult CopyBlockRange(capture::mdlFileProcessing& source, const CancelToken& cancel, ExcerptProgress& progress,
                          const std::string& Filename, const std::string& TargetFilename, std::int32_t SPoint,
                          std::int32_t EPoint, const EngineOptions& options = {});

// Re-creates tables for SPoint..EPoint of Filename (layout from
// source.gIs20D and source.gBlockType), the whole range (window 0). Reads
// only block directories.
void IndexBlockImages(capture::mdlFileProcessing& source, ImageTables& tables, const std::string& Filename,
                      std::int32_t SPoint, std::int32_t EPoint);
// The same from the source open in source.gSourceHandle, which stays open;
// tables keep their window.
void IndexOpenBlockImages(capture::mdlFileProcessing& source, ImageTables& tables, std::int32_t SPoint,
                          std::int32_t EPoint);

// Writes the images of the cameras selected in cameraMaskLow (bit c: camera
// c, 0..15) of the indexed range; with tables.window above 0, of
// SPoint..EPoint, indexed window by window as it goes. Images whose entries or headers are damaged,
// or that the source cannot deliver in full, are left out and counted;
// "Error reading file ..." is shown once per block whose reads came up short.
SaveResult WriteSelectedCameras(capture::mdlFileProcessing& source, ImageTables& tables,
                                std::uint32_t cameraMaskLow, const CancelToken& cancel, ExcerptProgress& progress,
                                const std::string& Filename, const std::string& TargetFilename, std::int32_t SPoint, std::int32_t EPoint,
                                const EngineOptions& options = {}, ReadMode mode = ReadMode::PerImage);

}  // namespace trimora::extract

// Camera coverage of a scanned source: which cameras have images in each
// block (the presence masks of the block directories) and, per camera, the
// spans of time covered by runs of adjacent blocks in which it has images.
// Coverage is a query: it reads the file's directories and changes nothing
// in the source state (the block time index, the camera masks of the range
// last checked) that the camera panel and the excerpt engines read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/file_processing.h"

namespace trimora::capture {

// Per block of the file the cameras with images (bit c = camera c + 1);
// element b is block b (1-based), element 0 is unused and 0.
using BlockCameras = std::vector<std::uint32_t>;

// A run of adjacent blocks, firstBlock..lastBlock (1-based, inclusive), from
// the start of the first to the end of the last.
struct CoverageSpan {
  std::int32_t firstBlock = 0;
  std::int32_t lastBlock = 0;
  DateTime start;
  DateTime end;
  friend bool operator==(const CoverageSpan&, const CoverageSpan&) = default;
};

// Reads the camera presence mask of every block of the source that scanned
// describes (its kind, type byte and block count): the fields that the
// availability check reads, the same way (bytes that cannot be read, as
// when the file shrank, count as zeros: no camera). Nothing when path
// cannot be opened.
std::optional<BlockCameras> ReadBlockCameras(const mdlFileProcessing& scanned, const std::string& path);

// Loads the capture file at path as info reads it, each block directory
// once: its kind, block count, time index and last type byte into state
// (as Load does) and every block's camera mask into cameras. Reads a
// source's whole blocks and an excerpt whose short last block ends with its
// directory (DirectoryReader). False, with state as it was, when the file
// cannot be opened, a directory of it cannot be read, or it is no capture
// file of either shape.
bool LoadCaptureFile(mdlFileProcessing& state, const std::string& path, BlockCameras& cameras);

// The spans of blocks first..last (kept within 1 .. the block count) in
// which any of cameras (bit c = camera c + 1) has images, adjacent blocks
// joined; in block order.
std::vector<CoverageSpan> CoverageSpans(const mdlFileProcessing& scanned, const BlockCameras& blocks,
                                        std::uint32_t cameras, std::int32_t first, std::int32_t last);

// The first block (1-based) whose time range holds t; 0 when none does.
std::int32_t BlockAt(const mdlFileProcessing& scanned, DateTime t);

}  // namespace trimora::capture

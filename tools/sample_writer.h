// Writes realistic sample recordings, deterministic by seed: whole 2 MiB
// blocks (at least 2) in every directory layout, with image headers of the
// kind, titles, text sectors, audio sectors, cameras absent from some
// blocks (or recording in bursts) and increasing time stamps. Tests use it
// for their fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/format.h"
#include "platform/files.h"

namespace trimora::tools {

struct SampleOptions {
  bool is20D = false;                       // 20D (type 0x60) or 60D
  capture::DirectoryLayout layout = capture::DirectoryLayout::FourByte;
  std::uint8_t typeByte = 0x30;             // 0x30, 0x20, 0x00, 0x10, or 0x60 for 20D
  std::int32_t blocks = 4;                  // at least 2
  std::int32_t cameras = 16;                // cameras 1..cameras take part (32 for six-byte)
  std::uint32_t seed = 1;
  bool pal = false;                         // video-standard bit 0 (PAL)
  std::int32_t startSeconds = 2000000000;   // first block's start time stamp
  std::int32_t imagesPerBlock = 40;         // roughly; capped by the layout
  bool sparse = false;                      // leave data areas as holes (scan benchmarks)
  std::uint32_t absentCameras = 0;          // bit c: camera c + 1 never appears
  // bit c: camera c + 1 records in bursts, as on motion: runs of blocks
  // with its images (1 to 4 blocks) between runs without (2 to 6 blocks),
  // starting with either. At least one camera must record steadily.
  std::uint32_t burstCameras = 0;
};

// Every image written, for tests that compare an excerpt with its source.
struct SampleImage {
  std::int32_t block = 0;    // 1-based block of the file
  std::int32_t camera = 0;   // 0-based camera number
  std::int32_t seconds = 0;  // time stamp
  std::int16_t flags = 0;
  std::string title;         // byte string, as readers name the image
                             // ("Camera N" in the six-byte layout)
  std::string text;          // byte string as readers take it (at most 500
                             // bytes), "" for none
  std::int32_t textLength = 0;   // the text sector's length field (may exceed 500)
  std::int32_t textSectors = 0;  // T of the four-byte entry; titled: text flag
  std::int32_t audioSectors = 0;
  std::int32_t sector = 0;       // start sector S as the directory holds it (biased)
  std::int64_t imageOffset = 0;  // file position of the image's first byte
  std::int32_t imageLength = 0;
};

struct SampleSummary {
  std::vector<SampleImage> images;
  std::vector<std::int32_t> blockStart, blockEnd;  // [1..blocks], element 0 unused
  std::vector<std::uint32_t> blockCameras;         // bit c = camera c + 1
};

// Writes the sample to path (replacing a file there). Throws std::runtime_error
// when the file cannot be written, std::invalid_argument for bad options.
// The file is written under a temporary name in path's folder and moved onto
// path when complete; on failure nothing is left behind.
SampleSummary WriteSample(const std::string& path, const SampleOptions& options);
SampleSummary WriteSample(platform::FileSystem& fs, const std::string& path, const SampleOptions& options);

}  // namespace trimora::tools

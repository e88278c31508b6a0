// A recorder's folder for the case tests: capture files written by the
// sample writer with start times of the test's choosing.
#pragma once

#include <cstdint>
#include <string>

#include "capture/codecs.h"
#include "cases/case.h"
#include "tests/common/temp_dir.h"
#include "tools/sample_writer.h"

namespace trimora::testing {

// 2026-05-15 14:00:00, the first recording's start.
inline constexpr std::int32_t kCaseDay = 2094472800;

struct WrittenCapture {
  std::string path;
  tools::SampleSummary summary;
  capture::DateTime Start() const { return {summary.blockStart[1]}; }
  capture::DateTime End() const { return {summary.blockEnd.back()}; }
  capture::DateTime BlockStart(int b) const { return {summary.blockStart[static_cast<std::size_t>(b)]}; }
  capture::DateTime BlockEnd(int b) const { return {summary.blockEnd[static_cast<std::size_t>(b)]}; }
};

inline WrittenCapture WriteCapture(const std::string& path, std::int32_t startSeconds, std::int32_t blocks,
                                   std::uint32_t seed, std::int32_t cameras = 8) {
  tools::SampleOptions o;
  o.blocks = blocks;
  o.cameras = cameras;
  o.seed = seed;
  o.startSeconds = startSeconds;
  o.imagesPerBlock = 24;
  return {path, tools::WriteSample(path, o)};
}

inline cases::CaseItem Item(std::vector<std::string> sources, std::optional<capture::DateTime> from = {},
                            std::optional<capture::DateTime> to = {}, std::optional<std::uint32_t> cameras = {}) {
  cases::CaseItem item;
  item.sources = std::move(sources);
  item.from = from;
  item.to = to;
  item.cameras = cameras;
  return item;
}

inline capture::DateTime Plus(capture::DateTime t, std::int64_t seconds) { return {t.seconds + seconds}; }

}  // namespace trimora::testing

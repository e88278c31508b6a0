// How the engines report their progress and how a run's end reads.
#pragma once

#include <cstdint>
#include <string>

#include "extract/extraction.h"

namespace trimora::extract {

// p as a whole number, rounded half away from zero, followed by "%": a
// half such as 47.5 rounds up to "48%".
std::string PercentText(double p);

// After block `block` of `blocks`: the bar at from + block / blocks x
// (to - from), then one yield. Nothing once the window is closed.
void ReportBlockDone(ExcerptProgress& progress, std::int32_t block, std::int32_t blocks, double from, double to);

// Yields once, when the window is still open.
void YieldIfOpen(ExcerptProgress& progress);

// The output is complete and named: 100 with block 0, one yield; the run ended on
// its token and the pointer restored. The outcome is Done, or Incomplete when blocks
// or images were left out.
void ReportCompleted(ExcerptProgress& progress, const CancelToken& cancel, std::int32_t blocks, SaveResult& result);

// The message that reports images and blocks left out as damaged; "" when
// nothing was left out.
std::string DamageMessage(const SaveResult& result);

// What an incomplete output lacks, in one line; "" when nothing is missing.
std::string LeftOutMessage(const SaveResult& result);

}  // namespace trimora::extract

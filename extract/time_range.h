// The rule of the main window's "Confirm": a start and an end instant of the
// custom time range panel turned into the first and the last block. The
// window and the command line call the same code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "capture/codecs.h"
#include "capture/file_processing.h"

namespace trimora::extract {

inline constexpr const char* kSelectSourceFirstMessage = "Please select the source file first!";
inline constexpr const char* kStartOutsideMessage =
    "The Start Time you selected falls outside the time range of the sorce file. Please select a new time!";
inline constexpr const char* kEndOutsideMessage =
    "The End Time you selected falls outside the time range of the sorce file. Please select a new time!";
inline constexpr const char* kStartNotBeforeEndMessage = "The Start Time should be earlier than the End Time!";

// An instant as the panel holds it: a calendar date and a time of day.
struct PanelInstant {
  capture::DateTime date;  // the calendar's date; its time of day is ignored
  int hour = 0, minute = 0, second = 0;
};

// The date's midnight in seconds since 1960 (0 for a date before 1960) plus
// the time of day.
std::int64_t PanelSeconds(const PanelInstant& instant);

// An instant split the way the panel would hold it.
PanelInstant ToPanelInstant(capture::DateTime t);

struct ConfirmResult {
  bool applied = false;   // the sliders took the new range
  std::string message;    // the message to show when not applied
  bool reset = false;     // the panel and the sliders go back to the whole source
  std::int32_t first = 0; // Slider1 and Slider2 afterwards (when applied)
  std::int32_t last = 0;
};

// The blocks of the rule of Confirm for the instants start and end
// (seconds since 1960) over a block time index: the first block is the
// last one that starts at or before start, the last block the first one
// that ends at or after end; 0 where no block qualifies.
std::pair<std::int32_t, std::int32_t> BlocksOfInstants(const capture::BlockTimeIndex& index, std::int64_t start,
                                                       std::int64_t end);

// Checks in order: a source is loaded; the start lies in [start of block 1,
// start of the last block]; the end in [end of block 1, end of the last
// block]; the start before the end. Then the first block is the last one
// that starts at or before the start, the last block the first one that
// ends at or after the end; a slider for which no block qualifies keeps its
// position (slider1, slider2).
ConfirmResult ConfirmTimeRange(const capture::mdlFileProcessing& source, bool sourceLoaded,
                               const PanelInstant& start, const PanelInstant& end, std::int32_t slider1,
                               std::int32_t slider2);

}  // namespace trimora::extract

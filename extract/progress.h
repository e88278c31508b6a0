// The progress protocol the engines follow on the save progress window.
#pragma once

#include <cstdint>
#include <string>

#include "extract/extraction.h"

namespace trimora::extract {

// p as a whole number, rounded half away from zero, followed by "%":
// 47.5 gives "48%".
std::string PercentText(double p);

// After block `block` of `blocks`: the bar and the label at block / blocks x
// scale (95 for the block copy, 97 for the filtered writer), then one yield.
// Nothing once the window is closed.
void ReportBlockDone(SaveView& view, std::int32_t block, std::int32_t blocks, double scale);

// Yields once, when the window is still open.
void YieldIfOpen(SaveView& view);

// Completion: 100 and "100%", one yield, then (window still open) the
// animation stopped, "File saving has been done!", Open and Open Folder
// enabled, "Exit". Clears gSaveRunning and restores the pointer.
void ReportDone(SaveView& view, SaveFlags& flags);

// The message that reports images and blocks left out as damaged; "" when
// nothing was left out.
std::string DamageMessage(const SaveResult& result);

}  // namespace trimora::extract

// Instants as people type them on the command line: "YYYY-MM-DD HH:MM:SS",
// the same without seconds, or a time of day alone ("14:05", "14:05:30")
// that the sources' time span places on one date.
#pragma once

#include <optional>
#include <string>

#include "capture/codecs.h"

namespace trimora::cli {

struct TypedInstant {
  std::optional<capture::DateTime> at;
  std::string problem;  // when at is empty: why text names no instant, for "OPTION: " + problem
};

// text as an instant. A date with a time ('T' or a blank between them), the
// seconds optional. A time of day alone takes its date from the span
// first..last (the sources' first and last time stamp): the one date the
// span covers, else the one date on which that time lies inside the span;
// when it lies inside the span on several dates, problem lists them. A time
// of day that lies inside the span on no date takes the span's first date,
// so that the range check that follows names the span.
TypedInstant ParseTypedInstant(const std::string& text, capture::DateTime first, capture::DateTime last);

// "YYYY-MM-DD HH:MM:SS": an instant as it may be typed back.
std::string InstantText(capture::DateTime t);

// The forms ParseTypedInstant accepts, for help texts and messages.
inline constexpr const char* kTypedInstantForms = "\"YYYY-MM-DD HH:MM[:SS]\" or \"HH:MM[:SS]\"";

}  // namespace trimora::cli

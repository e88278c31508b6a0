// Instants as people type them on the command line: "YYYY-MM-DD HH:MM:SS",
// the same without seconds, or a time of day alone ("14:05", "14:05:30")
// that the sources' time span places on one date.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/codecs.h"

namespace trimora::cli {

struct TypedInstant {
  std::optional<capture::DateTime> at;
  std::string problem;  // when at is empty: why text names no instant, for "OPTION: " + problem
};

// The time range of a source: its first and last time stamp.
struct TimeSpan {
  capture::DateTime first, last;
};

// text as an instant. A date with a time ('T' or a blank between them), the
// seconds optional. A time of day alone takes its date from the spans (the
// sources' time ranges, at least one): the one date on which that time lies
// inside a span; when it does on several dates, problem lists them. A time
// of day that lies inside no span takes the first span's first date, so
// that the range check that follows names the range.
TypedInstant ParseTypedInstant(const std::string& text, const std::vector<TimeSpan>& spans);
inline TypedInstant ParseTypedInstant(const std::string& text, capture::DateTime first, capture::DateTime last) {
  return ParseTypedInstant(text, std::vector<TimeSpan>{{first, last}});
}

// Whether text is a time of day alone, whose date the sources' spans give.
bool IsTimeOfDay(const std::string& text);

// "YYYY-MM-DD HH:MM:SS": an instant as it may be typed back.
std::string InstantText(capture::DateTime t);

// The forms ParseTypedInstant accepts, for help texts and messages.
inline constexpr const char* kTypedInstantForms = "\"YYYY-MM-DD HH:MM[:SS]\" or \"HH:MM[:SS]\"";

}  // namespace trimora::cli

#include "cli/typed_time.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trimora::cli {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// "H:MM", "HH:MM", with ":SS" or not: the seconds since midnight.
std::optional<std::int64_t> TimeOfDay(const std::string& text) {
  int part[3] = {0, 0, 0}, parts = 0;
  std::size_t i = 0;
  while (parts < 3) {
    const std::size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 2) part[parts] = part[parts] * 10 + (text[i++] - '0');
    const std::size_t digits = i - begin;
    if (digits == 0 || (parts > 0 && digits != 2)) return std::nullopt;
    ++parts;
    if (i == text.size()) break;
    if (text[i++] != ':') return std::nullopt;
  }
  if (i != text.size() || parts < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return std::nullopt;
  return std::int64_t{part[0]} * 3600 + part[1] * 60 + part[2];
}

std::string DateText(std::int64_t day) {
  return capture::IsoDateTimeText(capture::DateTime{day * kSecondsPerDay}).substr(0, 10);
}

std::int64_t DayOf(capture::DateTime t) {
  return t.seconds >= 0 ? t.seconds / kSecondsPerDay : -((-t.seconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

}  // namespace

std::string InstantText(capture::DateTime t) {
  std::string text = capture::IsoDateTimeText(t);
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  return text;
}

bool IsTimeOfDay(const std::string& text) { return TimeOfDay(text).has_value(); }

TypedInstant ParseTypedInstant(const std::string& text, const std::vector<TimeSpan>& spans) {
  const std::string notATime = "\"" + text + "\" is not a time " + kTypedInstantForms;
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T')) {
    std::string full = text;
    if (full.size() == 16) full += ":00";  // no seconds
    if (auto t = capture::ParseIsoDateTime(full)) return {t, ""};
    return {std::nullopt, notATime};
  }
  const std::optional<std::int64_t> tod = TimeOfDay(text);
  if (!tod) return {std::nullopt, notATime};
  if (spans.empty()) return {std::nullopt, "\"" + text + "\" names no date, and no source gives one"};
  std::vector<std::int64_t> inside;  // the dates, in order, each once
  for (const TimeSpan& span : spans)
    for (std::int64_t day = DayOf(span.first); day <= DayOf(span.last); ++day) {
      const capture::DateTime at{day * kSecondsPerDay + *tod};
      if (span.first <= at && at <= span.last) inside.push_back(day);
    }
  std::sort(inside.begin(), inside.end());
  inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
  if (inside.size() > 1) {
    std::string dates;
    constexpr std::size_t kShown = 6;
    for (std::size_t k = 0; k < inside.size() && k < kShown; ++k) dates += (k ? ", " : "") + DateText(inside[k]);
    if (inside.size() > kShown) dates += " and " + std::to_string(inside.size() - kShown) + " more";
    return {std::nullopt, "\"" + text + "\" lies in the sources' time range on more than one date (" + dates +
                              "): give the date as well, as in \"" + DateText(inside.front()) + " " + text + "\""};
  }
  const std::int64_t day = inside.empty() ? DayOf(spans.front().first) : inside.front();
  return {capture::DateTime{day * kSecondsPerDay + *tod}, ""};
}

}  // namespace trimora::cli

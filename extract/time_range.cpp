#include "extract/time_range.h"

#include "platform/calendar.h"

namespace trimora::extract {

namespace {
constexpr std::int64_t kDay = 86400;
using platform::FloorDiv;
}  // namespace

std::int64_t PanelSeconds(const PanelInstant& p) {
  std::int64_t midnight = FloorDiv(p.date.seconds, kDay) * kDay;
  if (midnight < 0) midnight = 0;
  return midnight + std::int64_t{p.hour} * 3600 + std::int64_t{p.minute} * 60 + p.second;
}

PanelInstant ToPanelInstant(capture::DateTime t) {
  const std::int64_t rest = t.seconds - FloorDiv(t.seconds, kDay) * kDay;
  PanelInstant p;
  p.date = t;
  p.hour = static_cast<int>(rest / 3600);
  p.minute = static_cast<int>(rest / 60 % 60);
  p.second = static_cast<int>(rest % 60);
  return p;
}

std::pair<std::int32_t, std::int32_t> BlocksOfInstants(const capture::BlockTimeIndex& index, std::int64_t start,
                                                       std::int64_t end) {
  const std::int32_t count = index.gBlockCount;
  std::int32_t first = 0, last = 0;
  for (std::int32_t b = count; b >= 1; --b) {
    if (start >= index.gBlockStartTimes[b].seconds) {
      first = b;
      break;
    }
  }
  for (std::int32_t b = 1; b <= count; ++b) {
    if (end <= index.gBlockEndTimes[b].seconds) {
      last = b;
      break;
    }
  }
  return {first, last};
}

ConfirmResult ConfirmTimeRange(const capture::mdlFileProcessing& source, bool sourceLoaded,
                               const PanelInstant& startInstant, const PanelInstant& endInstant,
                               std::int32_t slider1, std::int32_t slider2) {
  ConfirmResult r;
  const std::int32_t count = source.gBlockCount;
  if (!sourceLoaded || count < 1 || source.gBlockStartTimes.size() <= static_cast<std::size_t>(count) ||
      source.gBlockEndTimes.size() <= static_cast<std::size_t>(count)) {
    r.message = kSelectSourceFirstMessage;
    return r;
  }
  const auto& starts = source.gBlockStartTimes;
  const auto& ends = source.gBlockEndTimes;
  const std::int64_t start = PanelSeconds(startInstant);
  if (start < starts[1].seconds || start > starts[count].seconds) {
    r.message = kStartOutsideMessage;
    r.reset = true;
    return r;
  }
  const std::int64_t end = PanelSeconds(endInstant);
  if (end > ends[count].seconds || end < ends[1].seconds) {
    r.message = kEndOutsideMessage;
    r.reset = true;
    return r;
  }
  if (start >= end) {
    r.message = kStartNotBeforeEndMessage;
    r.reset = true;
    return r;
  }
  r.applied = true;
  const auto [first, last] = BlocksOfInstants(source, start, end);
  r.first = first ? first : slider1;
  r.last = last ? last : slider2;
  return r;
}

}  // namespace trimora::extract

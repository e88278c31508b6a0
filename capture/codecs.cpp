#include "capture/codecs.h"

#include <clocale>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "capture/format.h"
#include "platform/calendar.h"

namespace trimora::capture {
namespace {

using platform::DaysInMonth;
using platform::FloorDiv;

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month, day;
};

CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t kEpochDays = DaysFromCivil(1960, 1, 1);
static_assert(kEpochDays == -3653);

bool IsCLocaleTime() {
  const char* name = std::setlocale(LC_TIME, nullptr);
  if (!name) return true;
  std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.") || n.starts_with("POSIX.");
}

std::tm ToTm(const CivilTime& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  const std::int64_t days = DaysFromCivil(c.year, c.month, c.day);
  tm.tm_wday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  tm.tm_yday = static_cast<int>(days - DaysFromCivil(c.year, 1, 1));
  tm.tm_isdst = 0;
  return tm;
}

std::string FormatTm(const char* format, const std::tm& tm) {
  char out[256];
  std::size_t n = std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

std::string IsoDate(const CivilTime& c) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", c.year, c.month, c.day);
  return out;
}

std::string IsoTime(const CivilTime& c) {
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return out;
}

// Reads exactly n decimal digits at text[pos].
bool Digits(const std::string& text, std::size_t pos, std::size_t n, int& value) {
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char ch = text[pos + i];
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  return true;
}

}  // namespace

// --- Positions ---------------------------------------------------------------

std::int64_t BlockPosition(std::int32_t block, std::int32_t offset) {
  return static_cast<std::int64_t>(block) * BlockSize + offset;
}

void Seek60DPosition(std::int32_t block, std::int32_t offset, platform::File& file) {
  file.Seek(BlockPosition(block, offset));
}

double GetFileLength(platform::File* file) {
  if (!file) return 0;
  std::int64_t size = file->Size();
  return size < 0 ? 0 : static_cast<double>(size);
}

// --- Integers ------------------------------------------------------------------

void WriteBigEndian(std::span<std::uint8_t> buf, std::int32_t offset, std::int32_t value, std::int32_t count) {
  if (count > 4) throw std::overflow_error("WriteBigEndian: count above 4");
  std::int64_t acc = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t weight = std::int64_t{1} << (8 * (count - 1 - i));
    std::int64_t digit = (value - acc) / weight;  // truncates toward zero
    if (digit < 0 || digit > 255) throw std::overflow_error("WriteBigEndian: value does not fit");
    std::int64_t index = static_cast<std::int64_t>(offset) + i;
    if (index < 0 || index >= static_cast<std::int64_t>(buf.size()))
      throw std::out_of_range("WriteBigEndian: index outside buffer");
    buf[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(digit);
    acc += weight * digit;
  }
}

std::int32_t ReadBigEndian(std::span<const std::uint8_t> buf, std::int32_t offset, std::int32_t count) {
  if (count < 1 || count > 4) return 0;
  std::int64_t acc = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t index = static_cast<std::int64_t>(offset) + i;
    if (index < 0 || index > 32767 || index >= static_cast<std::int64_t>(buf.size())) return 0;
    acc = acc * 256 + buf[static_cast<std::size_t>(index)];
  }
  if (acc > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(acc);
}

std::uint16_t ReadSectorNumber(std::span<const std::uint8_t> buf, std::int32_t offset, std::int32_t count) {
  const std::int64_t first = offset;
  const std::int64_t last = static_cast<std::int64_t>(offset) + count - 1;
  const auto size = static_cast<std::int64_t>(buf.size());
  if (first < 0 || first >= size || last < 0 || last >= size) return 0;
  return static_cast<std::uint16_t>(FourEntrySectorHigh.Get(&buf[static_cast<std::size_t>(first)]) * 256 +
                                    buf[static_cast<std::size_t>(last)]);
}

// --- Time stamps -----------------------------------------------------------------

CivilTime ToCivil(DateTime t) {
  const std::int64_t days = FloorDiv(t.seconds, kSecondsPerDay);
  const std::int64_t rest = t.seconds - days * kSecondsPerDay;
  const CivilDate d = CivilFromDays(kEpochDays + days);
  CivilTime c;
  c.year = static_cast<int>(d.year);
  c.month = d.month;
  c.day = d.day;
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

DateTime FromCivil(const CivilTime& c) {
  const std::int64_t days = DaysFromCivil(c.year, c.month, c.day) - kEpochDays;
  return {days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second};
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

DateTime SecondsToDateTime(std::int32_t seconds) { return {seconds}; }

std::string SecondsToDateText(std::int32_t seconds) { return GeneralDateText(SecondsToDateTime(seconds)); }

std::string GeneralDateText(DateTime t) {
  const CivilTime c = ToCivil(t);
  const bool midnight = c.hour == 0 && c.minute == 0 && c.second == 0;
  const bool iso = IsCLocaleTime();
  const std::tm tm = ToTm(c);
  std::string text = iso ? IsoDate(c) : FormatTm("%x", tm);
  if (!midnight) {
    text += ' ';
    text += iso ? IsoTime(c) : FormatTm("%X", tm);
  }
  return text;
}

std::string ShortDateText(DateTime t) {
  const CivilTime c = ToCivil(t);
  if (IsCLocaleTime()) return IsoDate(c);
  return FormatTm("%x", ToTm(c));
}

std::string IsoDateTimeText(DateTime t) {
  const CivilTime c = ToCivil(t);
  return IsoDate(c) + "T" + IsoTime(c);
}

std::optional<DateTime> ParseIsoDateTime(const std::string& text) {
  // YYYY-MM-DD?HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  CivilTime c;
  if (!Digits(text, 0, 4, c.year) || !Digits(text, 5, 2, c.month) || !Digits(text, 8, 2, c.day) ||
      !Digits(text, 11, 2, c.hour) || !Digits(text, 14, 2, c.minute) || !Digits(text, 17, 2, c.second))
    return std::nullopt;
  if (!IsValidDate(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
  return FromCivil(c);
}

std::optional<int> DateTimePart(int selector, DateTime t) {
  const CivilTime c = ToCivil(t);
  switch (selector) {
    case 1: return c.hour;
    case 2: return c.minute;
    case 3: return c.second;
    default: return std::nullopt;
  }
}

// --- Texts -------------------------------------------------------------------------

std::string TrimBlanks(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string ReadZeroTerminatedText(std::span<const std::uint8_t> buf, std::int32_t offset) {
  std::string text;
  for (std::int32_t i = 0; i < TitleSize; ++i) {
    std::int64_t index = static_cast<std::int64_t>(offset) + i;
    if (index < 0 || index >= static_cast<std::int64_t>(buf.size()))
      throw std::out_of_range("ReadZeroTerminatedText: past the end of the buffer");
    std::uint8_t b = buf[static_cast<std::size_t>(index)];
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

std::string ReadCountedText(std::span<const std::uint8_t> buf, std::int32_t offset, std::int32_t& count) {
  if (count <= 0) return "";
  if (count > MaxTextLength) count = MaxTextLength;
  std::string text;
  if (offset < 0) return text;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t index = static_cast<std::int64_t>(offset) + i;
    if (index >= static_cast<std::int64_t>(buf.size())) break;
    text.push_back(static_cast<char>(buf[static_cast<std::size_t>(index)]));
  }
  return text;
}

}  // namespace trimora::capture

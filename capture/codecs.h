// Field, position and time codecs shared by every reader and writer of
// capture files. Readers absorb their failures and return 0; writers throw.
// Buffers are 0-based: "buffer index 1" of a source read is offset 0 here.
//
// Texts read from capture files are byte strings: one char per character,
// the char's byte being the character code (ISO 8859-1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"

namespace trimora::capture {

using platform::Bytes;

// --- Positions -------------------------------------------------------------

// block * BlockSize + offset, formed exactly in 64 bits.
std::int64_t BlockPosition(std::int32_t block, std::int32_t offset);

// Moves file to BlockPosition(block, offset). Never reports failure: a read
// after a failed or out-of-range seek simply delivers fewer bytes.
void Seek60DPosition(std::int32_t block, std::int32_t offset, platform::File& file);

// Size of the open file in bytes; 0 when file is null or its size is unknown.
double GetFileLength(platform::File* file);

// --- Integers ----------------------------------------------------------------

// Writes count (1 to 4) bytes of value at offset, most significant first.
// Throws std::overflow_error when a digit falls outside 0..255 (a negative
// value, or one that does not fit count bytes) and std::out_of_range for an
// index outside buf; bytes written before the failure stay written.
void WriteBigEndian(std::span<std::uint8_t> buf, std::int32_t offset, std::int32_t value, std::int32_t count);

// Reads count (1 to 4) bytes at offset, most significant first. 0 on any
// failure: an index outside buf or above 32,767, a count below 1 or above 4,
// or a 4-byte value of 2^31 or more.
std::int32_t ReadBigEndian(std::span<const std::uint8_t> buf, std::int32_t offset, std::int32_t count);

// (buf[offset] & 0x0F) * 256 + buf[offset + count - 1]: the 12-bit sector of a
// directory entry. 0 when an index lies outside buf.
std::uint16_t ReadSectorNumber(std::span<const std::uint8_t> buf, std::int32_t offset, std::int32_t count);

// --- Time stamps -------------------------------------------------------------

// A naive civil date-time with whole seconds, held as seconds since
// 1960-01-01 00:00:00. No time zone is ever applied.
struct DateTime {
  std::int64_t seconds = 0;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

struct CivilTime {
  int year = 1960, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;
};

CivilTime ToCivil(DateTime t);
DateTime FromCivil(const CivilTime& c);  // fields must form a valid date and time
// A date of years 1 to 9999 (days per month: platform::DaysInMonth).
bool IsValidDate(int year, int month, int day);

// The date-time a capture time stamp stands for.
DateTime SecondsToDateTime(std::int32_t seconds);
// The general date-time text of that instant (see GeneralDateText).
std::string SecondsToDateText(std::int32_t seconds);

// The machine's general date-time text: short date, a blank, long time; the
// time is left out at exactly midnight. Follows LC_TIME; under the C/POSIX
// locale it is ISO 8601, "1960-01-01 00:00:05" (and "1960-01-01").
std::string GeneralDateText(DateTime t);
// The short date alone, as the calendars' date texts use it.
std::string ShortDateText(DateTime t);
// "YYYY-MM-DDTHH:MM:SS", for machine-readable output.
std::string IsoDateTimeText(DateTime t);
// Parses "YYYY-MM-DD HH:MM:SS" (or with a 'T' between date and time).
std::optional<DateTime> ParseIsoDateTime(const std::string& text);

// Selector 1: hour 0..23, 2: minute, 3: second; nothing for any other selector.
std::optional<int> DateTimePart(int selector, DateTime t);

// --- Texts -------------------------------------------------------------------

// Up to 16 bytes from offset, stopping before the first zero byte. Throws
// std::out_of_range when it would read past the end of buf.
std::string ReadZeroTerminatedText(std::span<const std::uint8_t> buf, std::int32_t offset);

// count bytes from offset, each one character, zero bytes included. A count
// above 500 is lowered to 500 and handed back through count; a count of 0 or
// less gives "". Bytes beyond buf's end are not read (the text is shorter).
std::string ReadCountedText(std::span<const std::uint8_t> buf, std::int32_t offset, std::int32_t& count);

// s without its leading and trailing blanks (' ').
std::string TrimBlanks(const std::string& s);

}  // namespace trimora::capture

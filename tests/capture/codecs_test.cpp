#include "capture/codecs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/format.h"
#include "platform/calendar.h"

namespace trimora::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- Positions -----------------------------------------------------------------

TEST(PositionTest, BlockAndOffsetFormSixtyFourBitPositions) {
  struct Case {
    std::int32_t block, offset;
    std::int64_t position;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 0x1FFC04, 2096132},
      {1024, 0, 2147483648LL},  // 2^31
      {1023, BlockSize - 1, 2147483647LL},
      {2048, 0, 4294967296LL},  // 2^32
      {2048, 0x1FFC04, 4294967296LL + 2096132},
      {3072, 0, 6442450944LL},
      {std::numeric_limits<std::int32_t>::max(), BlockSize - 1, 4503599627370495LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block " << c.block << " offset " << c.offset);
    EXPECT_EQ(BlockPosition(c.block, c.offset), c.position);
  }
}

TEST(PositionTest, GetFileLengthOfNoFileIsZero) { EXPECT_EQ(GetFileLength(nullptr), 0.0); }

// --- Big-endian integers ---------------------------------------------------------

TEST(WriteBigEndianTest, WritesMostSignificantFirst) {
  struct Case {
    std::int32_t value, count;
    Bytes expected;
  };
  const Case cases[] = {
      {0x20000802, 4, {0x20, 0x00, 0x08, 0x02}},
      {36, 2, {0x00, 0x24}},
      {2147483647, 4, {0x7F, 0xFF, 0xFF, 0xFF}},
      {0x8000, 2, {0x80, 0x00}},
      {255, 1, {0xFF}},
      {0, 3, {0x00, 0x00, 0x00}},
      {0x010203, 3, {0x01, 0x02, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes buf(6, 0xAA);
    WriteBigEndian(buf, 1, c.value, c.count);
    Bytes expected(6, 0xAA);
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + 1);
    EXPECT_EQ(buf, expected);
  }
}

TEST(WriteBigEndianTest, ValueThatDoesNotFitThrowsAndKeepsBytesWritten) {
  struct Case {
    std::int32_t value, count;
    Bytes after;  // the buffer (prefilled with AA) once the error is raised
  };
  const Case cases[] = {
      {70000, 2, {0xAA, 0xAA}},             // first digit 273
      {256, 1, {0xAA, 0xAA}},
      {65536, 2, {0xAA, 0xAA}},
      {-1, 2, {0x00, 0xAA}},                // digit 0, then -1
      {-300, 2, {0xAA, 0xAA}},              // -300 / 256 truncates to -1 at once
      {0x7FFFFFFF, 3, {0xAA, 0xAA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes buf(2, 0xAA);
    EXPECT_THROW(WriteBigEndian(buf, 0, c.value, c.count), std::overflow_error);
    EXPECT_EQ(buf, c.after);
  }
}

TEST(WriteBigEndianTest, BadCountAndIndexFail) {
  Bytes buf(8, 0);
  EXPECT_THROW(WriteBigEndian(buf, 0, 1, 5), std::overflow_error);
  EXPECT_EQ(buf, Bytes(8, 0));
  EXPECT_THROW(WriteBigEndian(buf, 7, 0x0102, 2), std::out_of_range);
  EXPECT_EQ(buf[7], 0x01);  // the first byte fitted and stays
  EXPECT_THROW(WriteBigEndian(buf, -1, 0, 1), std::out_of_range);
  WriteBigEndian(buf, 0, 99, 0);  // count 0 writes nothing
  EXPECT_EQ(buf[0], 0);
}

TEST(ReadBigEndianTest, ReadsOrAbsorbsFailureAsZero) {
  struct Case {
    const char* name;
    Bytes buf;
    std::int32_t offset, count, expected;
  };
  const Case cases[] = {
      {"largest", {0x7F, 0xFF, 0xFF, 0xFF}, 0, 4, 2147483647},
      {"2^31 reads as 0", {0x80, 0x00, 0x00, 0x00}, 0, 4, 0},
      {"all ones reads as 0", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 4, 0},
      {"two bytes", {0x00, 0x24}, 0, 2, 36},
      {"high two bytes", {0x80, 0x00}, 0, 2, 32768},
      {"three bytes", {0xFF, 0xFF, 0xFF}, 0, 3, 16777215},
      {"one byte at offset", {0x01, 0x02, 0xFE}, 2, 1, 254},
      {"count 0", {0x01}, 0, 0, 0},
      {"count 5", {1, 2, 3, 4, 5}, 0, 5, 0},
      {"runs past end", {0x01, 0x02, 0x03}, 2, 2, 0},
      {"negative offset", {0x01, 0x02}, -1, 2, 0},
      {"empty buffer", {}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadBigEndian(c.buf, c.offset, c.count), c.expected);
  }
}

TEST(ReadBigEndianTest, IndexAbove32767IsAFailure) {
  Bytes buf(40000, 0);
  buf[32766] = 0x12;
  buf[32767] = 0x34;
  buf[32768] = 0x56;
  EXPECT_EQ(ReadBigEndian(buf, 32766, 2), 0x1234);
  EXPECT_EQ(ReadBigEndian(buf, 32767, 1), 0x34);
  EXPECT_EQ(ReadBigEndian(buf, 32767, 2), 0);
  EXPECT_EQ(ReadBigEndian(buf, 32768, 1), 0);
}

TEST(ReadSectorNumberTest, TwelveBitsWithoutTheFlagNibble) {
  const Bytes entry{0x3A, 0x05, 0x00, 0x00};
  EXPECT_EQ(ReadSectorNumber(entry, 0, 2), 0xA05);
  EXPECT_EQ(ReadSectorNumber(entry, 0, 2), 2565);
  EXPECT_EQ(ReadSectorNumber(Bytes{0xFF, 0xFF}, 0, 2), 0xFFF);
  EXPECT_EQ(ReadSectorNumber(Bytes{0x20, 0x02}, 0, 2), 2);
  EXPECT_EQ(ReadSectorNumber(entry, 3, 2), 0);   // second byte outside
  EXPECT_EQ(ReadSectorNumber(entry, -1, 2), 0);
  EXPECT_EQ(ReadSectorNumber(Bytes{}, 0, 2), 0);
}

// --- Time stamps -------------------------------------------------------------------

TEST(DateTimeTest, SecondsAreCivilTimeFrom1960) {
  struct Case {
    std::int32_t seconds;
    const char* iso;
  };
  const Case cases[] = {
      {0, "1960-01-01T00:00:00"},
      {59, "1960-01-01T00:00:59"},
      {86399, "1960-01-01T23:59:59"},
      {86400, "1960-01-02T00:00:00"},
      {59 * 86400, "1960-02-29T00:00:00"},              // 1960 is a leap year
      {60 * 86400, "1960-03-01T00:00:00"},
      {366 * 86400, "1961-01-01T00:00:00"},
      {3653 * 86400 + 3723, "1970-01-01T01:02:03"},
      {1267401600, "2000-02-29T00:00:00"},              // 400-year leap day
      {2147483647, "2028-01-19T03:14:07"},              // the largest time stamp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    DateTime t = SecondsToDateTime(c.seconds);
    EXPECT_EQ(IsoDateTimeText(t), c.iso);
    std::optional<DateTime> back = ParseIsoDateTime(c.iso);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->seconds, c.seconds);
  }
}

TEST(DateTimeTest, CivilConversionRoundTripsOverTheWholeRange) {
  // Every 9,999,991 seconds (about 116 days, so every month and leap day
  // position is hit) from 1960 to 2028, with a day-by-day field check.
  std::int64_t previousDay = -1;
  for (std::int64_t s = 0; s <= std::numeric_limits<std::int32_t>::max(); s += 9999991) {
    DateTime t{s};
    CivilTime c = ToCivil(t);
    ASSERT_TRUE(IsValidDate(c.year, c.month, c.day)) << s;
    ASSERT_LT(c.hour, 24);
    ASSERT_EQ(FromCivil(c).seconds, s);
    std::int64_t day = s / 86400;
    ASSERT_GT(day, previousDay);
    previousDay = day;
  }
  // Consecutive days step through the calendar without gaps.
  CivilTime expect{1960, 1, 1};
  for (std::int64_t day = 0; day < 68 * 366; ++day) {
    CivilTime c = ToCivil(DateTime{day * 86400});
    ASSERT_EQ(c.year, expect.year) << day;
    ASSERT_EQ(c.month, expect.month) << day;
    ASSERT_EQ(c.day, expect.day) << day;
    if (++expect.day > platform::DaysInMonth(expect.year, expect.month)) {
      expect.day = 1;
      if (++expect.month > 12) expect.month = 1, ++expect.year;
    }
  }
}

TEST(DateTimeTest, CalendarRules) {
  EXPECT_EQ(platform::DaysInMonth(1960, 2), 29);
  EXPECT_EQ(platform::DaysInMonth(1961, 2), 28);
  EXPECT_EQ(platform::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(platform::DaysInMonth(2000, 2), 29);
  EXPECT_EQ(platform::DaysInMonth(2027, 4), 30);
  EXPECT_EQ(platform::DaysInMonth(2027, 13), 0);
  EXPECT_EQ(platform::DaysInMonth(2027, 0), 0);
  EXPECT_TRUE(IsValidDate(2028, 2, 29));
  EXPECT_FALSE(IsValidDate(2027, 2, 29));
  EXPECT_FALSE(IsValidDate(2027, 0, 1));
  EXPECT_FALSE(IsValidDate(2027, 1, 0));
  EXPECT_FALSE(IsValidDate(2027, 4, 31));
}

TEST(DateTimeTest, DateTimePartGivesHourMinuteSecond) {
  struct Case {
    const char* iso;
    int selector;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"1960-01-01 12:30:00", 1, 12}, {"1960-01-01 00:30:00", 1, 0},  {"1960-01-01 00:30:00", 2, 30},
      {"1960-01-01 00:00:00", 1, 0},  {"1960-01-01 00:00:00", 2, 0},  {"1960-01-01 00:00:00", 3, 0},
      {"2028-01-19 03:14:07", 1, 3},  {"2028-01-19 03:14:07", 2, 14}, {"2028-01-19 03:14:07", 3, 7},
      {"1999-12-31 23:59:59", 1, 23}, {"1999-12-31 23:59:59", 0, std::nullopt},
      {"1999-12-31 23:59:59", 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.iso << " selector " << c.selector);
    EXPECT_EQ(DateTimePart(c.selector, *ParseIsoDateTime(c.iso)), c.expected);
  }
}

TEST(DateTimeTest, ParseIsoDateTimeAcceptsOnlyTheTwoForms) {
  EXPECT_EQ(ParseIsoDateTime("1960-01-01 00:00:05")->seconds, 5);
  EXPECT_EQ(ParseIsoDateTime("1960-01-01T00:00:05")->seconds, 5);
  EXPECT_TRUE(ParseIsoDateTime("2028-02-29 23:59:59").has_value());
  const char* rejected[] = {
      "",
      "1960-01-01",
      "1960-01-01 00:00",
      "1960-01-01 00:00:05 ",
      " 1960-01-01 00:00:05",
      "1960-01-01x00:00:05",
      "1960/01/01 00:00:05",
      "1960-1-01 00:00:05",
      "1960-01-01 0:00:05Z",
      "1960-02-30 00:00:00",
      "1961-02-29 00:00:00",
      "1900-02-29 00:00:00",
      "1960-13-01 00:00:00",
      "1960-00-10 00:00:00",
      "1960-01-00 00:00:00",
      "1960-01-01 24:00:00",
      "1960-01-01 23:60:00",
      "1960-01-01 23:59:60",
      "196a-01-01 00:00:00",
      "+960-01-01 00:00:00",
  };
  for (const char* text : rejected) EXPECT_FALSE(ParseIsoDateTime(text).has_value()) << '"' << text << '"';
}

// Runs a test body under one LC_TIME and restores the previous one.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_TIME, nullptr)) {
    ok_ = std::setlocale(LC_TIME, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_TIME, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(DateTextTest, CLocaleGivesIsoAndLeavesOutMidnight) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    LocaleScope scope(name);
    if (!scope.ok()) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(SecondsToDateText(0), "1960-01-01");
    EXPECT_EQ(SecondsToDateText(5), "1960-01-01 00:00:05");
    EXPECT_EQ(SecondsToDateText(86399), "1960-01-01 23:59:59");
    EXPECT_EQ(SecondsToDateText(86400), "1960-01-02");
    EXPECT_EQ(SecondsToDateText(2147483647), "2028-01-19 03:14:07");
    EXPECT_EQ(ShortDateText(SecondsToDateTime(86399)), "1960-01-01");
    EXPECT_EQ(GeneralDateText(*ParseIsoDateTime("1960-01-01 01:00:00")), "1960-01-01 01:00:00");
  }
}

TEST(DateTextTest, OtherLocaleUsesItsDateAndTimeFormats) {
  LocaleScope scope("de_DE.UTF-8");
  if (!scope.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
  EXPECT_EQ(SecondsToDateText(5), "01.01.1960 00:00:05");
  EXPECT_EQ(SecondsToDateText(0), "01.01.1960");
  EXPECT_EQ(GeneralDateText(*ParseIsoDateTime("2028-01-19 03:14:07")), "19.01.2028 03:14:07");
  EXPECT_EQ(ShortDateText(*ParseIsoDateTime("1960-02-29 12:00:00")), "29.02.1960");
  EXPECT_EQ(IsoDateTimeText(SecondsToDateTime(5)), "1960-01-01T00:00:05");  // never localised
}

// --- Texts ---------------------------------------------------------------------------

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ZeroTerminatedTextTest, StopsAtZeroOrAfterSixteen) {
  EXPECT_EQ(ReadZeroTerminatedText(BytesOf(std::string("Camera 1\0junk", 13)), 0), "Camera 1");
  EXPECT_EQ(ReadZeroTerminatedText(BytesOf("ABCDEFGHIJKLMNOPQRST"), 0), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(ReadZeroTerminatedText(BytesOf(std::string("\0Camera", 7)), 0), "");
  EXPECT_EQ(ReadZeroTerminatedText(BytesOf(std::string("xxCam\0", 6)), 2), "Cam");
  EXPECT_EQ(ReadZeroTerminatedText(BytesOf("ABCDEFGHIJKLMNOP"), 0), "ABCDEFGHIJKLMNOP");  // exactly 16, no zero
  EXPECT_EQ(ReadZeroTerminatedText(Bytes{0xE9, 0x00}, 0), "\xE9");
}

TEST(ZeroTerminatedTextTest, ReadingPastTheEndThrows) {
  EXPECT_THROW(ReadZeroTerminatedText(BytesOf("Cam"), 0), std::out_of_range);
  EXPECT_THROW(ReadZeroTerminatedText(BytesOf("Cam"), 3), std::out_of_range);
  EXPECT_THROW(ReadZeroTerminatedText(BytesOf("Cam"), -1), std::out_of_range);
  EXPECT_NO_THROW(ReadZeroTerminatedText(BytesOf(std::string("Cam\0", 4)), 0));
}

TEST(CountedTextTest, CapsAtFiveHundredAndKeepsZeroBytes) {
  Bytes buf(700, 'a');
  std::int32_t count = 600;
  EXPECT_EQ(ReadCountedText(buf, 0, count), std::string(500, 'a'));
  EXPECT_EQ(count, 500);

  Bytes mixed{'x', 'A', 0x00, 0xE9, 'B'};
  count = 4;
  std::string text = ReadCountedText(mixed, 1, count);
  EXPECT_EQ(text, std::string("A\0\xE9" "B", 4));
  EXPECT_EQ(count, 4);

  count = 0;
  EXPECT_EQ(ReadCountedText(mixed, 0, count), "");
  count = -3;
  EXPECT_EQ(ReadCountedText(mixed, 0, count), "");
  count = 10;  // beyond the buffer: the text is shorter
  EXPECT_EQ(ReadCountedText(mixed, 3, count), "\xE9" "B");
}

// --- Format helpers --------------------------------------------------------------------

TEST(FormatTest, KindComesFromTheLastThreeCharacters) {
  EXPECT_TRUE(IsKind20D("/data/cam.20D"));
  EXPECT_TRUE(IsKind20D("/data/cam.20d"));
  EXPECT_TRUE(IsKind20D("20D"));
  EXPECT_TRUE(IsKind20D("file20D"));
  EXPECT_FALSE(IsKind20D("/data/cam.60D"));
  EXPECT_FALSE(IsKind20D("/data/cam.20D.bak"));
  EXPECT_FALSE(IsKind20D("0D"));
  EXPECT_FALSE(IsKind20D(""));
}

TEST(FormatTest, LayoutFromKindThenTypeByte) {
  struct Case {
    bool is20D;
    std::uint8_t type;
    DirectoryLayout layout;
    bool valid;      // a valid source's last type byte
    int cameras;     // camera slots of such a source
  };
  const Case cases[] = {
      {true, 0x60, DirectoryLayout::FourByte, true, 16},  {true, 0x30, DirectoryLayout::FourByte, false, 16},
      {true, 0x20, DirectoryLayout::FourByte, false, 16}, {true, 0x00, DirectoryLayout::FourByte, false, 16},
      {false, 0x30, DirectoryLayout::FourByte, true, 16}, {false, 0x20, DirectoryLayout::SixByte, true, 32},
      {false, 0x00, DirectoryLayout::Titled, true, 16},   {false, 0x10, DirectoryLayout::Titled, true, 16},
      {false, 0x40, DirectoryLayout::None, false, 16},    {false, 0x60, DirectoryLayout::None, false, 16},
      {false, 0x21, DirectoryLayout::None, false, 16},    {false, 0xFF, DirectoryLayout::None, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.is20D << " " << int{c.type});
    EXPECT_EQ(LayoutFor(c.is20D, c.type), c.layout);
    EXPECT_EQ(IsValidTypeByte(c.is20D, c.type), c.valid);
    EXPECT_EQ(Is32CameraSource(c.is20D, c.type), c.cameras == 32);
    EXPECT_EQ(CameraSlots(c.is20D, c.type), c.cameras);
  }
  // Every other type byte is refused in either kind.
  for (int t = 0; t < 256; ++t) {
    const auto type = static_cast<std::uint8_t>(t);
    EXPECT_EQ(IsValidTypeByte(false, type), t == 0x00 || t == 0x10 || t == 0x20 || t == 0x30) << t;
    EXPECT_EQ(IsValidTypeByte(true, type), t == 0x60) << t;
  }
  EXPECT_EQ(LayoutName(DirectoryLayout::SixByte), "six-byte");
  EXPECT_EQ(LayoutName(DirectoryLayout::None), "none");
}

TEST(FormatTest, ImageLengthFromItsHeader) {
  struct Case {
    bool is20D;
    std::vector<std::uint8_t> header;
    std::int64_t length;
  };
  const Case cases[] = {
      {false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0xFA}, 1000},  // 250 words
      {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0xFA, 0, 0}, 1024},
      {false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFFLL * 4},
      // A field of 2^31 or more cannot be read: 0 words.
      {false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, 0x01}, 0},
      {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, 0x00}, 24},
      {false, {0, 0, 0, 0}, 0},  // too short to hold the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(ImageLengthFromHeader(c.header, c.is20D), c.length);
  }
  EXPECT_EQ(ImageLengthFieldValue(1000, false), 250u);
  EXPECT_EQ(ImageLengthFieldValue(1024, true), 250u);
}

TEST(FormatTest, RoomTestKeepsTheMarginBeforeTheDirectory) {
  // Data rounded down to a sector must end more than 2,048 bytes before the
  // directory (0x1FFC00 in a 60D block, 0x1FF400 in a 20D block).
  const std::int64_t last60D = 0x1FFC00 - 2048 - 1, last20D = 0x1FF400 - 2048 - 1;
  EXPECT_TRUE(FitsEmptyBlock(last60D, 0, false));
  EXPECT_FALSE(FitsEmptyBlock(last60D + 1, 0, false));
  EXPECT_TRUE(FitsEmptyBlock(last20D, 0, true));
  EXPECT_FALSE(FitsEmptyBlock(last20D + 1, 0, true));
  EXPECT_TRUE(FitsEmptyBlock(last20D + 1, 0, false));             // a 60D block has more room
  EXPECT_TRUE(FitsEmptyBlock(last60D - 512, 1, false));           // audio counts in sectors
  EXPECT_FALSE(FitsEmptyBlock(last60D - 511, 1, false));
  EXPECT_TRUE(FitsBlock(1000, last60D - 1000, 0, false));          // what the block already holds
  EXPECT_FALSE(FitsBlock(1000, last60D - 999, 0, false));
}

}  // namespace
}  // namespace trimora::capture

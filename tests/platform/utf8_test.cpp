// The one UTF-8 codec: every length of sequence, and the malformed input a
// script or a settings file may hold.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace trimora::platform {
namespace {

// Decodes all of text; a malformed byte becomes U+FFFD.
std::u32string DecodeAll(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) out.push_back(NextUtf8(text, i).value_or(U'\uFFFD'));
  return out;
}

TEST(Utf8Test, EncodesAndDecodesEverySequenceLength) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const Case cases[] = {
      {U'\0', std::string(1, '\0')}, {U'A', "A"},           {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},             {0xE9, "\xC3\xA9"},    {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},        {0x20AC, "\xE2\x82\xAC"}, {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},       {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    std::string out;
    AppendUtf8(out, c.c);
    EXPECT_EQ(out, c.bytes);
    std::size_t i = 0;
    EXPECT_EQ(NextUtf8(c.bytes, i), c.c);
    EXPECT_EQ(i, c.bytes.size());
  }
}

TEST(Utf8Test, MalformedBytesAreSkippedOneAtATime) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u32string decoded;
  };
  const Case cases[] = {
      {"stray continuation byte", "a\x80" "b", U"a\uFFFD" "b"},
      {"cut short", "a\xC3", U"a\uFFFD"},
      {"cut short inside a longer text", "\xE2\x82" "A", U"\uFFFD\uFFFD" "A"},
      {"overlong two bytes", "\xC0\x80", U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"no lead byte", "\xFF\xFE", U"\uFFFD\uFFFD"},
      {"continuation missing", "\xC3" "A", U"\uFFFD" "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeAll(c.bytes), c.decoded);
  }
}

TEST(Utf8Test, NamesOfAnyBytesHaveAReadableAndAnEscapedForm) {
  struct Case {
    std::string bytes;
    bool utf8;
    std::string replaced, escaped;
  };
  const Case cases[] = {
      {"", true, "", ""},
      {"caf\xC3\xA9.60D", true, "caf\xC3\xA9.60D", "caf\xC3\xA9.60D"},
      {"caf\xE9.60D", false, "caf\uFFFD.60D", "caf\\xE9.60D"},
      {"\xFF\xFE", false, "\uFFFD\uFFFD", "\\xFF\\xFE"},
      {"a\xE2\x82", false, "a\uFFFD\uFFFD", "a\\xE2\\x82"},  // a sequence cut short: each byte
      {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD", "\\xED\\xA0\\x80"},  // a surrogate
      // What a terminal acts on: shown, never done.
      {"a\nVerified.", true, "a\nVerified.", "a\\nVerified."},
      {"\x1B[8mhidden\x1B[0m\r\t\x7F", true, "\x1B[8mhidden\x1B[0m\r\t\x7F",
       "\\x1B[8mhidden\\x1B[0m\\x0D\\x09\\x7F"},
      {"\xC2\x9B" "2J", true, "\xC2\x9B" "2J", "\\xC2\\x9B" "2J"},            // CSI as a C1 control
      {"a\xE2\x80\xAE" "b", true, "a\xE2\x80\xAE" "b", "a\\xE2\\x80\\xAE" "b"},  // right-to-left override
      {std::string("a\0b", 3), true, std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
    EXPECT_EQ(Utf8Replaced(c.bytes), c.replaced);
    EXPECT_EQ(Utf8Escaped(c.bytes), c.escaped);
    EXPECT_TRUE(IsUtf8(Utf8Replaced(c.bytes)));
    EXPECT_TRUE(IsUtf8(Utf8Escaped(c.bytes)));
    EXPECT_EQ(Utf8Escaped(c.escaped), c.escaped);  // once is enough
  }
}

}  // namespace
}  // namespace trimora::platform

// UTF-8, the encoding of every text inside the program: the one encoder and
// the one decoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trimora::platform {

// Appends the UTF-8 bytes of the code point c (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The code point whose UTF-8 sequence starts at text[i], moving i past it.
// Nothing, and i moved by one byte, when no well-formed sequence starts
// there: a stray continuation byte, a sequence cut short, an overlong form,
// a surrogate or a value above U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& i);

// True when all of text is well-formed UTF-8.
bool IsUtf8(std::string_view text);
// text with each byte that starts no well-formed sequence replaced by
// U+FFFD: a readable form of any bytes, valid UTF-8 and unchanged when text
// is (a file name as a person reads it; not reversible).
std::string Utf8Replaced(std::string_view text);
// text as a terminal may be given it: each byte that starts no well-formed
// sequence, and each byte of a character a terminal would act on (a
// control character such as ESC, DEL, a C1 control, a mark that reorders
// the text around it), written as the four characters \xHH (upper-case
// hex), a newline as the two characters \n. Valid UTF-8 with nothing that
// moves the cursor or changes what is shown; every byte still to be read
// off. Escaping twice changes nothing more. Every name (or message naming
// one) that the program prints as text goes through it.
std::string Utf8Escaped(std::string_view text);

}  // namespace trimora::platform

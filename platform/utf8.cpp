#include "platform/utf8.h"

namespace trimora::platform {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // Continuation bytes after the lead byte.
  const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
  for (int k = 1; ok && k <= extra; ++k) {
    const auto cb = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((cb >> 6) != 2) ok = false;
    c = (c << 6) | (cb & 0x3F);
  }
  constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (ok && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
  if (!ok) {
    ++i;
    return std::nullopt;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

namespace {

// text with each malformed byte replaced by what mark makes of it.
template <typename Mark>
std::string Mended(std::string_view text, Mark mark) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (NextUtf8(text, i)) {
      out.append(text.substr(at, i - at));
    } else {
      mark(out, static_cast<unsigned char>(text[at]));
    }
  }
  return out;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!NextUtf8(text, i)) return false;
  return true;
}

std::string Utf8Replaced(std::string_view text) {
  return Mended(text, [](std::string& out, unsigned char) { AppendUtf8(out, 0xFFFD); });
}

namespace {

// Characters a terminal acts on instead of showing them: the C0 and C1
// controls (ESC among them), DEL, and the marks that reorder the text
// around them.
bool Interpreted(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string Utf8Escaped(std::string_view text) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const std::optional<char32_t> c = NextUtf8(text, i);
    if (c && *c == '\n') {
      out += "\\n";
    } else if (c && !Interpreted(*c)) {
      out.append(text.substr(at, i - at));
    } else {
      for (std::size_t k = at; k < i; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        out += "\\x";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
      }
    }
  }
  return out;
}

}  // namespace trimora::platform

#include "keys/send_keys.h"

#include <errno.h>

#include <array>
#include <climits>

#include "platform/utf8.h"

namespace trimora::keys {
namespace {

constexpr int kShift = 16, kControl = 17, kAlt = 18;

constexpr std::array<std::pair<const char*, int>, 41> kKeyNameTable = {{
    {"BACKSPACE", 8}, {"BS", 8},       {"BKSP", 8},        {"BREAK", 19},   {"CAPSLOCK", 20},
    {"DELETE", 46},   {"DEL", 46},     {"DOWN", 40},       {"END", 35},     {"ENTER", 13},
    {"~", 13},        {"ESC", 27},     {"HELP", 47},       {"HOME", 36},    {"INS", 45},
    {"INSERT", 45},   {"LEFT", 37},    {"NUMLOCK", 144},   {"PGDN", 34},    {"PGUP", 33},
    {"PRTSC", 42},    {"RIGHT", 39},   {"SCROLLLOCK", 145}, {"TAB", 9},     {"UP", 38},
    {"F1", 112},      {"F2", 113},     {"F3", 114},        {"F4", 115},     {"F5", 116},
    {"F6", 117},      {"F7", 118},     {"F8", 119},        {"F9", 120},     {"F10", 121},
    {"F11", 122},     {"F12", 123},    {"F13", 124},       {"F14", 125},    {"F15", 126},
    {"F16", 127},
}};

int ModifierKey(char32_t c) {
  return c == U'+' ? kShift : c == U'~' ? kControl : kAlt;
}

bool IsModifier(char32_t c) { return c == U'+' || c == U'~' || c == U'%'; }

// UTF-8 to code points; a byte that starts no valid sequence becomes U+FFFD.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(platform::NextUtf8(s, i).value_or(U'\uFFFD'));
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) platform::AppendUtf8(out, c);
  return out;
}

// A repetition count: [blanks][sign](digits[.digits*] | .digits)[blanks],
// the fraction cut off towards zero. False when text is no such number or
// its whole part is beyond the 32-bit range.
bool ParseCount(std::u32string_view text, std::int32_t* count) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == U' ') ++i;
  while (n > i && text[n - 1] == U' ') --n;
  bool negative = false;
  if (i < n && (text[i] == U'+' || text[i] == U'-')) negative = text[i++] == U'-';
  long long whole = 0;
  int digits = 0;
  for (; i < n && text[i] >= U'0' && text[i] <= U'9'; ++i, ++digits) {
    whole = whole * 10 + (text[i] - U'0');
    if (whole > INT_MAX) return false;
  }
  if (i < n && text[i] == U'.') {
    for (++i; i < n && text[i] >= U'0' && text[i] <= U'9'; ++i) ++digits;
  }
  if (i != n || digits == 0) return false;
  *count = static_cast<std::int32_t>(negative ? -whole : whole);
  return true;
}

// The file name of the executable, or the name the program was started under
// when the system cannot tell.
std::string ExecutableName(platform::System& system) {
  const std::string path = system.ExecutablePath();
  if (path.empty()) return program_invocation_short_name;
  return path.substr(path.rfind('/') + 1);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

clsSendKeys::clsSendKeys(platform::Keyboard& keyboard, platform::System& system)
    : mKeyboard(keyboard), mSource(ExecutableName(system) + ".cSendKeys") {
  for (const auto& [name, code] : kKeyNameTable) mKeyNames.emplace_back(name, code);
}

void clsSendKeys::Fail(int number, const std::string& description) const {
  throw SendKeysError(number, mSource, description);
}

std::u32string clsSendKeys::NextChar(const std::u32string& text, std::size_t position, std::size_t length) {
  std::size_t end = length == 0 || length > text.size() ? text.size() : length;
  if (position >= end) return {};
  return text.substr(position, 1);
}

void clsSendKeys::SendKeys(std::string_view sKeys, bool /*Wait*/) {
  std::vector<char32_t> held;
  try {
    Send(Decode(sKeys), held);
  } catch (...) {
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      try {
        KeyUp(ModifierKey(*it));
      } catch (const SendKeysError&) {
        // Release the others all the same; the first failure is reported.
      }
    }
    throw;
  }
}

void clsSendKeys::Send(const std::u32string& script, std::vector<char32_t>& held) {
  std::size_t i = 0;  // 0-based; position i + 1 in messages
  while (i < script.size()) {
    const char32_t c = script[i];
    if (IsModifier(c)) {
      const int vk = ModifierKey(c);
      KeyDown(vk);
      if (NextChar(script, i + 1, 0) == U"(") {
        held.push_back(c);
        i += 2;
      } else {
        KeyUp(vk);
        i += 1;
      }
    } else if (c == U')') {
      if (held.empty()) {
        Fail(kErrInvalidCommand, "Invalid sendkeys command: unmatched ) at position " + std::to_string(i + 1));
      }
      KeyUp(ModifierKey(held.back()));
      held.pop_back();
      i += 1;
    } else if (c == U'{') {
      BracedKey(script, i);
    } else {
      KeyPress(Encode(std::u32string_view(&script[i], 1)), 1);
      i += 1;
    }
  }
  if (!held.empty()) Fail(kErrInvalidCommand, "Invalid sendkeys command: more open brackets than close brackets.");
}

// The braced key whose "{" is at index i; moves i past its "}".
void clsSendKeys::BracedKey(const std::u32string& script, std::size_t& i) {
  const std::size_t p = i + 1;  // position of the "{"
  if (p + 2 > script.size()) {
    Fail(kErrInvalidCommand,
         "Invalid sendkeys command; opening { without content or closing } at position " + std::to_string(p));
  }
  const std::size_t close = script.find(U'}', p + 1);  // from position p + 2 on
  if (close == std::u32string::npos) {
    Fail(kErrInvalidCommand, "Invalid sendkeys command; opening { without closing } at position " + std::to_string(p));
  }
  const std::u32string content = script.substr(p, close - p);
  i = close + 1;

  std::u32string key = content;
  std::int32_t count = 1;
  if (const std::size_t blank = content.find(U' '); blank != std::u32string::npos) {
    key = content.substr(0, blank);
    const std::u32string count_text = content.substr(blank + 1);
    if (!ParseCount(count_text, &count)) {
      Fail(kErrInvalidCommand, "Invalid sendkeys command; key repetitions '" + Encode(count_text) +
                                   "' is invalid near position " + std::to_string(close + 2));
    }
  }
  if (key.empty()) {
    Fail(kErrInvalidCommand, "Invalid sendkeys command; key name missing in { } at position " + std::to_string(p));
  }
  KeyPress(Encode(key), count);
}

void clsSendKeys::KeyPress(std::string_view sKey, std::int32_t lCount) {
  int code = 0;
  const std::string name = Upper(sKey);
  for (const auto& [entry, value] : mKeyNames) {
    if (entry == name) {
      code = value;
      break;
    }
  }
  if (code == 0) code = KeyCode(sKey);
  if (code == 0) Fail(kErrKey, "Key " + std::string(sKey) + " could not be interpreted.");
  for (std::int32_t n = 0; n < lCount; ++n) {
    KeyDown(code);
    KeyUp(code);
  }
}

void clsSendKeys::KeyDown(std::int32_t vKey) {
  if (vKey < 0 || vKey > 255) Fail(kErrInvalidCommand, "Key code " + std::to_string(vKey) + " is not within 0 to 255.");
  if (!mKeyboard.KeyDown(vKey)) Fail(kErrKey, "Key code " + std::to_string(vKey) + " could not be sent.");
}

void clsSendKeys::KeyUp(std::int32_t vKey) {
  if (vKey < 0 || vKey > 255) Fail(kErrInvalidCommand, "Key code " + std::to_string(vKey) + " is not within 0 to 255.");
  if (!mKeyboard.KeyUp(vKey)) Fail(kErrKey, "Key code " + std::to_string(vKey) + " could not be sent.");
}

std::int32_t clsSendKeys::KeyCode(std::string_view sChar) {
  const std::u32string chars = Decode(sChar.substr(0, 4));
  if (chars.empty()) return 0;
  return mKeyboard.KeyCode(chars[0]) & 0xFF;
}

}  // namespace trimora::keys

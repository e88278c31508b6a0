// libFuzzer target: the settings parser (the registry-export text of the
// .reg files, FindInRegistryExport).
//
// Input: byte 0 chooses the root (even: the machine's, odd: the user's);
// then a line with a key path, a line with a value name, and the rest is
// the file's text. The value is queried, and so are those the programs
// read. Besides the sanitizers: a number is four bytes (eight for a Qword); a string read from
// UTF-16 is UTF-8; and for a UTF-8 text, a value set at its end is the
// one found, and a removal of its key at its end leaves none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/settings_store.h"
#include "platform/utf8.h"

namespace {

using namespace trimora::platform;

void BrokenPromise(const char* what, int line) {
  std::fprintf(stderr, "settings_fuzzer.cpp:%d: check failed: %s\n", line, what);
  std::abort();
}
#define CHECK(ok) ((ok) ? void() : BrokenPromise(#ok, __LINE__))

// The next line of text from at (without its '\n'), at moved past it.
std::string Line(const std::string& text, std::size_t& at) {
  const std::size_t end = std::min(text.find('\n', at), text.size());
  std::string line = text.substr(at, end - at);
  at = std::min(end + 1, text.size());
  return line;
}

void CheckValue(const std::optional<SettingValue>& v, bool utf16) {
  if (!v) return;
  if (v->type == SettingType::Dword) CHECK(v->data.size() == 4);
  if (v->type == SettingType::Qword) CHECK(v->data.size() == 8);
  const bool text = v->type == SettingType::String || v->type == SettingType::ExpandString ||
                    v->type == SettingType::MultiString;
  if (text && utf16) CHECK(IsUtf8(v->data));
}

// Whether a line of text ends in '\' (blanks after it aside).
bool JoinsNextLine(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::string line = Line(text, at);
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (last != std::string::npos && line[last] == '\\') return true;
  }
  return false;
}

// name as the file writes it: quoted with \ and " escaped, @ for the unnamed value.
std::string Quoted(const std::string& name) {
  if (name.empty()) return "@";
  std::string out = "\"";
  for (const char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const SettingsRoot root = data[0] % 2 == 0 ? SettingsRoot::LocalMachine : SettingsRoot::CurrentUser;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t at = 0;
  const std::string key = Line(input, at), name = Line(input, at), text = input.substr(at);
  const bool utf16 = text.size() >= 2 && static_cast<std::uint8_t>(text[0]) == 0xFF &&
                     static_cast<std::uint8_t>(text[1]) == 0xFE;

  CheckValue(FindInRegistryExport(text, root, key, name), utf16);
  const char* const known[][2] = {{"Software\\Trimora\\Evidence", "WriteRecord"},
                                  {"Software\\Trimora\\Evidence", "RecordOnDisc"},
                                  {"Software\\Trimora\\Disc Drives\\Image Recorder 1", "Image"},
                                  {"Software\\Trimora\\Disc Drives\\Image Recorder 1", "SizeMB"},
                                  {"strFramdexSpecial", "FramdexPath"}};
  for (const auto& k : known) CheckValue(FindInRegistryExport(text, root, k[0], k[1]), utf16);

  // A value set, or its key removed, after everything else: what a UTF-8
  // text ending in a whole line says last holds. (A line ending in '\'
  // could join the next one.)
  if (utf16 || key.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n") != std::string::npos ||
      JoinsNextLine(text))
    return 0;
  const std::string rootName = root == SettingsRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  const std::string section = key.empty() ? rootName : rootName + "\\" + key;
  const std::optional<SettingValue> set =
      FindInRegistryExport(text + "\n[" + section + "]\n" + Quoted(name) + "=dword:0000002a\n", root, key, name);
  CHECK(set && set->type == SettingType::Dword && set->data == std::string("\x2a\0\0\0", 4));
  CHECK(!FindInRegistryExport(text + "\n[-" + section + "]\n", root, key, name));
  return 0;
}

#include "platform/posix/settings_store.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/user_folders.h"
#include "platform/utf8.h"

namespace trimora::platform {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// UTF-16LE bytes to UTF-8; a lone surrogate becomes U+FFFD, an odd last byte
// is dropped.
std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * i])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * i + 1])) << 8;
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// The file's text as UTF-8 (a UTF-16LE file is recognised by its BOM).
std::string DecodeFile(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<std::uint8_t>(raw[0]) == 0xFF && static_cast<std::uint8_t>(raw[1]) == 0xFE)
    return Utf16LeToUtf8(raw.substr(2));
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  return raw;
}

// Reads a quoted text starting at s[i] == '"', handling \\ and \".
// Leaves i after the closing quote; false when it is missing.
bool ReadQuoted(const std::string& s, std::size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else if (c == '"') {
      ++i;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "4a,00,0b" to bytes; false on anything else.
bool ParseHexBytes(const std::string& text, std::string& out) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\t') t += c;
  if (t.empty()) return true;
  std::size_t i = 0;
  while (true) {
    if (i + 2 > t.size()) return false;
    int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
    if (i == t.size()) return true;
    if (t[i] != ',') return false;
    ++i;
  }
}

bool IsStringType(SettingType t) {
  return t == SettingType::String || t == SettingType::ExpandString || t == SettingType::MultiString;
}

// The value after '=': false when it cannot be read.
bool ParseData(const std::string& text, SettingValue& v) {
  if (!text.empty() && text[0] == '"') {
    std::size_t i = 0;
    std::string s;
    if (!ReadQuoted(text, i, s) || !Trim(text.substr(i)).empty()) return false;
    v.type = SettingType::String;
    v.data = s + '\0';
    return true;
  }
  if (Lower(text.substr(0, 6)) == "dword:") {
    std::string digits = Trim(text.substr(6));
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<std::uint32_t>(d);
    }
    v.type = SettingType::Dword;
    v.data.clear();
    for (int k = 0; k < 4; ++k) v.data += static_cast<char>((n >> (8 * k)) & 0xFF);
    return true;
  }
  std::string low = Lower(text);
  int type = 0;
  std::size_t colon = 0;
  if (low.rfind("hex:", 0) == 0) {
    type = static_cast<int>(SettingType::Binary);
    colon = 3;
  } else if (low.rfind("hex(", 0) == 0) {
    std::size_t close = low.find(')');
    if (close == std::string::npos || close == 4 || close + 1 >= low.size() || low[close + 1] != ':') return false;
    for (std::size_t k = 4; k < close; ++k) {
      int d = HexDigit(low[k]);
      if (d < 0) return false;
      type = type * 16 + d;
      if (type > 0xFFFF) return false;
    }
    colon = close + 1;
  } else {
    return false;
  }
  std::string bytes;
  if (!ParseHexBytes(text.substr(colon + 1), bytes)) return false;
  // A number is as long as its type says: 4 bytes, or 8.
  if ((type == static_cast<int>(SettingType::Dword) && bytes.size() != 4) ||
      (type == static_cast<int>(SettingType::Qword) && bytes.size() != 8))
    return false;
  v.type = static_cast<SettingType>(type);
  v.data = IsStringType(v.type) ? Utf16LeToUtf8(bytes) : bytes;
  return true;
}

// The lines of the text with hex continuations ("...,\" + next line) joined.
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (continuing) {
      current += line;
    } else {
      current = line;
    }
    continuing = !current.empty() && current.back() == '\\' && current.find("=hex") != std::string::npos;
    if (continuing) {
      current.pop_back();
      if (pos <= text.size()) continue;
    }
    lines.push_back(current);
  }
  return lines;
}

const char* RootName(SettingsRoot root) {
  return root == SettingsRoot::LocalMachine ? "hkey_local_machine" : "hkey_current_user";
}

// A key path as keys are compared: lower-cased, without '\' at its ends.
std::string NormalKey(const std::string& keyPath) {
  std::string k = Lower(keyPath);
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k;
}

// The key path of a section header relative to root, as keys are compared;
// false when the section belongs to another root.
bool SectionKey(const std::string& header, SettingsRoot root, std::string& key) {
  std::string h = Lower(header);
  std::string names[2] = {RootName(root), root == SettingsRoot::LocalMachine ? "hklm" : "hkcu"};
  for (const std::string& name : names) {
    if (h == name) {
      key.clear();
      return true;
    }
    if (h.size() > name.size() && h.compare(0, name.size(), name) == 0 && h[name.size()] == '\\') {
      key = NormalKey(h.substr(name.size() + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

void ReadRegistryExport(const std::string& text, SettingsRoot root, RegistryValues* values) {
  std::map<std::string, SettingValue>* key = nullptr;  // the current section's values; nullptr: another key's
  for (const std::string& line : LogicalLines(DecodeFile(text))) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      key = nullptr;
      if (line.back() != ']') continue;
      std::string header = line.substr(1, line.size() - 2);
      const bool remove = !header.empty() && header[0] == '-';
      if (remove) header.erase(0, 1);
      std::string path;
      if (!SectionKey(header, root, path)) continue;
      if (!remove) {
        key = &(*values)[path];
        continue;
      }
      // Removing a key drops what was read of it and of the keys below it.
      for (auto it = values->begin(); it != values->end();)
        it = path.empty() || it->first == path || it->first.starts_with(path + "\\") ? values->erase(it)
                                                                                      : std::next(it);
      continue;
    }
    if (!key) continue;
    std::string name;
    std::size_t i = 0;
    if (line[0] == '@') {
      i = 1;
    } else if (!ReadQuoted(line, i, name)) {
      continue;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '=') continue;
    std::string data = Trim(line.substr(i + 1));
    if (data == "-") {
      key->erase(Lower(name));
      continue;
    }
    SettingValue v;
    if (ParseData(data, v)) (*key)[Lower(name)] = std::move(v);
  }
}

std::optional<SettingValue> FindInRegistryExport(const std::string& text, SettingsRoot root,
                                                 const std::string& keyPath, const std::string& valueName) {
  RegistryValues values;
  ReadRegistryExport(text, root, &values);
  return FindIn(values, keyPath, valueName);
}

std::optional<SettingValue> FindIn(const RegistryValues& values, const std::string& keyPath,
                                   const std::string& valueName) {
  const auto key = values.find(NormalKey(keyPath));
  if (key == values.end()) return std::nullopt;
  const auto value = key->second.find(Lower(valueName));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

namespace {

// What identifies a file's present contents: its device, inode, size and
// times, or all 0 for a name that does not exist; nothing when it cannot be
// looked at.
std::optional<std::array<std::int64_t, 7>> Stamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (!path.empty() && errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    return std::array<std::int64_t, 7>{};
  }
  return std::array<std::int64_t, 7>{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                                     static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                     st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Nanoseconds since the epoch, as file times count.
std::int64_t Now() {
  timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000000000ll + t.tv_nsec;
}

// File times advance in ticks of a few milliseconds: a file changed within
// this time before it was read may change again without its times moving.
constexpr std::int64_t kTimeTickNs = 100000000;

}  // namespace

const RegistryValues& RegistryFileStore::Values(SettingsRoot root) {
  Layers& layers = root == SettingsRoot::CurrentUser ? user_ : machine_;
  const std::vector<std::string> files =
      root == SettingsRoot::CurrentUser ? std::vector<std::string>{userFile_} : machineFiles_;
  std::vector<std::optional<std::array<std::int64_t, 7>>> stamps;
  for (const std::string& file : files) stamps.push_back(Stamp(file));
  if (layers.trusted && stamps == layers.stamps) return layers.values;
  const std::int64_t readAt = Now();
  std::vector<std::string> texts;
  // The stamps vouch for the texts only when each is known, says what the
  // read found (a missing name reads as nothing) and is older than a tick.
  bool trusted = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string text;
    const bool read = fs_->ReadFile(files[i], &text);
    const auto& stamp = stamps[i];
    const bool missing = stamp && *stamp == std::array<std::int64_t, 7>{};
    const std::int64_t changed = stamp ? std::max((*stamp)[3] * 1000000000ll + (*stamp)[4],
                                                  (*stamp)[5] * 1000000000ll + (*stamp)[6])
                                       : 0;
    trusted = trusted && stamp && read != missing && (missing || changed < readAt - kTimeTickNs);
    texts.push_back(read ? std::move(text) : std::string());
  }
  layers.stamps = std::move(stamps);
  layers.trusted = trusted;
  if (layers.read && texts == layers.texts) return layers.values;
  layers.values.clear();
  for (const std::string& text : texts) ReadRegistryExport(text, root, &layers.values);
  layers.texts = std::move(texts);
  layers.read = true;
  return layers.values;
}

std::optional<SettingValue> RegistryFileStore::Query(SettingsRoot root, const std::string& keyPath,
                                                     const std::string& valueName) {
  return FindIn(Values(root), keyPath, valueName);
}

std::string RegistryFileStore::SettingsPlace(SettingsRoot root) const {
  if (root == SettingsRoot::CurrentUser) return userFile_;
  return machineFiles_.empty() ? "" : machineFiles_.back();
}

RegistryFileStore RegistryFileStore::FromEnvironment(FileSystem& fs, const std::string& installFile) {
  if (const char* dir = std::getenv("TRIMORA_REGISTRY_DIR"); dir && *dir)
    return RegistryFileStore(fs, std::string(dir) + "/machine.reg", std::string(dir) + "/user.reg");
  std::vector<std::string> machine;
  if (!installFile.empty()) machine.push_back(installFile);
  const char* dirsValue = std::getenv("XDG_CONFIG_DIRS");
  const std::string dirs = dirsValue && *dirsValue ? dirsValue : "/etc/xdg";
  std::vector<std::string> folders;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) folders.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) machine.push_back(*f + "/trimora/registry.reg");
  const std::string config = UserFolder("XDG_CONFIG_HOME", ".config");
  return RegistryFileStore(fs, std::move(machine), config.empty() ? "" : config + "/trimora/registry.reg");
}

}  // namespace trimora::platform

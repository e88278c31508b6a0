#include "evidence/sums.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "evidence/sha256.h"
#include "platform/whole_file.h"

namespace trimora::evidence {

namespace {

// The regular files below folder (relative path prefix) into *files, in any
// order; false when a folder cannot be listed, with the system's answer in
// *answer.
bool CollectFiles(platform::FileSystem& fs, const std::string& folder, const std::string& prefix,
                  std::vector<std::string>* files, platform::Error* answer) {
  std::vector<platform::FolderEntry> entries;
  if (!fs.ListFolder(folder, &entries)) {
    *answer = fs.LastError();
    return false;
  }
  for (const platform::FolderEntry& e : entries) {
    if (e.kind == platform::EntryKind::File) {
      files->push_back(prefix + e.name);
    } else if (e.kind == platform::EntryKind::Folder) {
      if (!CollectFiles(fs, folder + "/" + e.name, prefix + e.name + "/", files, answer)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> HashOfFile(platform::FileSystem& fs, const std::string& path, platform::Error* answer) {
  std::unique_ptr<platform::File> in = fs.OpenRead(path);
  if (!in) {
    *answer = fs.LastError();
    return std::nullopt;
  }
  const std::int64_t size = in->Size();
  Sha256 hash;
  std::vector<std::uint8_t> buf(1 << 20);
  std::int64_t total = 0;
  for (std::size_t got; (got = in->Read(buf)) > 0; total += static_cast<std::int64_t>(got))
    hash.Update(std::span<const std::uint8_t>(buf.data(), got));
  if (total != size) {
    *answer = in->LastError();
    if (!*answer) *answer = {"read", path, 0, "the file ends at byte " + std::to_string(total)};
    return std::nullopt;
  }
  return HexText(hash.Final());
}

std::string SumsLine(const std::string& sha256, const std::string& path) {
  std::string escaped;
  bool marked = false;
  for (const char ch : path) {
    if (ch == '\\' || ch == '\n' || ch == '\r') {
      marked = true;
      escaped += '\\';
      escaped += ch == '\\' ? '\\' : ch == '\n' ? 'n' : 'r';
    } else {
      escaped += ch;
    }
  }
  return (marked ? "\\" : "") + sha256 + "  " + escaped + "\n";
}

platform::Error WriteSumsFile(platform::FileSystem& fs, const std::string& root,
                              const std::map<std::string, std::string>& known) {
  std::vector<std::string> files;
  platform::Error answer;
  if (!CollectFiles(fs, root, "", &files, &answer)) return platform::Failed("list the folders of", root, answer);
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) {
    if (file == kSumsFileName) continue;
    std::optional<std::string> hash;
    if (const auto k = known.find(file); k != known.end()) {
      hash = k->second;
    } else {
      hash = HashOfFile(fs, root + "/" + file, &answer);
    }
    if (!hash) return platform::Failed("read", root + "/" + file, answer);
    text += SumsLine(*hash, file);
  }

  const std::string path = root + "/" + kSumsFileName;
  if (platform::Error failed = platform::PublishWholeFile(fs, path, text, false, WorkingPrefixOf(path))) return failed;
  if (!fs.SyncFolder(root)) return platform::Failed("flush the folder", root, fs.LastError());
  return {};
}

std::optional<std::map<std::string, std::string>> ParseSums(const std::string& text, std::size_t* badLine) {
  std::map<std::string, std::string> sums;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++number;
    *badLine = number;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // the last line ends with a newline
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const bool marked = !line.empty() && line[0] == '\\';
    if (marked) line.erase(0, 1);
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0) return std::nullopt;
    const std::string hash = line.substr(0, 64);
    if (hash.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    std::string path;
    for (std::size_t i = 66; i < line.size(); ++i) {
      if (line[i] != '\\' || !marked) {
        path += line[i];
        continue;
      }
      if (++i == line.size()) return std::nullopt;
      if (line[i] == '\\') path += '\\';
      else if (line[i] == 'n') path += '\n';
      else if (line[i] == 'r') path += '\r';
      else return std::nullopt;
    }
    if (!sums.emplace(path, hash).second) return std::nullopt;
  }
  *badLine = 0;
  return sums;
}

std::string WorkingPrefixOf(const std::string& path) {
  if (path.ends_with(".record.json.sig")) return ".trimora-seal-";
  if (path.ends_with(".record.json")) return ".trimora-record-";
  if (path.ends_with(".sha256")) return ".trimora-sha256-";
  return ".trimora-sums-";
}

std::string SumsProblem(const platform::Error& e) {
  if (!e) return "";
  const std::string name = "'" + e.path + "'";
  if (e.operation == "list the folders of") return "the folders of " + name + " could not be listed";
  if (e.operation == "read") return name + " could not be read";
  if (e.operation == "create") return name + " could not be created";
  if (e.operation == "flush the folder") return "the folder " + name + " could not be flushed";
  return name + " could not be written";
}

}  // namespace trimora::evidence

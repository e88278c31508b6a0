#include "evidence/sums.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "evidence/sha256.h"

namespace trimora::evidence {

namespace {

// The hash of the regular file path, read through; nullopt when it cannot be
// read to its end.
std::optional<std::string> HashOfFile(platform::FileSystem& fs, const std::string& path) {
  std::unique_ptr<platform::File> in = fs.OpenRead(path);
  if (!in) return std::nullopt;
  const std::int64_t size = in->Size();
  Sha256 hash;
  std::vector<std::uint8_t> buf(1 << 20);
  std::int64_t total = 0;
  for (std::size_t got; (got = in->Read(buf)) > 0; total += static_cast<std::int64_t>(got))
    hash.Update(std::span<const std::uint8_t>(buf.data(), got));
  if (total != size) return std::nullopt;
  return HexText(hash.Final());
}

// The regular files below folder (relative path prefix) into *files, in any
// order; false when a folder cannot be listed.
bool CollectFiles(platform::FileSystem& fs, const std::string& folder, const std::string& prefix,
                  std::vector<std::string>* files) {
  std::vector<platform::FolderEntry> entries;
  if (!fs.ListFolder(folder, &entries)) return false;
  for (const platform::FolderEntry& e : entries) {
    if (e.kind == platform::EntryKind::File) {
      files->push_back(prefix + e.name);
    } else if (e.kind == platform::EntryKind::Folder) {
      if (!CollectFiles(fs, folder + "/" + e.name, prefix + e.name + "/", files)) return false;
    }
  }
  return true;
}

}  // namespace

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

std::string WriteSumsFile(platform::FileSystem& fs, const std::string& root,
                          const std::map<std::string, std::string>& known) {
  std::vector<std::string> files;
  if (!CollectFiles(fs, root, "", &files)) return "the folders of '" + root + "' could not be listed";
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) {
    if (file == kSumsFileName) continue;
    std::optional<std::string> hash;
    if (const auto k = known.find(file); k != known.end()) {
      hash = k->second;
    } else {
      hash = HashOfFile(fs, root + "/" + file);
    }
    if (!hash) return "'" + root + "/" + file + "' could not be read";
    text += SumsLine(*hash, file);
  }

  const std::string path = root + "/" + kSumsFileName;
  std::unique_ptr<platform::File> out = fs.CreateExclusive(path);
  if (!out) return "'" + path + "' could not be created";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const bool ok = out->Write(bytes) == bytes.size() && out->Sync() && out->Close();
  out.reset();
  if (!ok) {
    fs.Remove(path);
    return "'" + path + "' could not be written";
  }
  if (!fs.SyncFolder(root)) return "the folder '" + root + "' could not be flushed";
  return "";
}

}  // namespace trimora::evidence

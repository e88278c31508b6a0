#include "cases/text_file.h"

#include "platform/whole_file.h"

#include <cerrno>
#include <memory>
#include <span>

namespace trimora::cases {

platform::Error ReadSmallFile(platform::FileSystem& fs, const std::string& path, std::int64_t maxBytes,
                              std::string* text) {
  text->clear();
  platform::NameInfo info;
  if (!fs.InfoOf(path, &info)) return platform::Failed("open", path, fs.LastError());
  if (info.kind != platform::NameKind::RegularFile) return {"open", path, 0, "it is no regular file"};
  if (info.size > maxBytes)
    return {"read", path, 0, "it holds " + std::to_string(info.size) + " bytes, more than a file of its kind can"};
  if (!fs.ReadFile(path, text)) return platform::Failed("read", path, fs.LastError());
  if (static_cast<std::int64_t>(text->size()) > maxBytes) {
    text->clear();
    return {"read", path, 0, "it grew while it was read"};
  }
  return {};
}

platform::Error PublishTextFile(platform::FileSystem& fs, const std::string& path, const std::string& text,
                                bool replace) {
  if (platform::Error failed = platform::PublishWholeFile(fs, path, text, replace, ".trimora-case-")) return failed;
  const std::string folder = platform::FolderOf(path).empty() ? std::string("./") : platform::FolderOf(path);
  if (!fs.SyncFolder(folder)) return platform::Failed("flush the folder", folder, fs.LastError());
  return {};
}

}  // namespace trimora::cases

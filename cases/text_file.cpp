#include "cases/text_file.h"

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
  const std::string folder = platform::FolderOf(path).empty() ? std::string("./") : platform::FolderOf(path);
  const platform::NameKind kind = fs.KindOf(path);
  if (kind != platform::NameKind::Missing && !(replace && kind == platform::NameKind::RegularFile))
    return {"create", path, kind == platform::NameKind::RegularFile ? EEXIST : 0,
            kind == platform::NameKind::RegularFile ? "" : "a folder, link or device has the name"};
  std::unique_ptr<platform::NewFile> file = fs.CreateNew(folder, ".trimora-case-");
  if (!file) return platform::Failed("create a file in", folder, fs.LastError());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (file->Write(bytes) != bytes.size()) return platform::Failed("write", path, file->LastError());
  if (!file->Sync()) return platform::Failed("flush", path, file->LastError());
  switch (file->Publish(path, replace)) {
    case platform::PublishStatus::Published:
      break;
    case platform::PublishStatus::TargetExists:
      return {"create", path, EEXIST};
    case platform::PublishStatus::TargetNotRegular:
      return {"create", path, 0, "a folder, link or device has the name"};
    case platform::PublishStatus::Failed:
      return platform::Failed("name", path, file->LastError() ? file->LastError() : fs.LastError());
  }
  if (!file->Close()) return platform::Failed("write", path, file->LastError());
  if (!fs.SyncFolder(folder)) return platform::Failed("flush the folder", folder, fs.LastError());
  return {};
}

}  // namespace trimora::cases

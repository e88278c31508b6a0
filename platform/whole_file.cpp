#include "platform/whole_file.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>

namespace trimora::platform {

namespace {

constexpr const char* kNotRegularDetail = "a folder, link or device has the name";

}  // namespace

Error PublishWholeFile(FileSystem& fs, const std::string& path, std::string_view text, bool replace,
                       const std::string& prefix) {
  const std::string folder = FolderOf(path).empty() ? std::string("./") : FolderOf(path);
  const NameKind kind = fs.KindOf(path);
  if (kind == NameKind::TooLong) return {"create", path, ENAMETOOLONG};
  if (kind == NameKind::NotPermitted) return {"create", path, EACCES};
  if (kind == NameKind::RegularFile && !replace) return {"create", path, EEXIST};
  if (kind != NameKind::Missing && kind != NameKind::RegularFile) return {"create", path, 0, kNotRegularDetail};
  std::unique_ptr<NewFile> file = fs.CreateNew(folder, prefix);
  if (!file) return Failed("create", path, fs.LastError());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (file->Write(bytes) != bytes.size()) return Failed("write", path, file->LastError());
  if (!file->Sync()) return Failed("flush", path, file->LastError());
  switch (file->Publish(path, replace)) {
    case PublishStatus::Published:
      break;
    case PublishStatus::TargetExists:
      return {"create", path, EEXIST};
    case PublishStatus::TargetNotRegular:
      return {"create", path, 0, kNotRegularDetail};
    case PublishStatus::Failed:
      return Failed("name", path, file->LastError() ? file->LastError() : fs.LastError());
  }
  if (!file->Close()) {
    // Named, but not known to be whole: it goes again.
    const Error answer = file->LastError();
    file.reset();
    fs.Remove(path);
    return Failed("write", path, answer);
  }
  return {};
}

}  // namespace trimora::platform

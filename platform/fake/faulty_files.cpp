#include "platform/fake/faulty_files.h"

#include <algorithm>
#include <cerrno>

namespace trimora::platform {
namespace {

// Marks the files this double made, whatever their interface.
struct FaultyMark {
  virtual ~FaultyMark() = default;
};

template <class Base, class Inner>
class FaultyFileOf : public Base, public FaultyMark {
 public:
  FaultyFileOf(std::unique_ptr<Inner> inner, const FaultyFileSystem& fs, std::string path)
      : inner_(std::move(inner)), fs_(fs), path_(std::move(path)) {}

  std::size_t Read(std::span<std::uint8_t> buf) override {
    std::size_t n = Allowed(buf.size(), fs_.read_limit);
    std::size_t got = inner_->Read(buf.first(n));
    position_ += static_cast<std::int64_t>(got);
    return got;
  }

  std::size_t Write(std::span<const std::uint8_t> buf) override {
    std::size_t n = Allowed(buf.size(), fs_.write_limit);
    std::size_t put = inner_->Write(buf.first(n));
    position_ += static_cast<std::int64_t>(put);
    if (n < buf.size()) injected_ = {"write", path_, ENOSPC};
    return put;
  }

  bool Seek(std::int64_t position) override {
    if (!inner_->Seek(position)) return false;
    position_ = position;
    return true;
  }

  std::int64_t Size() override { return inner_->Size(); }
  bool Sync() override {
    if (!fs_.fail_sync) return inner_->Sync();
    injected_ = {"flush", path_, EIO};
    return false;
  }
  bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
  bool Close() override { return inner_->Close(); }
  // No descriptor unless asked: the kernel copy must go through
  // FaultyFileSystem::CopyRange.
  int Descriptor() const override { return fs_.show_descriptors ? inner_->Descriptor() : -1; }
  Error LastError() const override { return injected_ ? injected_ : inner_->LastError(); }

 protected:
  std::size_t Allowed(std::size_t want, std::int64_t limit) const {
    if (limit == FaultyFileSystem::kNever) return want;
    if (position_ >= limit) return 0;
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), limit - position_));
  }

  std::unique_ptr<Inner> inner_;
  const FaultyFileSystem& fs_;
  std::string path_;
  std::int64_t position_ = 0;
  Error injected_;
};

using FaultyFile = FaultyFileOf<File, File>;

class FaultyNewFile : public FaultyFileOf<NewFile, NewFile> {
 public:
  using FaultyFileOf::FaultyFileOf;
  PublishStatus Publish(const std::string& target, bool replace) override {
    if (fs_.fail_move || fs_.publish_fault == PublishStatus::Failed) {
      injected_ = {"name", target, EIO};
      return PublishStatus::Failed;
    }
    if (fs_.publish_fault != PublishStatus::Published) return fs_.publish_fault;
    return inner_->Publish(target, replace);
  }
  std::string TemporaryName() const override { return inner_->TemporaryName(); }
};

}  // namespace

std::unique_ptr<File> FaultyFileSystem::Wrap(std::unique_ptr<File> file, const std::string& path) {
  if (!file || !applies_to(path)) return file;
  return std::make_unique<FaultyFile>(std::move(file), *this, path);
}

std::unique_ptr<File> FaultyFileSystem::OpenRead(const std::string& path) {
  Inject({});
  if (fail_open_read && applies_to(path)) return Inject({"open", path, ENOENT}), nullptr;
  return Wrap(target().OpenRead(path), path);
}

std::unique_ptr<File> FaultyFileSystem::CreateReplace(const std::string& path) {
  Inject({});
  if (fail_create && applies_to(path)) return Inject({"create", path, EACCES}), nullptr;
  return Wrap(target().CreateReplace(path), path);
}

std::unique_ptr<File> FaultyFileSystem::CreateExclusive(const std::string& path) {
  Inject({});
  if (fail_create && applies_to(path)) return Inject({"create", path, EACCES}), nullptr;
  return Wrap(target().CreateExclusive(path), path);
}

std::unique_ptr<File> FaultyFileSystem::CreateExclusiveWithMode(const std::string& path, unsigned mode) {
  Inject({});
  if (fail_create && applies_to(path)) return Inject({"create", path, EACCES}), nullptr;
  return Wrap(target().CreateExclusiveWithMode(path, mode), path);
}

std::unique_ptr<File> FaultyFileSystem::CreateTemporary(const std::string& folder, const std::string& prefix,
                                                        std::string* path) {
  Inject({});
  std::string made;
  auto file = target().CreateTemporary(folder, prefix, &made);
  if (path) *path = made;
  if (file && fail_create && applies_to(made)) {
    file.reset();
    target().Remove(made);
    if (path) path->clear();
    return Inject({"create", made, EACCES}), nullptr;
  }
  return Wrap(std::move(file), made);
}

std::unique_ptr<NewFile> FaultyFileSystem::CreateNew(const std::string& folder, const std::string& prefix) {
  // Faults choose a new file by the name it would have as a temporary one.
  const std::string name = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + prefix;
  Inject({});
  if (fail_create && applies_to(name)) return Inject({"create a file in", folder, EACCES}), nullptr;
  auto file = target().CreateNew(folder, prefix);
  if (!file || !applies_to(name)) return file;
  return std::make_unique<FaultyNewFile>(std::move(file), *this, name);
}

bool FaultyFileSystem::SyncFolder(const std::string& folder) {
  Inject({});
  if (!fail_folder_sync) return target().SyncFolder(folder);
  Inject({"flush the folder", folder, EIO});
  return false;
}

bool FaultyFileSystem::Move(const std::string& from, const std::string& to) {
  Inject({});
  if (fail_move && (applies_to(from) || applies_to(to))) return Inject({"rename", from, EIO}), false;
  return target().Move(from, to);
}

bool FaultyFileSystem::MoveNoReplace(const std::string& from, const std::string& to) {
  Inject({});
  if (fail_move && (applies_to(from) || applies_to(to))) return Inject({"rename", from, EIO}), false;
  return target().MoveNoReplace(from, to);
}

bool FaultyFileSystem::Remove(const std::string& path) {
  Inject({});
  if (fail_remove && applies_to(path)) return Inject({"remove", path, EACCES}), false;
  return target().Remove(path);
}

bool FaultyFileSystem::MakeFolder(const std::string& path) {
  Inject({});
  if (fail_create && applies_to(path)) return Inject({"make the folder", path, EACCES}), false;
  return target().MakeFolder(path);
}

bool FaultyFileSystem::RemoveFolder(const std::string& path) {
  Inject({});
  if (fail_remove_folder && applies_to(path)) return Inject({"remove the folder", path, EIO}), false;
  return target().RemoveFolder(path);
}

bool FaultyFileSystem::ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  Inject({});
  if (fail_list_folder && applies_to(path)) {
    entries->clear();
    return Inject({"list the folder", path, EIO}), false;
  }
  return target().ListFolder(path, entries);
}

bool FaultyFileSystem::ReadFile(const std::string& path, std::string* contents) {
  Error e = ReadFileThrough(*this, path, contents);
  Inject(e);
  return !e;
}

bool FaultyFileSystem::CopyFile(const std::string& from, const std::string& to) {
  Error e = CopyFileThrough(*this, from, to);
  Inject(e);
  return !e;
}

std::size_t FaultyFileSystem::CopyRange(File& from, File& to, std::size_t n) {
  if (!allow_kernel_copy) return 0;
  auto* f = dynamic_cast<FaultyMark*>(&from);
  auto* t = dynamic_cast<FaultyMark*>(&to);
  if (f || t) return 0;  // faulty files are copied by their own reads and writes
  return target().CopyRange(from, to, n);
}

}  // namespace trimora::platform

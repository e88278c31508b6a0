#include "fuzz/memory_files.h"

#include <algorithm>

namespace trimora::fuzz {

std::size_t SizeOnlyContent::ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const {
  if (pos >= size_) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size_ - pos));
  std::fill_n(out.begin(), n, std::uint8_t{0});
  return n;
}

void SizeOnlyContent::WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) {
  size_ = std::max(size_, pos + static_cast<std::int64_t>(in.size()));
}

namespace {

template <class Base>
class MemoryFileOf : public Base {
 public:
  MemoryFileOf(std::shared_ptr<Content> content, bool writable) : content_(std::move(content)), writable_(writable) {}

  std::size_t Read(std::span<std::uint8_t> buf) override {
    if (!content_) return 0;
    const std::size_t n = content_->ReadAt(position_, buf);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::size_t Write(std::span<const std::uint8_t> buf) override {
    if (!content_ || !writable_) return 0;
    content_->WriteAt(position_, buf);
    position_ += static_cast<std::int64_t>(buf.size());
    return buf.size();
  }
  bool Seek(std::int64_t position) override {
    if (!content_ || position < 0) return false;
    position_ = position;
    return true;
  }
  std::int64_t Size() override { return content_ ? content_->Size() : -1; }
  bool Sync() override { return content_ != nullptr; }
  bool Truncate(std::int64_t size) override {
    if (!content_ || !writable_ || size < 0) return false;
    content_->Resize(size);
    return true;
  }
  bool Close() override {
    const bool open = content_ != nullptr;
    content_.reset();
    return open;
  }

 protected:
  std::shared_ptr<Content> content_;
  bool writable_;
  std::int64_t position_ = 0;
};
using MemoryFile = MemoryFileOf<platform::File>;

// Has no name until published, like an unnamed file on disk.
class MemoryNewFile : public MemoryFileOf<platform::NewFile> {
 public:
  MemoryNewFile(MemoryFileSystem& fs, std::shared_ptr<Content> content)
      : MemoryFileOf(std::move(content), true), fs_(fs), pending_(content_) {}
  platform::PublishStatus Publish(const std::string& target, bool replace) override {
    if (!pending_) return platform::PublishStatus::Failed;
    const platform::NameKind kind = fs_.KindOf(target);
    if (kind != platform::NameKind::Missing && !replace) return platform::PublishStatus::TargetExists;
    if (kind == platform::NameKind::Folder) return platform::PublishStatus::TargetNotRegular;
    fs_.files[target] = pending_;
    return platform::PublishStatus::Published;
  }
  std::string TemporaryName() const override { return ""; }

 private:
  MemoryFileSystem& fs_;
  std::shared_ptr<Content> pending_;
};

}  // namespace

std::unique_ptr<platform::File> MemoryFileSystem::OpenRead(const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) return nullptr;
  return std::make_unique<MemoryFile>(it->second, false);
}

std::unique_ptr<platform::File> MemoryFileSystem::CreateReplace(const std::string& path) {
  auto content = std::make_shared<SizeOnlyContent>();
  files[path] = content;
  return std::make_unique<MemoryFile>(content, true);
}

std::unique_ptr<platform::File> MemoryFileSystem::CreateExclusive(const std::string& path) {
  if (Exists(path)) return nullptr;
  return CreateReplace(path);
}

std::unique_ptr<platform::File> MemoryFileSystem::CreateTemporary(const std::string& folder,
                                                                  const std::string& prefix, std::string* path) {
  std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string name;
  do {
    name = dir + prefix + std::to_string(next_++) + ".tmp";
  } while (Exists(name));
  if (path) *path = name;
  return CreateReplace(name);
}

std::unique_ptr<platform::NewFile> MemoryFileSystem::CreateNew(const std::string&, const std::string&) {
  return std::make_unique<MemoryNewFile>(*this, std::make_shared<SizeOnlyContent>());
}

bool MemoryFileSystem::Move(const std::string& from, const std::string& to) {
  auto it = files.find(from);
  if (it == files.end()) return false;
  auto content = it->second;
  files.erase(it);
  files[to] = content;
  return true;
}

}  // namespace trimora::fuzz

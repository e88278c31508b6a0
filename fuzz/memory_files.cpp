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

platform::Bytes& SpareStorage() {
  static platform::Bytes spare;
  return spare;
}

}  // namespace

BytesContent::BytesContent() { bytes_.swap(SpareStorage()); }

BytesContent::~BytesContent() {
  if (bytes_.capacity() <= SpareStorage().capacity()) return;
  bytes_.clear();
  bytes_.swap(SpareStorage());
}

std::size_t BytesContent::ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const {
  if (pos >= Size()) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), Size() - pos));
  std::copy_n(bytes_.begin() + pos, n, out.begin());
  return n;
}

void BytesContent::WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) {
  const auto at = static_cast<std::size_t>(pos);
  if (at == bytes_.size()) {  // the usual case: appending, with nothing to zero first
    bytes_.insert(bytes_.end(), in.begin(), in.end());
    return;
  }
  if (at + in.size() > bytes_.size()) bytes_.resize(at + in.size());
  std::copy(in.begin(), in.end(), bytes_.begin() + pos);
}

namespace {

// What every file of this file system holds, whatever its interface, so
// that CopyRange can reach it.
struct MemoryFileState {
  virtual ~MemoryFileState() = default;
  MemoryFileSystem* fs = nullptr;
  std::shared_ptr<Content> content;
  bool writable = false;
  std::int64_t position = 0;

  // How many of n bytes at the position a read may deliver.
  std::size_t Readable(std::size_t n) const {
    const Faults& f = fs->faults;
    std::int64_t stop = f.readLimit;
    if (f.badBegin < f.badEnd) {
      if (position >= f.badBegin && position < f.badEnd) return 0;
      if (position < f.badBegin) stop = std::min(stop, f.badBegin);
    }
    if (position >= stop) return 0;
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), stop - position));
  }
  std::size_t ReadSome(std::span<std::uint8_t> buf) {
    if (!content) return 0;
    const std::size_t n = content->ReadAt(position, writable ? buf : buf.first(Readable(buf.size())));
    position += static_cast<std::int64_t>(n);
    return n;
  }
  std::size_t WriteSome(std::span<const std::uint8_t> buf) {
    if (!content || !writable) return 0;
    const std::int64_t limit = fs->faults.writeLimit;
    std::size_t n = buf.size();
    if (position >= limit) return 0;
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), limit - position));
    content->WriteAt(position, buf.first(n));
    position += static_cast<std::int64_t>(n);
    return n;
  }
};

template <class Base>
class MemoryFileOf : public Base, public MemoryFileState {
 public:
  MemoryFileOf(MemoryFileSystem& fs, std::shared_ptr<Content> c, bool w) {
    this->fs = &fs;
    content = std::move(c);
    writable = w;
  }

  std::size_t Read(std::span<std::uint8_t> buf) override { return ReadSome(buf); }
  std::size_t Write(std::span<const std::uint8_t> buf) override { return WriteSome(buf); }
  bool Seek(std::int64_t to) override {
    if (!content || to < 0) return false;
    position = to;
    return true;
  }
  std::int64_t Size() override { return content ? content->Size() : -1; }
  bool Sync() override { return content != nullptr && !fs->SyncFails(); }
  bool Truncate(std::int64_t size) override {
    if (!content || !writable || size < 0 || fs->faults.failTruncate) return false;
    content->Resize(size);
    return true;
  }
  bool Close() override {
    const bool open = content != nullptr;
    content.reset();
    return open && !(writable && fs->faults.failClose);
  }
};
using MemoryFile = MemoryFileOf<platform::File>;

// Has no name until published, like an unnamed file on disk.
class MemoryNewFile : public MemoryFileOf<platform::NewFile> {
 public:
  MemoryNewFile(MemoryFileSystem& fs, std::shared_ptr<Content> c)
      : MemoryFileOf(fs, std::move(c), true), pending_(content) {}
  platform::PublishStatus Publish(const std::string& target, bool replace) override {
    if (!pending_) return platform::PublishStatus::Failed;
    if (fs->faults.publish != platform::PublishStatus::Published) return fs->faults.publish;
    const platform::NameKind kind = fs->KindOf(target);
    if (kind != platform::NameKind::Missing && !replace) return platform::PublishStatus::TargetExists;
    if (kind == platform::NameKind::Folder) return platform::PublishStatus::TargetNotRegular;
    fs->files[target] = pending_;
    return platform::PublishStatus::Published;
  }
  std::string TemporaryName() const override { return ""; }

 private:
  std::shared_ptr<Content> pending_;
};

}  // namespace

std::shared_ptr<Content> MemoryFileSystem::NewContent() const {
  if (keepWrittenBytes) return std::make_shared<BytesContent>();
  return std::make_shared<SizeOnlyContent>();
}

std::unique_ptr<platform::File> MemoryFileSystem::OpenRead(const std::string& path) {
  auto it = files.find(path);
  if (it == files.end() || faults.failOpenRead) return nullptr;
  return std::make_unique<MemoryFile>(*this, it->second, false);
}

std::unique_ptr<platform::File> MemoryFileSystem::CreateReplace(const std::string& path) {
  if (faults.failCreate) return nullptr;
  auto content = NewContent();
  files[path] = content;
  return std::make_unique<MemoryFile>(*this, content, true);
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
  if (faults.failCreate) return nullptr;
  return std::make_unique<MemoryNewFile>(*this, NewContent());
}

bool MemoryFileSystem::Move(const std::string& from, const std::string& to) {
  auto it = files.find(from);
  if (it == files.end()) return false;
  auto content = it->second;
  files.erase(it);
  files[to] = content;
  return true;
}

std::size_t MemoryFileSystem::CopyRange(platform::File& from, platform::File& to, std::size_t n) {
  auto* in = dynamic_cast<MemoryFileState*>(&from);
  auto* out = dynamic_cast<MemoryFileState*>(&to);
  if (!faults.kernelCopy || !in || !out) return 0;
  platform::Bytes buf(std::min<std::size_t>(n, std::size_t{1} << 16));
  std::size_t done = 0;
  while (done < n) {
    const std::span<std::uint8_t> chunk(buf.data(), std::min(buf.size(), n - done));
    const std::size_t got = in->ReadSome(chunk);
    const std::size_t put = out->WriteSome(chunk.first(got));
    // Both files advance by what was copied, as with the kernel's copy.
    in->position -= static_cast<std::int64_t>(got - put);
    done += put;
    if (put < chunk.size()) break;
  }
  return done;
}

}  // namespace trimora::fuzz

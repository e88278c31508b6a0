#include "platform/fake/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace trimora::platform {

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

Bytes& SpareStorage() {
  static Bytes spare;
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
  std::shared_ptr<MemoryContent> content;
  std::string path;  // its name; for a new file its folder
  bool writable = false;
  std::int64_t position = 0;
  Error last;

  bool Failed(const char* op, int code) {
    last = {op, path, code};
    return false;
  }
  // How many of n bytes at the position a read may deliver.
  std::size_t Readable(std::size_t n) const {
    const MemoryFaults& f = fs->faults;
    std::int64_t stop = f.readLimit;
    if (f.badBegin < f.badEnd) {
      if (position >= f.badBegin && position < f.badEnd) return 0;
      if (position < f.badBegin) stop = std::min(stop, f.badBegin);
    }
    if (position >= stop) return 0;
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), stop - position));
  }
  std::size_t ReadSome(std::span<std::uint8_t> buf) {
    if (!content) return Failed("read", EBADF), 0;
    const std::size_t n = content->ReadAt(position, writable ? buf : buf.first(Readable(buf.size())));
    position += static_cast<std::int64_t>(n);
    return n;
  }
  std::size_t WriteSome(std::span<const std::uint8_t> buf) {
    if (!content || !writable) return Failed("write", EBADF), 0;
    const std::int64_t limit = fs->faults.writeLimit;
    std::size_t n = buf.size();
    if (position < limit) {
      n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), limit - position));
      content->WriteAt(position, buf.first(n));
      position += static_cast<std::int64_t>(n);
    } else {
      n = 0;
    }
    if (n < buf.size()) Failed("write", ENOSPC);
    return n;
  }
};

template <class Base>
class MemoryFileOf : public Base, public MemoryFileState {
 public:
  MemoryFileOf(MemoryFileSystem& fs, std::shared_ptr<MemoryContent> c, std::string name, bool w) {
    this->fs = &fs;
    content = std::move(c);
    path = std::move(name);
    writable = w;
  }

  std::size_t Read(std::span<std::uint8_t> buf) override { return ReadSome(buf); }
  std::size_t Write(std::span<const std::uint8_t> buf) override { return WriteSome(buf); }
  bool Seek(std::int64_t to) override {
    if (!content || to < 0) return Failed("seek", content ? EINVAL : EBADF);
    position = to;
    return true;
  }
  std::int64_t Size() override { return content ? content->Size() : (Failed("measure", EBADF), -1); }
  bool Sync() override {
    if (!content) return Failed("flush", EBADF);
    return !fs->SyncFails() || Failed("flush", EIO);
  }
  bool Truncate(std::int64_t size) override {
    if (!content || !writable || size < 0) return Failed("cut", !content || !writable ? EBADF : EINVAL);
    if (fs->faults.failTruncate) return Failed("cut", EIO);
    content->Resize(size);
    return true;
  }
  bool Close() override {
    const bool open = content != nullptr;
    content.reset();
    if (!open) return false;
    return !(writable && fs->faults.failClose) || Failed("close", EIO);
  }
  Error LastError() const override { return last; }
};
using MemoryFile = MemoryFileOf<File>;

// Has no name until published, like an unnamed file on disk.
class MemoryNewFile : public MemoryFileOf<NewFile> {
 public:
  MemoryNewFile(MemoryFileSystem& fs, std::shared_ptr<MemoryContent> c, std::string folder)
      : MemoryFileOf(fs, std::move(c), std::move(folder), true), pending_(content) {}
  PublishStatus Publish(const std::string& target, bool replace) override {
    if (!content) return PublishStatus::Failed;
    if (fs->faults.publish != PublishStatus::Published) {
      if (fs->faults.publish == PublishStatus::Failed) last = {"name", target, EIO};
      return fs->faults.publish;
    }
    const NameKind kind = fs->KindOf(target);
    if (kind != NameKind::Missing && !replace) return PublishStatus::TargetExists;
    if (kind == NameKind::Folder) return PublishStatus::TargetNotRegular;
    const std::string key = MemoryFileSystem::Key(target);
    if (!fs->IsDirectory(FolderOf(key))) {
      last = {"name", target, ENOENT};
      return PublishStatus::Failed;
    }
    fs->files[key] = pending_;
    return PublishStatus::Published;
  }
  std::string TemporaryName() const override { return ""; }

 private:
  std::shared_ptr<MemoryContent> pending_;
};

}  // namespace

std::string MemoryFileSystem::Key(const std::string& path) {
  std::string key = std::filesystem::path("/" + path).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::string MemoryFileSystem::ParentOf(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : key.substr(0, slash);
}

void MemoryFileSystem::AddFolder(const std::string& path) {
  for (std::string key = Key(path); key != "/"; key = ParentOf(key)) folders.insert(key);
}

void MemoryFileSystem::Put(const std::string& path, std::shared_ptr<MemoryContent> content) {
  const std::string key = Key(path);
  AddFolder(ParentOf(key));
  files[key] = std::move(content);
}

std::shared_ptr<MemoryContent> MemoryFileSystem::NewContent() const {
  if (keepWrittenBytes) return std::make_shared<BytesContent>();
  return std::make_shared<SizeOnlyContent>();
}

std::unique_ptr<File> MemoryFileSystem::OpenRead(const std::string& path) {
  const std::string key = Key(path);
  if (IsFolder(key)) return Failed("open as a file", path, 0), nullptr;
  auto it = files.find(key);
  if (it == files.end()) return Failed("open", path, ENOENT), nullptr;
  if (faults.failOpenRead) return Failed("open", path, EIO), nullptr;
  return std::make_unique<MemoryFile>(*this, it->second, path, false);
}

std::unique_ptr<File> MemoryFileSystem::Create(const std::string& path, bool exclusive) {
  const std::string key = Key(path);
  if (exclusive && KindOf(path) != NameKind::Missing) return Failed("create", path, EEXIST), nullptr;
  if (IsFolder(key)) return Failed("create as a file", path, 0), nullptr;
  if (!IsFolder(ParentOf(key))) return Failed("create", path, ENOENT), nullptr;
  if (faults.failCreate) return Failed("create", path, EACCES), nullptr;
  auto content = NewContent();
  files[key] = content;
  return std::make_unique<MemoryFile>(*this, content, path, true);
}

std::unique_ptr<File> MemoryFileSystem::CreateReplace(const std::string& path) { return Create(path, false); }

std::unique_ptr<File> MemoryFileSystem::CreateExclusive(const std::string& path) { return Create(path, true); }

std::unique_ptr<File> MemoryFileSystem::CreateExclusiveWithMode(const std::string& path, unsigned) {
  return Create(path, true);
}

std::unique_ptr<File> MemoryFileSystem::CreateTemporary(const std::string& folder, const std::string& prefix,
                                                        std::string* path) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (!IsDirectory(dir)) return Failed("create a file in", dir, ENOENT), nullptr;
  std::string name;
  do {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(next_++ & 0xFFFF));
    name = dir + prefix + digits + ".tmp";
  } while (Exists(name));
  if (path) *path = name;
  return CreateExclusive(name);
}

std::unique_ptr<NewFile> MemoryFileSystem::CreateNew(const std::string& folder, const std::string& prefix) {
  (void)prefix;  // an unnamed file needs no temporary name
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (!IsDirectory(dir)) return Failed("create a file in", dir, ENOENT), nullptr;
  if (faults.failCreate) return Failed("create a file in", dir, EACCES), nullptr;
  return std::make_unique<MemoryNewFile>(*this, NewContent(), dir);
}

NameKind MemoryFileSystem::KindOf(const std::string& path) {
  const std::string key = Key(path);
  if (IsFolder(key)) return NameKind::Folder;
  return files.count(key) ? NameKind::RegularFile : NameKind::Missing;
}

bool MemoryFileSystem::InfoOf(const std::string& path, NameInfo* info) {
  *info = {};
  const std::string key = Key(path);
  if (IsFolder(key)) {
    info->kind = NameKind::Folder;
    info->device = 1;
    info->inode = std::hash<std::string>{}(key);
    return true;
  }
  auto it = files.find(key);
  if (it == files.end()) return Failed("look at", path, ENOENT);
  info->kind = NameKind::RegularFile;
  info->size = it->second->Size();
  info->device = 1;
  info->inode = reinterpret_cast<std::uintptr_t>(it->second.get());
  return true;
}

bool MemoryFileSystem::SyncFolder(const std::string& folder) {
  if (!IsDirectory(folder)) return Failed("flush the folder", folder.empty() ? "." : folder, ENOENT);
  return !faults.failSyncFolder || Failed("flush the folder", folder.empty() ? "." : folder, EIO);
}

std::unique_ptr<FolderTurn> MemoryFileSystem::TakeFolderTurn(const std::string& folder) {
  if (!IsDirectory(folder)) return Failed("open the folder", folder.empty() ? "." : folder, ENOENT), nullptr;
  return std::make_unique<FolderTurn>();
}

bool MemoryFileSystem::SameFile(const std::string& a, const std::string& b) {
  if (a == b || Key(a) == Key(b)) return true;
  auto fa = files.find(Key(a)), fb = files.find(Key(b));
  return fa != files.end() && fb != files.end() && fa->second == fb->second;
}

bool MemoryFileSystem::Remove(const std::string& path) {
  const std::string key = Key(path);
  if (IsFolder(key)) return Failed("remove", path, EISDIR);
  return files.erase(key) != 0 || Failed("remove", path, ENOENT);
}

bool MemoryFileSystem::Move(const std::string& from, const std::string& to) {
  const std::string f = Key(from), t = Key(to);
  auto it = files.find(f);
  if (it == files.end()) return Failed("rename", from, IsFolder(f) ? EXDEV : ENOENT);  // folders are not moved
  if (IsFolder(t)) return Failed("rename", from, EISDIR);
  if (!IsFolder(ParentOf(t))) return Failed("rename", from, ENOENT);
  auto content = it->second;
  files.erase(it);
  files[t] = content;
  return true;
}

bool MemoryFileSystem::MoveNoReplace(const std::string& from, const std::string& to) {
  const std::string f = Key(from), t = Key(to);
  if (KindOf(t) != NameKind::Missing) return Failed("rename", from, EEXIST);
  if (!IsFolder(f)) return Move(from, to);
  if (!IsFolder(ParentOf(t))) return Failed("rename", from, ENOENT);
  if (t.starts_with(f + "/")) return Failed("rename", from, EINVAL);
  // A folder with everything below it.
  auto moved = [&](const std::string& name) { return t + name.substr(f.size()); };
  std::map<std::string, std::shared_ptr<MemoryContent>> files2;
  for (auto it = files.begin(); it != files.end();) {
    if (it->first.starts_with(f + "/")) {
      files2[moved(it->first)] = it->second;
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  files.merge(files2);
  std::set<std::string> folders2;
  std::erase_if(folders, [&](const std::string& name) {
    if (name != f && !name.starts_with(f + "/")) return false;
    folders2.insert(moved(name));
    return true;
  });
  folders.merge(folders2);
  return true;
}

bool MemoryFileSystem::MakeFolder(const std::string& path) {
  const std::string key = Key(path);
  if (KindOf(key) != NameKind::Missing) return Failed("make the folder", path, EEXIST);
  if (!IsFolder(ParentOf(key))) return Failed("make the folder", path, ENOENT);
  if (faults.failCreate) return Failed("make the folder", path, EACCES);
  folders.insert(key);
  return true;
}

bool MemoryFileSystem::RemoveFolder(const std::string& path) {
  const std::string key = Key(path);
  if (key == "/") return Failed("remove the folder", path, EBUSY);
  if (!IsFolder(key)) return Failed("remove the folder", path, files.count(key) ? ENOTDIR : ENOENT);
  const std::string below = key + "/";
  std::erase_if(files, [&](const auto& f) { return f.first.starts_with(below); });
  std::erase_if(folders, [&](const std::string& f) { return f == key || f.starts_with(below); });
  return true;
}

bool MemoryFileSystem::ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string key = Key(path);
  if (!IsFolder(key)) return Failed("list the folder", path, files.count(key) ? ENOTDIR : ENOENT);
  const std::string below = key == "/" ? "/" : key + "/";
  auto direct = [&](const std::string& name) {
    return name.size() > below.size() && name.starts_with(below) && name.find('/', below.size()) == std::string::npos;
  };
  for (const auto& [name, content] : files)
    if (direct(name)) entries->push_back({name.substr(below.size()), EntryKind::File, content->Size()});
  for (const std::string& name : folders)
    if (direct(name)) entries->push_back({name.substr(below.size()), EntryKind::Folder, 0});
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool MemoryFileSystem::ReadFile(const std::string& path, std::string* contents) {
  const Error e = ReadFileThrough(*this, path, contents);
  if (e) last_ = e;
  return !e;
}

bool MemoryFileSystem::CopyFile(const std::string& from, const std::string& to) {
  const Error e = CopyFileThrough(*this, from, to);
  if (e) last_ = e;
  return !e;
}

std::uint64_t MemoryFileSystem::FreeBytes(const std::string& path) {
  const std::string key = Key(path);
  return IsFolder(key) || IsFolder(ParentOf(key)) ? std::uint64_t{1} << 40 : 0;
}

std::size_t MemoryFileSystem::CopyRange(File& from, File& to, std::size_t n) {
  auto* in = dynamic_cast<MemoryFileState*>(&from);
  auto* out = dynamic_cast<MemoryFileState*>(&to);
  if (!faults.kernelCopy || !in || !out) return 0;
  Bytes buf(std::min<std::size_t>(n, std::size_t{1} << 16));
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

}  // namespace trimora::platform

// A file system held in memory, for the fuzzer: no disk, no descriptors, the
// same contract as the real one (files.h). Folders are not modelled: a path
// ending in '/' is a folder, and every folder exists. A file's bytes come
// from its Content, which a caller may compute instead of storing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/files.h"

namespace trimora::fuzz {

class Content {
 public:
  virtual ~Content() = default;
  virtual std::int64_t Size() const = 0;
  // Copies the bytes at pos into out, fewer at the end; returns the count.
  virtual std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const = 0;
  virtual void WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) = 0;
  virtual void Resize(std::int64_t size) = 0;
};

// Written files keep only their size (nothing reads them back), so that
// writing a block costs nothing; reads of them deliver zeros.
class SizeOnlyContent : public Content {
 public:
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const override;
  void WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) override;
  void Resize(std::int64_t size) override { size_ = size; }

 private:
  std::int64_t size_ = 0;
};

class MemoryFileSystem : public platform::FileSystem {
 public:
  std::map<std::string, std::shared_ptr<Content>> files;

  std::unique_ptr<platform::File> OpenRead(const std::string& path) override;
  std::unique_ptr<platform::File> CreateReplace(const std::string& path) override;
  std::unique_ptr<platform::File> CreateExclusive(const std::string& path) override;
  std::unique_ptr<platform::File> CreateTemporary(const std::string& folder, const std::string& prefix,
                                                  std::string* path) override;
  std::unique_ptr<platform::NewFile> CreateNew(const std::string& folder, const std::string& prefix) override;
  platform::NameKind KindOf(const std::string& path) override {
    return IsDirectory(path) ? platform::NameKind::Folder
           : Exists(path)    ? platform::NameKind::RegularFile
                             : platform::NameKind::Missing;
  }
  bool SyncFolder(const std::string&) override { return true; }
  bool Exists(const std::string& path) override { return files.count(path) != 0; }
  bool IsDirectory(const std::string& path) override { return !path.empty() && path.back() == '/'; }
  bool SameFile(const std::string& a, const std::string& b) override { return a == b; }
  bool Remove(const std::string& path) override { return files.erase(path) != 0; }
  bool Move(const std::string& from, const std::string& to) override;
  std::uint64_t FreeBytes(const std::string&) override { return std::uint64_t{1} << 40; }
  std::size_t CopyRange(platform::File&, platform::File&, std::size_t) override { return 0; }

 private:
  int next_ = 0;
};

}  // namespace trimora::fuzz

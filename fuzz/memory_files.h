// A file system held in memory, for the fuzzer: no disk, no descriptors, the
// same contract as the real one (files.h). Folders are not modelled: a path
// ending in '/' is a folder, and every folder exists. A file's bytes come
// from its Content, which a caller may compute instead of storing.
//
// It fails where its Faults say, as a disk does: reads that stop short or at
// a bad stretch, writes that stop at a full disk, a flush, a close, a
// naming or a folder flush that fails.
#pragma once

#include <cstdint>
#include <limits>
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

// A file that keeps its bytes, for output that is checked afterwards (the
// fuzzer's files are a few blocks at most). The storage of a file that was
// written is kept for the next one, so that a run maps no new megabytes.
class BytesContent : public Content {
 public:
  BytesContent();
  explicit BytesContent(platform::Bytes bytes) : bytes_(std::move(bytes)) {}
  ~BytesContent() override;
  BytesContent(const BytesContent&) = delete;
  BytesContent& operator=(const BytesContent&) = delete;
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const override;
  void WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) override;
  void Resize(std::int64_t size) override { bytes_.resize(static_cast<std::size_t>(size)); }
  const platform::Bytes& bytes() const { return bytes_; }

 private:
  platform::Bytes bytes_;
};

// Where the file system fails. The default fails nowhere.
struct Faults {
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  // Files opened for reading: nothing is delivered at or past readLimit;
  // reads stop before [badBegin, badEnd) and deliver nothing inside it.
  std::int64_t readLimit = kNever;
  std::int64_t badBegin = 0, badEnd = 0;
  bool failOpenRead = false;
  // Files created for writing: writes stop at writeLimit (the part before
  // it is written and counted), as on a full disk.
  std::int64_t writeLimit = kNever;
  bool failCreate = false;
  bool failTruncate = false;
  bool failClose = false;
  // The failSyncCall-th File::Sync from now fails (0: none does).
  int failSyncCall = 0;
  // What Publish ends with instead of doing its work (Published: it works).
  platform::PublishStatus publish = platform::PublishStatus::Published;
  bool failSyncFolder = false;
  // CopyRange copies, through the faults above, instead of reporting that
  // the kernel cannot copy.
  bool kernelCopy = false;
};

class MemoryFileSystem : public platform::FileSystem {
 public:
  std::map<std::string, std::shared_ptr<Content>> files;
  Faults faults;
  // New files keep their bytes (BytesContent) rather than only their size.
  bool keepWrittenBytes = false;

  // Starts counting Sync calls for faults.failSyncCall again.
  void ResetSyncCount() { syncCalls_ = 0; }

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
  bool SyncFolder(const std::string&) override { return !faults.failSyncFolder; }
  bool Exists(const std::string& path) override { return files.count(path) != 0; }
  bool IsDirectory(const std::string& path) override { return !path.empty() && path.back() == '/'; }
  bool SameFile(const std::string& a, const std::string& b) override { return a == b; }
  bool Remove(const std::string& path) override { return files.erase(path) != 0; }
  bool Move(const std::string& from, const std::string& to) override;
  std::uint64_t FreeBytes(const std::string&) override { return std::uint64_t{1} << 40; }
  // Copies between two files of this file system when faults.kernelCopy,
  // as the kernel would: through the read and write faults, stopping at
  // the first short read or write.
  std::size_t CopyRange(platform::File& from, platform::File& to, std::size_t n) override;

  // Whether this Sync call is the one that fails.
  bool SyncFails() { return ++syncCalls_ == faults.failSyncCall; }

 private:
  std::shared_ptr<Content> NewContent() const;

  int next_ = 0;
  int syncCalls_ = 0;
};

}  // namespace trimora::fuzz

// A file system held in memory, for the fuzzers and for tests that need no
// disk: no descriptors, the same contract as the real one (files.h), which
// the contract suite checks on both. Paths are taken by their text, "." and
// ".." parts and doubled '/' taken out; a relative path lies in the working
// folder, which is "/". Folders exist when made (MakeFolder, or Put and
// AddFolder for a test's fixtures); "/" always does. A file's bytes come from
// its MemoryContent, which a caller may compute instead of storing.
//
// It fails where its MemoryFaults say, as a disk does: reads that stop short
// or at a bad stretch, writes that stop at a full disk, a flush, a close, a
// naming or a folder flush that fails.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace trimora::platform {

class MemoryContent {
 public:
  virtual ~MemoryContent() = default;
  virtual std::int64_t Size() const = 0;
  // Copies the bytes at pos into out, fewer at the end; returns the count.
  virtual std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const = 0;
  virtual void WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) = 0;
  virtual void Resize(std::int64_t size) = 0;
};

// Written files keep only their size (nothing reads them back), so that
// writing a block costs nothing; reads of them deliver zeros.
class SizeOnlyContent : public MemoryContent {
 public:
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const override;
  void WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) override;
  void Resize(std::int64_t size) override { size_ = size; }

 private:
  std::int64_t size_ = 0;
};

// A file that keeps its bytes, for output that is checked afterwards (the
// fuzzers' files are a few blocks at most). The storage of a file that was
// written is kept for the next one, so that a run maps no new megabytes.
class BytesContent : public MemoryContent {
 public:
  BytesContent();
  explicit BytesContent(Bytes bytes) : bytes_(std::move(bytes)) {}
  ~BytesContent() override;
  BytesContent(const BytesContent&) = delete;
  BytesContent& operator=(const BytesContent&) = delete;
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) const override;
  void WriteAt(std::int64_t pos, std::span<const std::uint8_t> in) override;
  void Resize(std::int64_t size) override { bytes_.resize(static_cast<std::size_t>(size)); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Where the file system fails. The default fails nowhere.
struct MemoryFaults {
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  // Files opened for reading: nothing is delivered at or past readLimit;
  // reads stop before [badBegin, badEnd) and deliver nothing inside it.
  std::int64_t readLimit = kNever;
  std::int64_t badBegin = 0, badEnd = 0;
  bool failOpenRead = false;
  // Files created for writing: writes stop at writeLimit (the part before
  // it is written and counted), as on a full disk.
  std::int64_t writeLimit = kNever;
  bool failCreate = false;  // files and folders
  bool failTruncate = false;
  bool failClose = false;
  // The failSyncCall-th File::Sync from now fails (0: none does).
  int failSyncCall = 0;
  // What Publish ends with instead of doing its work (Published: it works).
  PublishStatus publish = PublishStatus::Published;
  bool failSyncFolder = false;
  // CopyRange copies, through the faults above, instead of reporting that
  // the kernel cannot copy.
  bool kernelCopy = false;
};

class MemoryFileSystem : public FileSystem {
 public:
  // The files, by their path as Key gives it.
  std::map<std::string, std::shared_ptr<MemoryContent>> files;
  // The folders besides "/", by their path as Key gives it.
  std::set<std::string> folders;
  MemoryFaults faults;
  // New files keep their bytes (BytesContent); false: only their size
  // (SizeOnlyContent), for a fuzzer that never reads them back.
  bool keepWrittenBytes = true;

  // The path as this file system keeps it: from "/", without "." and ".."
  // parts, doubled '/' or a final '/'.
  static std::string Key(const std::string& path);
  // Puts content under path, making the folders on its way.
  void Put(const std::string& path, std::shared_ptr<MemoryContent> content);
  // Makes the folder path and the folders on its way.
  void AddFolder(const std::string& path);

  // Starts counting Sync calls for faults.failSyncCall again.
  void ResetSyncCount() { syncCalls_ = 0; }
  // Whether this Sync call is the one that fails.
  bool SyncFails() { return ++syncCalls_ == faults.failSyncCall; }

  std::unique_ptr<File> OpenRead(const std::string& path) override;
  std::unique_ptr<File> CreateReplace(const std::string& path) override;
  std::unique_ptr<File> CreateExclusive(const std::string& path) override;
  std::unique_ptr<File> CreateExclusiveWithMode(const std::string& path, unsigned mode) override;
  std::unique_ptr<File> CreateTemporary(const std::string& folder, const std::string& prefix,
                                        std::string* path) override;
  std::unique_ptr<NewFile> CreateNew(const std::string& folder, const std::string& prefix) override;
  // No writer of these files is ever killed: nothing is left to remove.
  void RemoveLeftovers(const std::string&, const std::string&) override {}
  // One program: a turn that holds nothing, for a folder that exists.
  std::unique_ptr<FolderTurn> TakeFolderTurn(const std::string& folder) override;
  NameKind KindOf(const std::string& path) override;
  bool InfoOf(const std::string& path, NameInfo* info) override;
  std::string AbsolutePath(const std::string& path) override { return Key(path); }
  bool SyncFolder(const std::string& folder) override;
  bool Exists(const std::string& path) override { return KindOf(path) != NameKind::Missing; }
  bool IsDirectory(const std::string& path) override { return IsFolder(Key(path)); }
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Remove(const std::string& path) override;
  bool Move(const std::string& from, const std::string& to) override;
  bool MoveNoReplace(const std::string& from, const std::string& to) override;
  bool MakeFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  // Plenty where the folder of path exists, 0 where it does not.
  std::uint64_t FreeBytes(const std::string& path) override;
  // Copies between two files of this file system when faults.kernelCopy,
  // as the kernel would: through the read and write faults, stopping at
  // the first short read or write.
  std::size_t CopyRange(File& from, File& to, std::size_t n) override;
  Error LastError() const override { return last_; }

  // For the files of this file system: keeps their failures' words alike.
  bool Failed(const char* op, const std::string& path, int code) {
    last_ = {op, path, code};
    return false;
  }

 private:
  bool IsFolder(const std::string& key) const { return key == "/" || folders.count(key) != 0; }
  // The folder that holds key ("/" for "/" itself).
  static std::string ParentOf(const std::string& key);
  std::shared_ptr<MemoryContent> NewContent() const;
  std::unique_ptr<File> Create(const std::string& path, bool exclusive);

  int next_ = 0;
  int syncCalls_ = 0;
  Error last_;
};

}  // namespace trimora::platform

// A file system that fails on request, for fault tests: it forwards to a real
// one and breaks reads, writes, creates, moves and folder calls where a test
// says so; its ReadFile and CopyFile are made of its own opens, reads and
// writes, so that those faults reach them too. A failure it makes has its
// LastError as the system would give it: a write stopped by write_limit
// ENOSPC, a refused open ENOENT, a refused create or removal EACCES, any
// other EIO.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "platform/files.h"

namespace trimora::platform {

class FaultyFileSystem : public FileSystemWrapper {
 public:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  explicit FaultyFileSystem(FileSystem& target) : FileSystemWrapper(target) {}

  // Which files the faults below apply to (all by default).
  std::function<bool(const std::string& path)> applies_to = [](const std::string&) { return true; };
  // Reads deliver nothing at or past this byte position: a file cut short.
  std::int64_t read_limit = kNever;
  // Writes stop at this byte position, as on a full disk.
  std::int64_t write_limit = kNever;
  bool fail_open_read = false;
  bool fail_create = false;  // files and folders
  bool fail_move = false;  // also makes Publish fail
  bool fail_sync = false;
  bool fail_folder_sync = false;
  bool fail_remove = false;  // files
  bool fail_remove_folder = false;
  bool fail_list_folder = false;
  // Publish of a new file ends with this instead of doing its work
  // (Published: no fault).
  PublishStatus publish_fault = PublishStatus::Published;
  // When false, CopyRange reports that the kernel cannot copy, so that the
  // callers' own read and write path is taken.
  bool allow_kernel_copy = false;
  // Files it breaks show their descriptor (otherwise -1), for a caller that
  // hands it to another program (the burn's xorriso): that program's writes
  // meet no fault, the file's own calls still do.
  bool show_descriptors = false;

  std::unique_ptr<File> OpenRead(const std::string& path) override;
  std::unique_ptr<File> CreateReplace(const std::string& path) override;
  std::unique_ptr<File> CreateExclusive(const std::string& path) override;
  std::unique_ptr<File> CreateExclusiveWithMode(const std::string& path, unsigned mode) override;
  std::unique_ptr<File> CreateTemporary(const std::string& folder, const std::string& prefix,
                                        std::string* path) override;
  std::unique_ptr<NewFile> CreateNew(const std::string& folder, const std::string& prefix) override;
  bool SyncFolder(const std::string& folder) override;
  bool Move(const std::string& from, const std::string& to) override;
  bool MoveNoReplace(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool MakeFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  std::size_t CopyRange(File& from, File& to, std::size_t n) override;
  Error LastError() const override { return injected_ ? injected_ : target().LastError(); }

 private:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> file, const std::string& path);
  // Keeps the failure made on request; an empty one clears it (the call went on).
  void Inject(Error e) { injected_ = std::move(e); }

  Error injected_;
};

}  // namespace trimora::platform

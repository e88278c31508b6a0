// The file system of this machine, through POSIX calls.
#pragma once

#include "platform/files.h"

namespace trimora::platform {

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::string& path) override;
  std::unique_ptr<File> CreateReplace(const std::string& path) override;
  std::unique_ptr<File> CreateExclusive(const std::string& path) override;
  std::unique_ptr<File> CreateExclusiveWithMode(const std::string& path, unsigned mode) override;
  std::unique_ptr<File> CreateTemporary(const std::string& folder, const std::string& prefix,
                                        std::string* path) override;
  std::unique_ptr<NewFile> CreateNew(const std::string& folder, const std::string& prefix) override;
  void RemoveLeftovers(const std::string& folder, const std::string& prefix) override;
  std::unique_ptr<FolderTurn> TakeFolderTurn(const std::string& folder) override;
  NameKind KindOf(const std::string& path) override;
  bool InfoOf(const std::string& path, NameInfo* info) override;
  std::string AbsolutePath(const std::string& path) override;
  bool SyncFolder(const std::string& folder) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Remove(const std::string& path) override;
  bool Move(const std::string& from, const std::string& to) override;
  bool MoveNoReplace(const std::string& from, const std::string& to) override;
  bool MakeFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override;
  bool ReadFile(const std::string& path, std::string* contents) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  std::uint64_t FreeBytes(const std::string& path) override;
  std::size_t CopyRange(File& from, File& to, std::size_t n) override;
  Error LastError() const override { return last_; }

 private:
  // Keeps what the system answered (errno) to op on path; returns false.
  bool Failed(const char* op, const std::string& path, int code);

  Error last_;
};

// Makes a write beyond the file-size limit fail with an error (EFBIG) instead
// of killing the process with SIGXFSZ. The programs call it at start.
void IgnoreFileSizeSignal();

}  // namespace trimora::platform

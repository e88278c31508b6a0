// The file-system half of the platform seam: open files, folders, and the
// operations on paths and volumes that the capture readers, the builder, the
// extraction engines, the records and the disc need. Nothing here throws;
// every call reports failure in its result, and LastError says what the
// system answered to the last call that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace trimora::platform {

using Bytes = std::vector<std::uint8_t>;

// An open file with one current position. Closed when destroyed.
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to buf.size() bytes at the current position and advances it.
  // Returns the count read: less than asked at the end of the file, 0 on error.
  virtual std::size_t Read(std::span<std::uint8_t> buf) = 0;
  // Writes buf at the current position and advances it. Returns the count
  // written; less than buf.size() means the write failed (full disk, file
  // size limit, I/O error) and the file is short.
  virtual std::size_t Write(std::span<const std::uint8_t> buf) = 0;
  // Sets the position, from the start of the file. A position beyond the end
  // is accepted (reads there deliver nothing). False on error.
  virtual bool Seek(std::int64_t position) = 0;
  // Size of the file in bytes, -1 when it cannot be obtained.
  virtual std::int64_t Size() = 0;
  // Flushes written data to the device. False on error.
  virtual bool Sync() = 0;
  // Cuts the file to size bytes (or extends it with zeros). False on error.
  virtual bool Truncate(std::int64_t size) = 0;
  // Starts writing [offset, offset + length) to the device without waiting,
  // so that a later Sync has less left to do. A hint: errors show at Sync.
  virtual void StartWriteback(std::int64_t offset, std::int64_t length) {
    (void)offset;
    (void)length;
  }
  // Asks the system to start reading [offset, offset + length) into memory
  // without waiting, so that reads there soon after find it ready; many of
  // these let the device work on several reads at once. A hint: nothing is
  // reported.
  virtual void ReadAhead(std::int64_t offset, std::int64_t length) {
    (void)offset;
    (void)length;
  }
  // Whether ReadAt works on this file.
  virtual bool ReadsAt() const { return false; }
  // Reads up to buf.size() bytes at offset, leaving the current position
  // where it is; another thread may call it while this file is written at
  // other offsets, never while it is being closed. Returns the count read:
  // less than asked at the end of the file or on an error (not kept for
  // LastError); 0 where ReadsAt is false.
  virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) {
    (void)offset;
    (void)buf;
    return 0;
  }
  // Closes the file now; false when the system reports an error (a delayed
  // write failure). Further calls fail.
  virtual bool Close() = 0;
  // The operating system's descriptor, or -1 for files that have none.
  virtual int Descriptor() const { return -1; }
  // The failure of the last call on this file that failed (none yet: no
  // error). A short read at the end of the file is no failure.
  virtual Error LastError() const { return {}; }
};

// What is under a name, looked at without following a symbolic link.
enum class NameKind {
  Missing,  // nothing is under it (a folder on the way may be missing too)
  RegularFile,
  Folder,
  Other,         // a symbolic link, device, FIFO or socket
  TooLong,       // the name, or a part of it, is longer than the system allows: nothing can be under it
  NotPermitted,  // a folder on the way may not be searched: what is under it cannot be known
};

// What a name leads to, links followed (FileSystem::InfoOf).
struct NameInfo {
  NameKind kind = NameKind::Missing;  // RegularFile, Folder, or Other (a device, FIFO or socket)
  std::int64_t size = 0;              // bytes of a regular file
  std::uint64_t device = 0;           // with inode, the file's identity: two names of one file have both equal
  std::uint64_t inode = 0;
  std::int64_t modified = 0;  // the last change of its contents, in seconds since 1970-01-01 00:00:00 UTC
};

enum class EntryKind { File, Folder, Other };  // Other: links, devices, pipes, sockets

// One entry of a folder listing (FileSystem::ListFolder).
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::File;
  std::int64_t size = 0;  // bytes of a file; 0 for anything else
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// What is wrong with a name of kind TooLong or NotPermitted, to follow the
// name in a message ("is too long for its file system"); "" for the other
// kinds.
std::string NameProblem(NameKind kind);

// How Publish ended.
enum class PublishStatus {
  Published,         // the file has its name
  TargetExists,      // replace was false and something has the name already
  TargetNotRegular,  // something other than a regular file has the name
  Failed,            // the system refused; nothing under the name changed
};

// A new file being written in a folder, which nobody can open or swap by
// name until Publish gives it its name: it has none (an unnamed file), or,
// on file systems without unnamed files (FAT, exFAT, some network file
// systems), an exclusively created temporary name that is removed on every
// catchable signal. Destroyed unpublished, it leaves nothing behind. While
// its writer lives, the file holds a lock that marks it as being written;
// a name that a killed writer left (the temporary name, or the name a file
// has for a moment while it is published) is removed by the next CreateNew
// of the same prefix in that folder.
class NewFile : public File {
 public:
  // Gives the file, whose data the caller has flushed with Sync, the name
  // target in the same folder in one step (FileSystem::SyncFolder then
  // makes the name survive a crash). With replace false the step fails with
  // TargetExists when anything has the name, however late it appeared; with
  // replace true an existing regular file is replaced in one rename and
  // stays whole until then. A symbolic link under the name is never
  // followed. The file stays open; after a failure it may be destroyed.
  virtual PublishStatus Publish(const std::string& target, bool replace) = 0;
  // The temporary name the file has until it is published; "" for an
  // unnamed file.
  virtual std::string TemporaryName() const = 0;
};

// A turn at naming files in one folder (FileSystem::TakeFolderTurn), held
// until it is destroyed or its holder dies.
class FolderTurn {
 public:
  virtual ~FolderTurn() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading, shared with other writers.
  // nullptr when it does not exist, is not a regular file or cannot be read.
  virtual std::unique_ptr<File> OpenRead(const std::string& path) = 0;
  // Creates a file for writing (and reading back), or opens an existing
  // regular file cut to nothing. nullptr on failure, and for a name that is a symbolic link, a
  // folder, a device, a FIFO or a socket (never opened, never followed).
  virtual std::unique_ptr<File> CreateReplace(const std::string& path) = 0;
  // Creates a new file for writing; fails (nullptr) when the name exists.
  virtual std::unique_ptr<File> CreateExclusive(const std::string& path) = 0;
  // Creates a new file for writing with exactly the permissions mode (0600
  // for a secret: nobody else may read it at any moment); fails (nullptr)
  // when the name exists, also as a symbolic link, which is never followed.
  virtual std::unique_ptr<File> CreateExclusiveWithMode(const std::string& path, unsigned mode) = 0;
  // Creates a new, uniquely named empty file in folder whose name starts with
  // prefix, opened for writing; its full path goes to *path. nullptr on failure.
  virtual std::unique_ptr<File> CreateTemporary(const std::string& folder, const std::string& prefix,
                                                std::string* path) = 0;
  // A new file in folder (see NewFile), open for reading too, so that what
  // was written can be read back; a temporary name, where one is needed,
  // starts with prefix. nullptr when it cannot be created.
  virtual std::unique_ptr<NewFile> CreateNew(const std::string& folder, const std::string& prefix) = 0;
  // Removes what killed writers left in folder: the regular files of this
  // user named as a working file of prefix is named here (CreateNew,
  // CreateTemporary) whose writing lock nobody holds. A working file whose
  // writer lives, a link, and any other name stay. CreateNew does this
  // itself; a caller that writes in place calls it before it writes.
  virtual void RemoveLeftovers(const std::string& folder, const std::string& prefix) = 0;
  // Waits until no other program has the turn of folder, then takes it: an
  // exclusive lock on the folder itself (an open descriptor of it), so that
  // programs that name several files in one folder do it one after the
  // other. No file is made for it. nullptr when the folder cannot be opened
  // (LastError says why); on a file system without such locks the turn
  // holds nothing and nobody waits.
  virtual std::unique_ptr<FolderTurn> TakeFolderTurn(const std::string& folder) = 0;
  // What is under the name, without following a symbolic link.
  virtual NameKind KindOf(const std::string& path) = 0;
  // What the name leads to, links followed, into *info. False when nothing
  // can be found there (LastError: ENOENT when nothing has the name).
  virtual bool InfoOf(const std::string& path, NameInfo* info) = 0;
  // path from the root of the file system: a relative path joined to the
  // working folder, "." and ".." parts and doubled '/' taken out by their
  // text (links are not resolved). "" when the working folder is unknown.
  virtual std::string AbsolutePath(const std::string& path) = 0;
  // Flushes a folder's entries (names made, renamed or removed) to disk.
  // "" is the working folder. False on error.
  virtual bool SyncFolder(const std::string& folder) = 0;
  // True when something (file, folder, link) exists under the name.
  virtual bool Exists(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // True when both names lead to the same existing file (also through links
  // or another spelling of the path), or are the same text.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Deletes a file. False when it could not be deleted (or did not exist).
  virtual bool Remove(const std::string& path) = 0;
  // Moves a file to a new name, replacing a file of that name. Within one
  // volume this is a rename. False on failure; the source then stays.
  virtual bool Move(const std::string& from, const std::string& to) = 0;
  // Gives the file or folder from the name to on the same volume, in one
  // step that fails (LastError: EEXIST) when anything has the name, however
  // late it appeared, an empty folder too. Where the file system cannot
  // refuse in the same step, the name is looked at just before. False on
  // failure; from then stays as it was.
  virtual bool MoveNoReplace(const std::string& from, const std::string& to) = 0;
  // Creates the folder path; its parent must exist. False when the name
  // exists already (as anything) or the folder cannot be made.
  virtual bool MakeFolder(const std::string& path) = 0;
  // Removes the folder path with everything in it, read-only entries too.
  // Symbolic links inside are removed, never followed, and path itself must
  // be a folder, not a link to one. Nothing on another file system is
  // entered or removed: a mount point inside, and what it holds, stay. False
  // when path is no folder or an entry could not be removed; what could be
  // removed is gone then.
  virtual bool RemoveFolder(const std::string& path) = 0;
  // The entries of the folder path (without "." and ".."), sorted by name
  // byte by byte; links are listed as Other, not followed. False when path
  // is no folder or cannot be read; *entries is then empty.
  virtual bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) = 0;
  // The whole of the regular file path into *contents (replacing what it
  // held). False when path names no regular file or it cannot be read to
  // its end; *contents is then empty.
  virtual bool ReadFile(const std::string& path, std::string* contents) = 0;
  // Copies the regular file from to the new file to, which is created
  // exclusively (false when the name exists: nothing is overwritten) and
  // flushed to the device before the call returns. False on any failure;
  // a partial copy is removed then.
  virtual bool CopyFile(const std::string& from, const std::string& to) = 0;
  // Free bytes of the volume that holds path (all of them, not only those
  // left to this user); 0 when unknown.
  virtual std::uint64_t FreeBytes(const std::string& path) = 0;
  // Copies up to n bytes from the current position of from to the current
  // position of to inside the kernel, advancing both. Returns the count
  // copied; stops short at the end of from or on the first error. Returns 0
  // when the system cannot copy these files this way: the caller then reads
  // and writes itself.
  virtual std::size_t CopyRange(File& from, File& to, std::size_t n) = 0;
  // The failure of the last call on a path that failed (none yet: no
  // error). Failures of open files are the files' own (File::LastError).
  virtual Error LastError() const { return {}; }
};

// Forwards every call to another file system, so that a test double needs to
// override only the calls it changes.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  std::unique_ptr<File> OpenRead(const std::string& path) override { return target_.OpenRead(path); }
  std::unique_ptr<File> CreateReplace(const std::string& path) override { return target_.CreateReplace(path); }
  std::unique_ptr<File> CreateExclusive(const std::string& path) override {
    return target_.CreateExclusive(path);
  }
  std::unique_ptr<File> CreateExclusiveWithMode(const std::string& path, unsigned mode) override {
    return target_.CreateExclusiveWithMode(path, mode);
  }
  std::unique_ptr<File> CreateTemporary(const std::string& folder, const std::string& prefix,
                                        std::string* path) override {
    return target_.CreateTemporary(folder, prefix, path);
  }
  std::unique_ptr<NewFile> CreateNew(const std::string& folder, const std::string& prefix) override {
    return target_.CreateNew(folder, prefix);
  }
  void RemoveLeftovers(const std::string& folder, const std::string& prefix) override {
    target_.RemoveLeftovers(folder, prefix);
  }
  std::unique_ptr<FolderTurn> TakeFolderTurn(const std::string& folder) override {
    return target_.TakeFolderTurn(folder);
  }
  NameKind KindOf(const std::string& path) override { return target_.KindOf(path); }
  bool InfoOf(const std::string& path, NameInfo* info) override { return target_.InfoOf(path, info); }
  std::string AbsolutePath(const std::string& path) override { return target_.AbsolutePath(path); }
  bool SyncFolder(const std::string& folder) override { return target_.SyncFolder(folder); }
  bool Exists(const std::string& path) override { return target_.Exists(path); }
  bool IsDirectory(const std::string& path) override { return target_.IsDirectory(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return target_.SameFile(a, b); }
  bool Remove(const std::string& path) override { return target_.Remove(path); }
  bool Move(const std::string& from, const std::string& to) override { return target_.Move(from, to); }
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    return target_.MoveNoReplace(from, to);
  }
  bool MakeFolder(const std::string& path) override { return target_.MakeFolder(path); }
  bool RemoveFolder(const std::string& path) override { return target_.RemoveFolder(path); }
  bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override {
    return target_.ListFolder(path, entries);
  }
  bool ReadFile(const std::string& path, std::string* contents) override { return target_.ReadFile(path, contents); }
  bool CopyFile(const std::string& from, const std::string& to) override { return target_.CopyFile(from, to); }
  std::uint64_t FreeBytes(const std::string& path) override { return target_.FreeBytes(path); }
  std::size_t CopyRange(File& from, File& to, std::size_t n) override { return target_.CopyRange(from, to, n); }
  Error LastError() const override { return target_.LastError(); }

 protected:
  FileSystem& target() { return target_; }
  const FileSystem& target() const { return target_; }

 private:
  FileSystem& target_;
};

// ReadFile and CopyFile made of the other calls of fs (OpenRead,
// CreateExclusive, CopyRange, reads and writes) with the contracts above,
// for a file system whose own calls are all they need, and for a double
// whose faults must reach them too. Return the failure; none on success.
Error ReadFileThrough(FileSystem& fs, const std::string& path, std::string* contents);
Error CopyFileThrough(FileSystem& fs, const std::string& from, const std::string& to);

// The folder part of a path including its final '/', "" when it has none.
std::string FolderOf(const std::string& path);
// The part of a path after its last '/', the whole text when it has none.
std::string LastPathPart(const std::string& path);

}  // namespace trimora::platform

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/name_state.h"
#include "tests/common/scratch_volume.h"
#include "tests/common/temp_dir.h"

namespace trimora::platform {
namespace {

using testing::TempDir;

// The contract every file system keeps, run against the real one and against
// the fault injector with no fault set.
class FileSystemContract : public ::testing::TestWithParam<bool> {
 protected:
  FileSystem& fs() { return GetParam() ? static_cast<FileSystem&>(faulty_) : posix_; }
  PosixFileSystem posix_;
  FaultyFileSystem faulty_{posix_};
  TempDir dir_;
};

TEST_P(FileSystemContract, WriteReadSeekSizeRoundTrip) {
  auto f = fs().CreateReplace(dir_.File("a.60D"));
  ASSERT_TRUE(f);
  Bytes data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(f->Write(data), data.size());
  EXPECT_TRUE(f->Sync());
  EXPECT_TRUE(f->Close());

  auto r = fs().OpenRead(dir_.File("a.60D"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Size(), 5000);
  ASSERT_TRUE(r->Seek(4990));
  Bytes tail(20);
  EXPECT_EQ(r->Read(tail), 10u);  // short at the end of the file
  EXPECT_EQ(tail[0], data[4990]);
  EXPECT_TRUE(r->Seek(1LL << 33));  // beyond the end is accepted
  EXPECT_EQ(r->Read(tail), 0u);
}

TEST_P(FileSystemContract, OpenReadRefusesWhatIsNotARegularFile) {
  EXPECT_FALSE(fs().OpenRead(dir_.File("missing")));
  EXPECT_FALSE(fs().OpenRead(dir_.path()));
  EXPECT_TRUE(fs().IsDirectory(dir_.path()));
}

TEST_P(FileSystemContract, ExclusiveCreateNeverClobbers) {
  testing::WriteAll(dir_.File("t"), {1, 2, 3});
  EXPECT_FALSE(fs().CreateExclusive(dir_.File("t")));
  EXPECT_EQ(testing::ReadAll(dir_.File("t")).size(), 3u);
  EXPECT_TRUE(fs().CreateExclusive(dir_.File("u")));
}

TEST_P(FileSystemContract, TemporaryFilesAreUniqueAndMovable) {
  std::string a, b;
  auto fa = fs().CreateTemporary(dir_.path(), "WAV", &a);
  auto fb = fs().CreateTemporary(dir_.path(), "WAV", &b);
  ASSERT_TRUE(fa && fb);
  EXPECT_NE(a, b);
  EXPECT_EQ(LastPathPart(a).rfind("WAV", 0), 0u);
  EXPECT_EQ(FolderOf(a), dir_.path() + "/");
  fa->Close();
  EXPECT_TRUE(fs().Move(a, dir_.File("final.60D")));
  EXPECT_FALSE(fs().Exists(a));
  EXPECT_TRUE(fs().Exists(dir_.File("final.60D")));
  EXPECT_TRUE(fs().Remove(b));
  EXPECT_FALSE(fs().Remove(b));
}

TEST_P(FileSystemContract, FreeBytesOfANewFileIsItsFolder) {
  EXPECT_GT(fs().FreeBytes(dir_.File("not-yet.60D")), 0u);
  EXPECT_EQ(fs().FreeBytes("/no/such/folder/x.60D"), 0u);
}

// A refused call leaves what the system answered: the operation, the path
// and errno; a call that went well changes nothing of it.
TEST_P(FileSystemContract, AFailureKeepsTheOperationThePathAndTheSystemsCode) {
  EXPECT_FALSE(fs().LastError());
  EXPECT_FALSE(fs().OpenRead(dir_.File("missing")));
  const Error missing{"open", dir_.File("missing"), ENOENT};
  EXPECT_EQ(fs().LastError(), missing);
  EXPECT_EQ(missing.Reason(), "open '" + dir_.File("missing") + "': No such file or directory");
  EXPECT_TRUE(fs().CreateExclusive(dir_.File("t")));
  EXPECT_EQ(fs().LastError(), missing);
  EXPECT_FALSE(fs().CreateExclusive(dir_.File("t")));
  EXPECT_EQ(fs().LastError(), (Error{"create", dir_.File("t"), EEXIST}));
  EXPECT_FALSE(fs().OpenRead(dir_.path()));
  EXPECT_EQ(fs().LastError(), (Error{"open as a file", dir_.path(), 0}));
  EXPECT_EQ(fs().LastError().Reason(), "open as a file '" + dir_.path() + "' failed");
  EXPECT_FALSE(fs().Remove(dir_.File("missing")));
  EXPECT_EQ(fs().LastError(), (Error{"remove", dir_.File("missing"), ENOENT}));
}

INSTANTIATE_TEST_SUITE_P(RealAndFaulty, FileSystemContract, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Faulty" : "Posix"; });

TEST(FaultyFileSystem, CutsReadsAndWritesAtTheLimits) {
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  TempDir dir;
  faulty.write_limit = 1000;
  auto w = faulty.CreateReplace(dir.File("x"));
  Bytes block(600, 0xAB);
  EXPECT_EQ(w->Write(block), 600u);
  EXPECT_FALSE(w->LastError());
  EXPECT_EQ(w->Write(block), 400u);  // the disk is full at 1000
  EXPECT_EQ(w->LastError(), (Error{"write", dir.File("x"), ENOSPC}));
  EXPECT_EQ(w->Write(block), 0u);
  w->Close();

  faulty.read_limit = 700;
  auto r = faulty.OpenRead(dir.File("x"));
  Bytes got(1000);
  EXPECT_EQ(r->Read(got), 700u);
  faulty.fail_move = true;
  EXPECT_FALSE(faulty.Move(dir.File("x"), dir.File("y")));
  EXPECT_EQ(faulty.LastError(), (Error{"rename", dir.File("x"), EIO}));
  faulty.fail_create = true;
  EXPECT_FALSE(faulty.CreateExclusive(dir.File("z")));
  EXPECT_EQ(faulty.LastError(), (Error{"create", dir.File("z"), EACCES}));
}

TEST(PosixFileSystem, WritePastFileSizeLimitIsAnErrorNotASignal) {
  IgnoreFileSizeSignal();
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TempDir dir;
  PosixFileSystem fs;
  auto f = fs.CreateReplace(dir.File("big"));
  Bytes data(10000, 1);
  std::size_t wrote = f->Write(data);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(wrote, 4096u);
  EXPECT_EQ(f->LastError(), (Error{"write", dir.File("big"), EFBIG}));
}

TEST(PosixFileSystem, KernelCopyCopiesFromCurrentPositions) {
  TempDir dir;
  PosixFileSystem fs;
  Bytes data(10000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  testing::WriteAll(dir.File("src"), data);
  auto in = fs.OpenRead(dir.File("src"));
  auto out = fs.CreateReplace(dir.File("dst"));
  in->Seek(1000);
  std::size_t n = fs.CopyRange(*in, *out, 20000);
  out->Close();
  if (n == 0) GTEST_SKIP() << "no kernel copy on this file system";
  EXPECT_EQ(n, 9000u);
  EXPECT_EQ(testing::ReadAll(dir.File("dst")), Bytes(data.begin() + 1000, data.end()));
}

// New files, on each kind of volume: the machine's temporary folder, a
// tmpfs, and exFAT (which has no unnamed files and no hard links, so the
// fallback with a temporary name is taken there).

using testing::ScratchVolume;
using testing::DescribeName;
using testing::VolumeKind;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs fn in a child process, as the unprivileged user 65534 where the test
// runs as root; returns the child's exit status (-1 when it did not exit).
int AsAnotherProcess(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NewFileContract : public ::testing::TestWithParam<VolumeKind> {
 protected:
  void SetUp() override {
    if (!volume_.ok()) GTEST_SKIP() << volume_.why();
  }
  std::string F(const std::string& name) const { return volume_.File(name); }
  // A new file in the volume holding text, flushed.
  std::unique_ptr<NewFile> Written(const std::string& text) {
    auto f = fs_.CreateNew(volume_.path(), "WAV");
    EXPECT_TRUE(f);
    if (!f) return f;
    EXPECT_EQ(f->Write(Text(text)), text.size());
    EXPECT_TRUE(f->Sync());
    return f;
  }
  std::vector<std::string> EntriesWith(std::vector<std::string> names) const {
    std::sort(names.begin(), names.end());
    return names;
  }

  PosixFileSystem fs_;
  ScratchVolume volume_{GetParam(), 16};
};

TEST_P(NewFileContract, IsInvisibleInTheFolderUntilPublished) {
  testing::WriteAll(F("other"), Text("x"));
  const std::vector<std::string> before = volume_.Entries();
  auto f = fs_.CreateNew(volume_.path(), "WAV");
  ASSERT_TRUE(f);
  const std::string temporary = f->TemporaryName();
  if (GetParam() == VolumeKind::ExFat) {
    // No unnamed files here: an exclusively created "WAV..." name in the folder.
    EXPECT_EQ(FolderOf(temporary), volume_.path() + "/");
    EXPECT_EQ(LastPathPart(temporary).rfind("WAV", 0), 0u) << temporary;
    EXPECT_EQ(fs_.KindOf(temporary), NameKind::RegularFile);
  } else {
    EXPECT_EQ(temporary, "");
  }
  EXPECT_EQ(f->Write(Text("the excerpt")), 11u);
  EXPECT_TRUE(f->Sync());
  std::vector<std::string> during = volume_.Entries();
  std::erase(during, LastPathPart(temporary));
  EXPECT_EQ(during, before);
  EXPECT_EQ(fs_.KindOf(F("o.60D")), NameKind::Missing);

  EXPECT_EQ(f->Publish(F("o.60D"), false), PublishStatus::Published);
  EXPECT_EQ(f->TemporaryName(), "");
  f.reset();
  EXPECT_EQ(volume_.Entries(), EntriesWith({"o.60D", "other"}));
  EXPECT_EQ(testing::ReadAll(F("o.60D")), Text("the excerpt"));
}

TEST_P(NewFileContract, WithoutReplaceANameThatAppearedMeanwhileIsKept) {
  auto f = Written("new");
  ASSERT_TRUE(f);
  testing::WriteAll(F("o.60D"), Text("old"));  // after the new file was made
  const std::string old = DescribeName(F("o.60D"));
  EXPECT_EQ(f->Publish(F("o.60D"), false), PublishStatus::TargetExists);
  EXPECT_EQ(DescribeName(F("o.60D")), old);
  f.reset();
  EXPECT_EQ(volume_.Entries(), EntriesWith({"o.60D"}));
}

TEST_P(NewFileContract, ReplaceSwapsARegularFileInOneStep) {
  testing::WriteAll(F("o.60D"), Text("old excerpt"));
  auto reader = fs_.OpenRead(F("o.60D"));
  ASSERT_TRUE(reader);
  auto f = Written("new excerpt");
  ASSERT_TRUE(f);
  EXPECT_EQ(testing::ReadAll(F("o.60D")), Text("old excerpt"));  // whole until the step
  EXPECT_EQ(f->Publish(F("o.60D"), true), PublishStatus::Published);
  EXPECT_EQ(testing::ReadAll(F("o.60D")), Text("new excerpt"));
  // Replaced by a rename, not rewritten: a reader of the old file still has it whole.
  Bytes got(64);
  got.resize(reader->Read(got));
  EXPECT_EQ(got, Text("old excerpt"));
  reader.reset();
  f.reset();
  EXPECT_EQ(volume_.Entries(), EntriesWith({"o.60D"}));
}

// A link, FIFO, folder or device under the name is never replaced, opened or
// followed, by Publish or by CreateReplace, and stays exactly as it was.
TEST_P(NewFileContract, WhatIsNotARegularFileIsLeftAsItWas) {
  testing::WriteAll(F("pointee"), Text("pointed at"));
  struct Kind {
    const char* what;
    std::function<int(const std::string&)> make;
    mode_t type;
  };
  const Kind kinds[] = {
      {"symbolic link", [](const std::string& p) { return symlink("pointee", p.c_str()); }, S_IFLNK},
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644); }, S_IFIFO},
      {"folder",
       [](const std::string& p) {
         if (mkdir(p.c_str(), 0755) != 0) return -1;
         testing::WriteAll(p + "/inside", Text("kept"));
         return 0;
       },
       S_IFDIR},
      {"character device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)); },
       S_IFCHR},
  };
  int made = 0;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    const std::string name = F(std::string("odd ") + k.what + ".60D");
    struct stat st {};
    if (k.make(name) != 0 || lstat(name.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != k.type) {
      // Not on this volume (exFAT can hold none but a folder; mknod may be
      // refused): whatever the attempt left goes.
      std::error_code ec;
      std::filesystem::remove_all(name, ec);
      std::printf("[   NOTE   ] %s volume: cannot make a %s here\n", testing::VolumeName(GetParam()), k.what);
      continue;
    }
    ++made;
    const std::string was = DescribeName(name);
    const std::vector<std::string> entries = volume_.Entries();
    EXPECT_EQ(fs_.KindOf(name), k.type == S_IFDIR ? NameKind::Folder : NameKind::Other);
    EXPECT_FALSE(fs_.CreateReplace(name));
    for (bool replace : {true, false}) {
      auto f = Written("new");
      ASSERT_TRUE(f);
      // With replace, only a regular file may be replaced; without it,
      // anything under the name is in the way.
      EXPECT_EQ(f->Publish(name, replace), replace ? PublishStatus::TargetNotRegular : PublishStatus::TargetExists);
    }
    EXPECT_EQ(DescribeName(name), was);
    EXPECT_EQ(volume_.Entries(), entries);
  }
  EXPECT_GT(made, 0);
}

TEST_P(NewFileContract, AnUnpublishedNewFileLeavesNothing) {
  testing::WriteAll(F("o.60D"), Text("old"));
  const std::vector<std::string> before = volume_.Entries();
  const std::string old = DescribeName(F("o.60D"));
  struct Ending {
    const char* what;
    std::function<void(NewFile&)> act;
  };
  const Ending endings[] = {
      {"destroyed while open", [](NewFile&) {}},
      {"closed, then destroyed", [](NewFile& f) { f.Close(); }},
      {"refused, then destroyed",
       [&](NewFile& f) { EXPECT_EQ(f.Publish(F("o.60D"), false), PublishStatus::TargetExists); }},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    auto f = Written("unpublished");
    ASSERT_TRUE(f);
    const std::string temporary = f->TemporaryName();
    e.act(*f);
    f.reset();
    EXPECT_EQ(volume_.Entries(), before);
    if (!temporary.empty()) {
      EXPECT_EQ(fs_.KindOf(temporary), NameKind::Missing);
    }
    EXPECT_EQ(DescribeName(F("o.60D")), old);
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, NewFileContract,
                         ::testing::Values(VolumeKind::TmpFolder, VolumeKind::Tmpfs, VolumeKind::ExFat),
                         [](const auto& info) { return std::string(testing::VolumeName(info.param)); });

// Where the file is unnamed, nobody can open or swap it while it is written:
// no folder holds a name for it.
class UnnamedNewFile : public NewFileContract {};

TEST_P(UnnamedNewFile, HasNoNameAnyoneCouldOpen) {
  const std::vector<std::string> before = volume_.Entries();
  auto f = Written("unnamed");
  ASSERT_TRUE(f);
  ASSERT_EQ(f->TemporaryName(), "");
  EXPECT_EQ(volume_.Entries(), before);
  struct stat mine {};
  ASSERT_EQ(fstat(f->Descriptor(), &mine), 0);
  EXPECT_EQ(mine.st_nlink, 0u);  // not in this folder, not in any other
  // The system's own text for the descriptor names nothing that opens.
  const std::string self = "/proc/self/fd/" + std::to_string(f->Descriptor());
  char text[PATH_MAX];
  const ssize_t n = readlink(self.c_str(), text, sizeof text);
  ASSERT_GT(n, 0);
  std::string shown(text, static_cast<std::size_t>(n));
  EXPECT_NE(shown.find(" (deleted)"), std::string::npos) << shown;
  for (const std::string& name : {shown, shown.substr(0, shown.find(" (deleted)"))}) {
    EXPECT_EQ(open(name.c_str(), O_RDONLY | O_CLOEXEC), -1) << name;
  }
  // Nor can another user's process reach it through this process's descriptors.
  if (geteuid() == 0) {
    const std::string other = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(f->Descriptor());
    EXPECT_EQ(AsAnotherProcess([&] { return open(other.c_str(), O_WRONLY) < 0 ? 0 : 1; }), 0);
  }
  EXPECT_EQ(f->Publish(F("o.60D"), false), PublishStatus::Published);
  EXPECT_EQ(testing::ReadAll(F("o.60D")), Text("unnamed"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, UnnamedNewFile, ::testing::Values(VolumeKind::TmpFolder, VolumeKind::Tmpfs),
                         [](const auto& info) { return std::string(testing::VolumeName(info.param)); });

// On exFAT the file has a temporary name while it is written. Another user
// who swaps another file in under that name must not get it published:
// Publish checks that the name still leads to the file it wrote.
TEST(NewFileFallback, AFileSwappedInUnderTheTemporaryNameIsNeverPublished) {
  ScratchVolume volume(VolumeKind::ExFat, 16);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  ASSERT_EQ(chmod(volume.base().path().c_str(), 0755), 0);  // the other user reaches the volume
  PosixFileSystem fs;
  struct Case {
    const char* what;
    bool removeFirst;  // removes the name and makes it anew, else renames over it
    bool replace;
  };
  const Case cases[] = {
      {"renamed over, new target", false, false},
      {"removed and made anew, new target", true, false},
      {"renamed over, replacing a target", false, true},
      {"removed and made anew, replacing a target", true, true},
  };
  const std::string target = volume.File("o.60D");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(target.c_str());
    if (c.replace) testing::WriteAll(target, Text("old"));
    const std::string was = DescribeName(target);
    auto f = fs.CreateNew(volume.path(), "WAV");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Write(Text("mine")), 4u);
    const std::string temporary = f->TemporaryName();
    ASSERT_NE(temporary, "");
    const std::string evil = volume.File("evil");
    const int swapped = AsAnotherProcess([&] {
      if (c.removeFirst && unlink(temporary.c_str()) != 0) return 1;
      const std::string made = c.removeFirst ? temporary : evil;
      const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || write(fd, "attacker", 8) != 8 || close(fd) != 0) return 2;
      return !c.removeFirst && rename(evil.c_str(), temporary.c_str()) != 0 ? 3 : 0;
    });
    ASSERT_EQ(swapped, 0) << "the other process could not swap the file";
    ASSERT_EQ(testing::ReadAll(temporary), Text("attacker"));
    EXPECT_TRUE(f->Sync());
    EXPECT_EQ(f->Publish(target, c.replace), PublishStatus::Failed);
    EXPECT_EQ(DescribeName(target), was);
    f.reset();
    EXPECT_EQ(DescribeName(target), was);
    std::remove(temporary.c_str());
  }
}

}  // namespace
}  // namespace trimora::platform

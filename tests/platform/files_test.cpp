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
#include <tuple>
#include <utility>

#include "platform/fake/faulty_files.h"
#include "platform/fake/memory_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/name_state.h"
#include "tests/common/scratch_volume.h"
#include "tests/common/temp_dir.h"

namespace trimora::platform {
namespace {

using testing::TempDir;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

enum class Kind { Posix, Faulty, Memory };
void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::Posix ? "Posix" : k == Kind::Faulty ? "Faulty" : "Memory"); }

// The contract every file system keeps, run against the real one, the fault
// injector with no fault set, and the one held in memory. Fixtures are made
// and read back through the file system under test, in a folder of the case.
class FileSystemContract : public ::testing::TestWithParam<Kind> {
 protected:
  FileSystemContract() {
    if (GetParam() == Kind::Memory) memory_.AddFolder(root_);
  }
  ~FileSystemContract() override {
    if (limited_) setrlimit(RLIMIT_FSIZE, &unlimited_);
  }
  FileSystem& fs() {
    switch (GetParam()) {
      case Kind::Posix:
        return posix_;
      case Kind::Faulty:
        return faulty_;
      case Kind::Memory:
        break;
    }
    return memory_;
  }
  std::string F(const std::string& name) const { return root_ + "/" + name; }
  void Put(const std::string& path, const Bytes& bytes) {
    auto f = fs().CreateReplace(path);
    ASSERT_TRUE(f) << path;
    ASSERT_EQ(f->Write(bytes), bytes.size());
    ASSERT_TRUE(f->Close());
  }
  Bytes Get(const std::string& path) {
    std::string text;
    EXPECT_TRUE(fs().ReadFile(path, &text)) << path;
    return Bytes(text.begin(), text.end());
  }
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(fs().ListFolder(folder, &entries)) << folder;
    std::vector<std::string> names;
    for (const FolderEntry& e : entries) names.push_back(e.name);
    return names;
  }
  // From now on writes stop at bytes into a file, as on a full disk.
  void FillDiskAt(std::int64_t bytes) {
    switch (GetParam()) {
      case Kind::Posix: {
        IgnoreFileSizeSignal();
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited_), 0);
        rlimit small = unlimited_;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        limited_ = true;
        break;
      }
      case Kind::Faulty:
        faulty_.write_limit = bytes;
        break;
      case Kind::Memory:
        memory_.faults.writeLimit = bytes;
        break;
    }
  }

  PosixFileSystem posix_;
  FaultyFileSystem faulty_{posix_};
  MemoryFileSystem memory_;
  TempDir dir_;
  const std::string root_ = GetParam() == Kind::Memory ? std::string("/case") : dir_.path();
  rlimit unlimited_{};
  bool limited_ = false;
};

TEST_P(FileSystemContract, WriteReadSeekSizeRoundTrip) {
  auto f = fs().CreateReplace(F("a.60D"));
  ASSERT_TRUE(f);
  Bytes data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(f->Write(data), data.size());
  EXPECT_TRUE(f->Sync());
  EXPECT_TRUE(f->Close());

  auto r = fs().OpenRead(F("a.60D"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Size(), 5000);
  ASSERT_TRUE(r->Seek(4990));
  Bytes tail(20);
  EXPECT_EQ(r->Read(tail), 10u);  // short at the end of the file
  EXPECT_EQ(tail[0], data[4990]);
  EXPECT_TRUE(r->Seek(1LL << 33));  // beyond the end is accepted
  EXPECT_EQ(r->Read(tail), 0u);
  EXPECT_EQ(Get(F("a.60D")), data);
}

TEST_P(FileSystemContract, OpenReadRefusesWhatIsNotARegularFile) {
  EXPECT_FALSE(fs().OpenRead(F("missing")));
  EXPECT_FALSE(fs().OpenRead(root_));
  EXPECT_TRUE(fs().IsDirectory(root_));
  EXPECT_FALSE(fs().CreateReplace(root_));
  EXPECT_FALSE(fs().CreateReplace(F("no/such/folder.60D")));
}

TEST_P(FileSystemContract, ExclusiveCreateNeverClobbers) {
  Put(F("t"), {1, 2, 3});
  EXPECT_FALSE(fs().CreateExclusive(F("t")));
  EXPECT_FALSE(fs().CreateExclusiveWithMode(F("t"), 0600));
  EXPECT_FALSE(fs().CreateExclusive(root_));
  EXPECT_EQ(Get(F("t")), (Bytes{1, 2, 3}));
  EXPECT_TRUE(fs().CreateExclusive(F("u")));
  EXPECT_TRUE(fs().CreateExclusiveWithMode(F("key"), 0600));
  EXPECT_FALSE(fs().CreateExclusive(F("no/such/folder")));
}

TEST_P(FileSystemContract, TemporaryFilesAreUniqueAndMovable) {
  std::string a, b;
  auto fa = fs().CreateTemporary(root_, "WAV", &a);
  auto fb = fs().CreateTemporary(root_, "WAV", &b);
  ASSERT_TRUE(fa && fb);
  EXPECT_NE(a, b);
  EXPECT_EQ(LastPathPart(a).rfind("WAV", 0), 0u);
  EXPECT_EQ(FolderOf(a), root_ + "/");
  fa->Close();
  EXPECT_TRUE(fs().Move(a, F("final.60D")));
  EXPECT_FALSE(fs().Exists(a));
  EXPECT_TRUE(fs().Exists(F("final.60D")));
  EXPECT_TRUE(fs().Remove(b));
  EXPECT_FALSE(fs().Remove(b));
  EXPECT_FALSE(fs().CreateTemporary(F("missing"), "WAV", &a));
}

// A no-replace move gives a file or a folder with what it holds a new name,
// and refuses any name that exists, an empty folder above all (which a
// plain rename of a folder would replace), leaving both as they were.
TEST_P(FileSystemContract, AMoveThatNeverReplacesRefusesEveryExistingName) {
  ASSERT_TRUE(fs().MakeFolder(F("work")));
  Put(F("work/a.60D"), Text("excerpt"));
  Put(F("file"), Text("f"));
  struct Taken {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Taken> taken{
      {"an empty folder", [&] { ASSERT_TRUE(fs().MakeFolder(F("to"))); }},
      {"a folder", [&] { ASSERT_TRUE(fs().MakeFolder(F("to"))); Put(F("to/x"), Text("x")); }},
      {"a file", [&] { Put(F("to"), Text("t")); }},
  };
  for (const Taken& t : taken) {
    t.make();
    for (const char* from : {"work", "file"}) {
      EXPECT_FALSE(fs().MoveNoReplace(F(from), F("to"))) << from << " onto " << t.what;
      EXPECT_EQ(fs().LastError().code, EEXIST) << from << " onto " << t.what;
      EXPECT_TRUE(fs().Exists(F(from))) << from << " onto " << t.what;
    }
    EXPECT_EQ(Get(F("work/a.60D")), Text("excerpt")) << t.what;
    if (fs().IsDirectory(F("to"))) {
      EXPECT_TRUE(fs().RemoveFolder(F("to")));
    } else {
      EXPECT_TRUE(fs().Remove(F("to")));
    }
  }
  EXPECT_TRUE(fs().MoveNoReplace(F("work"), F("package")));
  EXPECT_FALSE(fs().Exists(F("work")));
  EXPECT_EQ(Get(F("package/a.60D")), Text("excerpt"));
  EXPECT_TRUE(fs().MoveNoReplace(F("file"), F("package/file")));
  EXPECT_EQ(Get(F("package/file")), Text("f"));
  EXPECT_FALSE(fs().MoveNoReplace(F("missing"), F("other")));
  EXPECT_FALSE(fs().Exists(F("other")));
}

TEST_P(FileSystemContract, FreeBytesOfANewFileIsItsFolder) {
  EXPECT_GT(fs().FreeBytes(F("not-yet.60D")), 0u);
  EXPECT_EQ(fs().FreeBytes("/no/such/folder/x.60D"), 0u);
}

// A refused call leaves what the system answered: the operation, the path
// and errno; a call that went well changes nothing of it.
TEST_P(FileSystemContract, AFailureKeepsTheOperationThePathAndTheSystemsCode) {
  EXPECT_FALSE(fs().LastError());
  EXPECT_FALSE(fs().OpenRead(F("missing")));
  const Error missing{"open", F("missing"), ENOENT};
  EXPECT_EQ(fs().LastError(), missing);
  EXPECT_EQ(fs().LastError().Kind(), ErrorKind::NotFound);
  EXPECT_EQ(missing.Reason(), "open '" + F("missing") + "': No such file or directory");
  EXPECT_TRUE(fs().CreateExclusive(F("t")));
  EXPECT_EQ(fs().LastError(), missing);
  EXPECT_FALSE(fs().CreateExclusive(F("t")));
  EXPECT_EQ(fs().LastError(), (Error{"create", F("t"), EEXIST}));
  EXPECT_EQ(fs().LastError().Kind(), ErrorKind::Exists);
  EXPECT_FALSE(fs().OpenRead(root_));
  EXPECT_EQ(fs().LastError(), (Error{"open as a file", root_, 0}));
  EXPECT_EQ(fs().LastError().Reason(), "open as a file '" + root_ + "' failed");
  EXPECT_FALSE(fs().Remove(F("missing")));
  EXPECT_EQ(fs().LastError(), (Error{"remove", F("missing"), ENOENT}));
  EXPECT_FALSE(fs().MakeFolder(F("t")));
  EXPECT_EQ(fs().LastError(), (Error{"make the folder", F("t"), EEXIST}));
  std::vector<FolderEntry> entries;
  EXPECT_FALSE(fs().ListFolder(F("missing"), &entries));
  EXPECT_EQ(fs().LastError(), (Error{"list the folder", F("missing"), ENOENT}));
  NameInfo info;
  EXPECT_FALSE(fs().InfoOf(F("missing"), &info));
  EXPECT_EQ(fs().LastError(), (Error{"look at", F("missing"), ENOENT}));
  std::string text;
  EXPECT_FALSE(fs().ReadFile(F("missing"), &text));
  EXPECT_EQ(fs().LastError(), missing);
  EXPECT_FALSE(fs().CopyFile(F("t"), F("t")));
  EXPECT_EQ(fs().LastError(), (Error{"create", F("t"), EEXIST}));
}

TEST_P(FileSystemContract, FoldersAreMadeOneAtATimeAndListedByName) {
  EXPECT_TRUE(fs().MakeFolder(F("disc")));
  EXPECT_FALSE(fs().MakeFolder(F("disc")));
  EXPECT_FALSE(fs().MakeFolder(F("no/such/parent")));
  Put(F("disc/b.60D"), Bytes(3000, 1));
  Put(F("disc/A.txt"), {});
  ASSERT_TRUE(fs().MakeFolder(F("disc/Vistane")));
  Put(F("disc/Vistane/inner"), {1});
  EXPECT_FALSE(fs().MakeFolder(F("disc/b.60D")));  // a file has the name
  EXPECT_EQ(fs().KindOf(F("disc/Vistane")), NameKind::Folder);

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(fs().ListFolder(F("disc"), &entries));
  EXPECT_EQ(entries, (std::vector<FolderEntry>{{"A.txt", EntryKind::File, 0},
                                               {"Vistane", EntryKind::Folder, 0},
                                               {"b.60D", EntryKind::File, 3000}}));
  EXPECT_FALSE(fs().ListFolder(F("disc/b.60D"), &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(fs().ListFolder(F("missing"), &entries));
  EXPECT_TRUE(fs().ListFolder(F("disc/Vistane/"), &entries));
  EXPECT_EQ(entries, (std::vector<FolderEntry>{{"inner", EntryKind::File, 1}}));
}

TEST_P(FileSystemContract, RemoveFolderTakesEverythingInside) {
  for (const char* f : {"keep", "disc", "disc/Vistane", "disc/Vistane/a", "disc/Vistane/a/b"})
    ASSERT_TRUE(fs().MakeFolder(F(f))) << f;
  Put(F("disc/x.60D"), {1});
  Put(F("disc/Vistane/a/b/c.dll"), {2});
  Put(F("disc.medium"), {3});  // beside it, with its name as a prefix
  Put(F("keep/k"), {4});
  EXPECT_FALSE(fs().RemoveFolder(F("disc/x.60D")));
  EXPECT_TRUE(fs().Exists(F("disc/x.60D")));
  EXPECT_TRUE(fs().RemoveFolder(F("disc") + "/"));
  EXPECT_EQ(fs().KindOf(F("disc")), NameKind::Missing);
  EXPECT_EQ(fs().KindOf(F("disc/Vistane/a/b/c.dll")), NameKind::Missing);
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"disc.medium", "keep"}));
  EXPECT_EQ(Get(F("keep/k")), Bytes{4});
  EXPECT_FALSE(fs().RemoveFolder(F("missing")));
  EXPECT_TRUE(fs().MakeFolder(F("disc")));  // made again, empty
  EXPECT_TRUE(Names(F("disc")).empty());
}

TEST_P(FileSystemContract, CopyIsWholeAndNeverOverwrites) {
  Bytes data((3 << 20) + 123);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  Put(F("src.60D"), data);
  EXPECT_TRUE(fs().CopyFile(F("src.60D"), F("copy.60D")));
  EXPECT_EQ(Get(F("copy.60D")), data);
  Put(F("empty"), {});
  EXPECT_TRUE(fs().CopyFile(F("empty"), F("empty copy")));
  EXPECT_EQ(fs().KindOf(F("empty copy")), NameKind::RegularFile);

  // An existing name stays as it was.
  Put(F("old"), {9, 9});
  EXPECT_FALSE(fs().CopyFile(F("src.60D"), F("old")));
  EXPECT_EQ(Get(F("old")), (Bytes{9, 9}));

  // Nothing to copy: nothing made.
  for (const std::string& from : {F("missing"), root_}) {
    EXPECT_FALSE(fs().CopyFile(from, F("made")));
    EXPECT_FALSE(fs().Exists(F("made")));
  }
  EXPECT_FALSE(fs().CopyFile(F("src.60D"), F("no/such/folder")));
}

TEST_P(FileSystemContract, ACopyOntoAFullDiskLeavesNothingBehind) {
  Put(F("src"), Bytes(100000, 7));
  FillDiskAt(4096);
  EXPECT_FALSE(fs().CopyFile(F("src"), F("dst")));
  EXPECT_EQ(fs().LastError().code, GetParam() == Kind::Posix ? EFBIG : ENOSPC);
  EXPECT_EQ(fs().LastError().path, F("dst"));
  EXPECT_EQ(fs().KindOf(F("dst")), NameKind::Missing);
  EXPECT_EQ(Names(root_), std::vector<std::string>{"src"});
}

TEST_P(FileSystemContract, ReadFileTakesTheWholeRegularFile) {
  const std::string text("first\0second\nthird", 18);
  Put(F("a.reg"), Bytes(text.begin(), text.end()));
  std::string got = "stale";
  EXPECT_TRUE(fs().ReadFile(F("a.reg"), &got));
  EXPECT_EQ(got, text);
  for (const std::string& path : {F("missing"), root_, std::string()}) {
    got = "stale";
    EXPECT_FALSE(fs().ReadFile(path, &got)) << path;
    EXPECT_TRUE(got.empty()) << path;
  }
}

TEST_P(FileSystemContract, InfoOfAndAbsolutePath) {
  Put(F("a.60D"), Bytes(1234, 1));
  ASSERT_TRUE(fs().MakeFolder(F("sub")));
  NameInfo file, folder, again;
  ASSERT_TRUE(fs().InfoOf(F("a.60D"), &file));
  EXPECT_EQ(file.kind, NameKind::RegularFile);
  EXPECT_EQ(file.size, 1234);
  ASSERT_TRUE(fs().InfoOf(F("sub/../a.60D"), &again));
  EXPECT_EQ(std::tie(again.device, again.inode), std::tie(file.device, file.inode));
  ASSERT_TRUE(fs().InfoOf(F("sub"), &folder));
  EXPECT_EQ(folder.kind, NameKind::Folder);
  EXPECT_EQ(folder.size, 0);
  EXPECT_NE(std::tie(folder.device, folder.inode), std::tie(file.device, file.inode));

  EXPECT_EQ(fs().AbsolutePath(F("sub/./x/../a.60D")), F("sub/a.60D"));
  const std::string relative = fs().AbsolutePath("rel/../x.60D");
  EXPECT_EQ(relative.front(), '/');
  EXPECT_TRUE(relative.ends_with("/x.60D")) << relative;
  EXPECT_EQ(relative.find(".."), std::string::npos) << relative;
}

// A new file has no name in its folder until it is published; published
// without replace it never takes a name that exists, with replace it
// swaps a regular file in one step; unpublished it leaves nothing.
TEST_P(FileSystemContract, ANewFileIsNamedOnlyWhenPublished) {
  Put(F("o.60D"), Bytes{'o', 'l', 'd'});
  auto f = fs().CreateNew(root_, "WAV");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write(Bytes{'n', 'e', 'w'}), 3u);
  EXPECT_TRUE(f->Sync());
  std::vector<std::string> during = Names(root_);
  std::erase(during, LastPathPart(f->TemporaryName()));
  EXPECT_EQ(during, std::vector<std::string>{"o.60D"});
  EXPECT_EQ(f->Publish(F("o.60D"), false), PublishStatus::TargetExists);
  EXPECT_EQ(Get(F("o.60D")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(f->Publish(F("sub"), false), PublishStatus::Published);
  EXPECT_EQ(f->Publish(F("o.60D"), true), PublishStatus::Published);
  EXPECT_EQ(Get(F("o.60D")), (Bytes{'n', 'e', 'w'}));
  f.reset();
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"o.60D", "sub"}));

  ASSERT_TRUE(fs().MakeFolder(F("folder")));
  auto g = fs().CreateNew(root_ + "/", "WAV");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Publish(F("folder"), true), PublishStatus::TargetNotRegular);
  g.reset();
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"folder", "o.60D", "sub"}));
  EXPECT_FALSE(fs().CreateNew(F("missing"), "WAV"));
}

INSTANTIATE_TEST_SUITE_P(RealFaultyAndInMemory, FileSystemContract,
                         ::testing::Values(Kind::Posix, Kind::Faulty, Kind::Memory), [](const auto& info) {
                           switch (info.param) {
                             case Kind::Posix:
                               return "Posix";
                             case Kind::Faulty:
                               return "Faulty";
                             case Kind::Memory:
                               break;
                           }
                           return "Memory";
                         });

// What only a real file system has: links, FIFOs, permissions.
TEST(PosixFileSystem, LinksAreListedNeverFollowedAndNeverWrittenThrough) {
  TempDir dir;
  PosixFileSystem fs;
  ASSERT_TRUE(fs.MakeFolder(dir.File("disc")));
  testing::WriteAll(dir.File("disc/b.60D"), Bytes(3000, 1));
  ASSERT_EQ(::symlink("b.60D", dir.File("disc/link").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(fs.ListFolder(dir.File("disc"), &entries));
  EXPECT_EQ(entries, (std::vector<FolderEntry>{{"b.60D", EntryKind::File, 3000}, {"link", EntryKind::Other, 0}}));

  // A copy onto a dangling link, or a key file there, makes nothing where it points.
  ASSERT_EQ(::symlink("elsewhere", dir.File("dangling").c_str()), 0);
  EXPECT_FALSE(fs.CopyFile(dir.File("disc/b.60D"), dir.File("dangling")));
  EXPECT_FALSE(fs.CreateExclusiveWithMode(dir.File("dangling"), 0600));
  EXPECT_EQ(fs.KindOf(dir.File("dangling")), NameKind::Other);
  EXPECT_EQ(fs.KindOf(dir.File("elsewhere")), NameKind::Missing);

  // InfoOf follows the link; KindOf does not.
  NameInfo info;
  ASSERT_TRUE(fs.InfoOf(dir.File("disc/link"), &info));
  EXPECT_EQ(info.kind, NameKind::RegularFile);
  EXPECT_EQ(info.size, 3000);
  EXPECT_EQ(fs.KindOf(dir.File("disc/link")), NameKind::Other);

  // A FIFO is read by nobody, without waiting for a writer.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::string got = "stale";
  EXPECT_FALSE(fs.ReadFile(dir.File("fifo"), &got));
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(fs.InfoOf(dir.File("fifo"), &info));
  EXPECT_EQ(info.kind, NameKind::Other);
}

TEST(PosixFileSystem, RemoveFolderTakesReadOnlyEntriesAndFollowsNoLink) {
  TempDir dir;
  PosixFileSystem fs;
  // Outside the folder: must survive.
  ASSERT_EQ(::mkdir(dir.File("outside").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.File("outside/sub").c_str(), 0777), 0);
  testing::WriteAll(dir.File("outside/keep.txt"), Text("keep"));
  testing::WriteAll(dir.File("outside/sub/deep.txt"), Text("deep"));
  // The folder: nested folders, read-only entries and links out of it.
  for (const char* f : {"disc", "disc/Vistane", "disc/ro"}) ASSERT_EQ(::mkdir(dir.File(f).c_str(), 0777), 0) << f;
  testing::WriteAll(dir.File("disc/ro/locked.txt"), Text("r"));
  ASSERT_EQ(::chmod(dir.File("disc/ro/locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.File("disc/ro").c_str(), 0555), 0);
  ASSERT_EQ(::symlink("../outside", dir.File("disc/up").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("disc/Vistane/absolute").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("outside/keep.txt").c_str(), dir.File("disc/file-link").c_str()), 0);

  EXPECT_TRUE(fs.RemoveFolder(dir.File("disc")));
  EXPECT_EQ(fs.KindOf(dir.File("disc")), NameKind::Missing);
  EXPECT_EQ(testing::ReadAll(dir.File("outside/keep.txt")), Text("keep"));
  EXPECT_EQ(testing::ReadAll(dir.File("outside/sub/deep.txt")), Text("deep"));

  // A link to a folder is no folder to remove.
  ASSERT_EQ(::symlink("outside", dir.File("alias").c_str()), 0);
  EXPECT_FALSE(fs.RemoveFolder(dir.File("alias")));
  EXPECT_EQ(fs.LastError(), (Error{"remove the folder", dir.File("alias"), ENOTDIR}));
  EXPECT_EQ(fs.KindOf(dir.File("alias")), NameKind::Other);
  EXPECT_EQ(fs.KindOf(dir.File("outside/sub/deep.txt")), NameKind::RegularFile);
}

// A key file has exactly the mode asked, whatever the user's mask says.
TEST(PosixFileSystem, ExclusiveCreateWithModeIgnoresTheMask) {
  TempDir dir;
  PosixFileSystem fs;
  const mode_t old = ::umask(0077);
  auto pub = fs.CreateExclusiveWithMode(dir.File("k.pub"), 0644);
  ::umask(0);
  auto key = fs.CreateExclusiveWithMode(dir.File("k.key"), 0600);
  ::umask(old);
  ASSERT_TRUE(pub && key);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("k.pub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(dir.File("k.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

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

// What callers branch on: the kind an error number means, or the one given
// for a failure the system did not number; a result holds its value or why
// there is none.
TEST(Error, TheKindFollowsTheCodeUnlessOneIsGiven) {
  const std::pair<int, ErrorKind> kinds[] = {
      {ENOENT, ErrorKind::NotFound},    {EEXIST, ErrorKind::Exists},    {EACCES, ErrorKind::NotPermitted},
      {EPERM, ErrorKind::NotPermitted}, {ENOSPC, ErrorKind::NoSpace},   {EDQUOT, ErrorKind::NoSpace},
      {EROFS, ErrorKind::ReadOnly},     {ENAMETOOLONG, ErrorKind::TooLong}, {EFBIG, ErrorKind::TooLong},
      {ECANCELED, ErrorKind::Cancelled}, {EIO, ErrorKind::Other},      {0, ErrorKind::Other},
  };
  for (const auto& [code, kind] : kinds) {
    SCOPED_TRACE(code);
    EXPECT_EQ((Error{"write", "/x/o.60D", code}).Kind(), kind);
  }
  const Error early{"read a whole block of", "/x/s.60D", 0, "the file ends at byte 2097152", ErrorKind::Damaged};
  EXPECT_EQ(early.Kind(), ErrorKind::Damaged);
  EXPECT_EQ(Failed("scan", "/x/s.60D", early).Kind(), ErrorKind::Damaged);
  EXPECT_EQ(Failed("save", "/x/o.60D", Error{"write", "/x/o.60D", ENOSPC}).Kind(), ErrorKind::NoSpace);

  const Result<std::string> given = std::string("text");
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, "text");
  EXPECT_FALSE(given.error());
  const Result<std::string> none = Error{"open", "/x/s.60D", ENOENT};
  EXPECT_FALSE(none);
  EXPECT_EQ(none.error().Kind(), ErrorKind::NotFound);
}

// Folder calls and copies failed on request change nothing; a copy meets
// the faults of its own opens and writes.
TEST(FaultyFileSystem, FailuresOnRequestChangeNothing) {
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  TempDir dir;
  testing::WriteAll(dir.File("a"), Bytes(5000, 1));
  ASSERT_EQ(::mkdir(dir.File("keep").c_str(), 0777), 0);
  faulty.fail_create = faulty.fail_remove = faulty.fail_remove_folder = faulty.fail_list_folder = true;
  EXPECT_FALSE(faulty.Remove(dir.File("a")));
  EXPECT_EQ(faulty.LastError(), (Error{"remove", dir.File("a"), EACCES}));
  EXPECT_EQ(faulty.LastError().Kind(), ErrorKind::NotPermitted);
  EXPECT_FALSE(faulty.MakeFolder(dir.File("new")));
  EXPECT_EQ(faulty.LastError(), (Error{"make the folder", dir.File("new"), EACCES}));
  EXPECT_FALSE(faulty.RemoveFolder(dir.File("keep")));
  EXPECT_EQ(faulty.LastError(), (Error{"remove the folder", dir.File("keep"), EIO}));
  std::vector<FolderEntry> entries{{"stale"}};
  EXPECT_FALSE(faulty.ListFolder(dir.path(), &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(faulty.CopyFile(dir.File("a"), dir.File("b")));
  EXPECT_EQ(faulty.LastError(), (Error{"create", dir.File("b"), EACCES}));
  faulty.fail_create = faulty.fail_remove = false;
  faulty.fail_sync = true;
  EXPECT_FALSE(faulty.CopyFile(dir.File("a"), dir.File("b")));
  EXPECT_EQ(faulty.LastError(), (Error{"flush", dir.File("b"), EIO}));
  faulty.fail_sync = false;
  faulty.applies_to = [&](const std::string& path) { return path == dir.File("a"); };
  faulty.read_limit = 100;  // the source reads short: no copy
  EXPECT_FALSE(faulty.CopyFile(dir.File("a"), dir.File("b")));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "keep"}));
  faulty.read_limit = FaultyFileSystem::kNever;
  EXPECT_TRUE(faulty.CopyFile(dir.File("a"), dir.File("b")));
  EXPECT_FALSE(faulty.LastError());
  EXPECT_EQ(testing::ReadAll(dir.File("b")), Bytes(5000, 1));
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

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "tests/common/temp_dir.h"

namespace trimora::platform {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

void WriteText(const std::string& path, const std::string& text) { WriteAll(path, Bytes(text.begin(), text.end())); }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Waits (at most half a minute, so that a fault fails instead of hanging)
// until done() holds.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The contract of the folder, read and copy calls, kept by the real system
// and by the recording double (which passes these calls on).
class SystemContract : public ::testing::TestWithParam<bool> {
 protected:
  System& sys() { return GetParam() ? static_cast<System&>(recording_) : posix_; }
  PosixSystem posix_;
  RecordingSystem recording_{posix_};
  TempDir dir_;
};

TEST_P(SystemContract, FoldersAreMadeOneAtATimeAndListedByName) {
  EXPECT_TRUE(sys().MakeFolder(dir_.File("disc")));
  EXPECT_FALSE(sys().MakeFolder(dir_.File("disc")));
  EXPECT_FALSE(sys().MakeFolder(dir_.File("no/such/parent")));
  WriteAll(dir_.File("disc/b.60D"), Bytes(3000, 1));
  WriteAll(dir_.File("disc/A.txt"), {});
  ASSERT_TRUE(sys().MakeFolder(dir_.File("disc/Vistane")));
  ASSERT_EQ(::symlink("b.60D", dir_.File("disc/link").c_str()), 0);
  EXPECT_FALSE(sys().MakeFolder(dir_.File("disc/b.60D")));  // a file has the name

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(sys().ListFolder(dir_.File("disc"), &entries));
  EXPECT_EQ(entries, (std::vector<FolderEntry>{{"A.txt", EntryKind::File, 0},
                                               {"Vistane", EntryKind::Folder, 0},
                                               {"b.60D", EntryKind::File, 3000},
                                               {"link", EntryKind::Other, 0}}));
  EXPECT_FALSE(sys().ListFolder(dir_.File("disc/b.60D"), &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(sys().ListFolder(dir_.File("missing"), &entries));
}

TEST_P(SystemContract, RemoveFolderTakesEverythingInsideAndFollowsNoLink) {
  // Outside the folder: must survive.
  ASSERT_EQ(::mkdir(dir_.File("outside").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir_.File("outside/sub").c_str(), 0777), 0);
  WriteText(dir_.File("outside/keep.txt"), "keep");
  WriteText(dir_.File("outside/sub/deep.txt"), "deep");
  // The folder: nested folders, read-only entries and links out of it.
  for (const char* f : {"disc", "disc/Vistane", "disc/Vistane/a", "disc/Vistane/a/b", "disc/ro"})
    ASSERT_EQ(::mkdir(dir_.File(f).c_str(), 0777), 0) << f;
  WriteText(dir_.File("disc/x.60D"), "x");
  WriteText(dir_.File("disc/Vistane/a/b/c.dll"), "c");
  WriteText(dir_.File("disc/ro/locked.txt"), "r");
  ASSERT_EQ(::chmod(dir_.File("disc/ro/locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.File("disc/ro").c_str(), 0555), 0);
  ASSERT_EQ(::symlink("../outside", dir_.File("disc/up").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.File("outside").c_str(), dir_.File("disc/Vistane/absolute").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.File("outside/keep.txt").c_str(), dir_.File("disc/file-link").c_str()), 0);

  EXPECT_TRUE(sys().RemoveFolder(dir_.File("disc") + "/"));
  EXPECT_FALSE(Exists(dir_.File("disc")));
  EXPECT_EQ(ReadAll(dir_.File("outside/keep.txt")), Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadAll(dir_.File("outside/sub/deep.txt")), Bytes({'d', 'e', 'e', 'p'}));

  // A link to a folder is no folder to remove.
  ASSERT_EQ(::symlink("outside", dir_.File("alias").c_str()), 0);
  EXPECT_FALSE(sys().RemoveFolder(dir_.File("alias")));
  EXPECT_TRUE(Exists(dir_.File("alias")));
  EXPECT_TRUE(Exists(dir_.File("outside/sub/deep.txt")));
  EXPECT_FALSE(sys().RemoveFolder(dir_.File("outside/keep.txt")));
  EXPECT_TRUE(Exists(dir_.File("outside/keep.txt")));
  EXPECT_FALSE(sys().RemoveFolder(dir_.File("missing")));
}

TEST_P(SystemContract, CopyIsWholeAndNeverOverwrites) {
  Bytes data((3 << 20) + 123);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  WriteAll(dir_.File("src.60D"), data);
  EXPECT_TRUE(sys().CopyFile(dir_.File("src.60D"), dir_.File("copy.60D")));
  EXPECT_EQ(ReadAll(dir_.File("copy.60D")), data);
  WriteAll(dir_.File("empty"), {});
  EXPECT_TRUE(sys().CopyFile(dir_.File("empty"), dir_.File("empty copy")));
  EXPECT_TRUE(Exists(dir_.File("empty copy")));

  // An existing name, even a dangling link, stays as it was.
  WriteAll(dir_.File("old"), {9, 9});
  EXPECT_FALSE(sys().CopyFile(dir_.File("src.60D"), dir_.File("old")));
  EXPECT_EQ(ReadAll(dir_.File("old")), Bytes({9, 9}));
  ASSERT_EQ(::symlink("elsewhere", dir_.File("dangling").c_str()), 0);
  EXPECT_FALSE(sys().CopyFile(dir_.File("src.60D"), dir_.File("dangling")));
  EXPECT_TRUE(Exists(dir_.File("dangling")));
  EXPECT_FALSE(Exists(dir_.File("elsewhere")));

  // Nothing to copy: nothing made.
  for (const std::string& from : {dir_.File("missing"), dir_.path()}) {
    EXPECT_FALSE(sys().CopyFile(from, dir_.File("made")));
    EXPECT_FALSE(Exists(dir_.File("made")));
  }
  EXPECT_FALSE(sys().CopyFile(dir_.File("src.60D"), dir_.File("no/such/folder")));
}

TEST_P(SystemContract, FailedCopyLeavesNothingBehind) {
  WriteAll(dir_.File("src"), Bytes(100000, 7));
  IgnoreFileSizeSignal();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;  // the copy's writes fail past this size
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool copied = sys().CopyFile(dir_.File("src"), dir_.File("dst"));
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(copied);
  EXPECT_FALSE(Exists(dir_.File("dst")));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"src"});
}

TEST_P(SystemContract, ReadFileTakesTheWholeRegularFile) {
  const std::string text("first\0second\nthird", 18);
  WriteText(dir_.File("a.reg"), text);
  std::string got = "stale";
  EXPECT_TRUE(sys().ReadFile(dir_.File("a.reg"), &got));
  EXPECT_EQ(got, text);
  // A FIFO is refused without waiting for a writer.
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir_.File("missing"), dir_.path(), dir_.File("fifo"), std::string()}) {
    got = "stale";
    EXPECT_FALSE(sys().ReadFile(path, &got)) << path;
    EXPECT_TRUE(got.empty()) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(RealAndRecording, SystemContract, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Recording" : "Posix"; });

// A program that writes what it was started with into a marker file: its
// process id, its /proc stat line, where its input and output go, its
// ignored signals and each argument in brackets, one a line.
std::string WriteReporter(const TempDir& dir) {
  const std::string script = dir.File("reporter");
  const std::string marker = dir.File("marker");
  WriteText(script, "#!/bin/sh\n"
                    "input=$(readlink /proc/$$/fd/0)\n"
                    "output=$(readlink /proc/$$/fd/1)\n"
                    "exec 3>'" + marker + ".tmp'\n"
                    "printf '%s\\n' \"$$\" >&3\n"
                    "read -r stat < /proc/$$/stat; printf '%s\\n' \"$stat\" >&3\n"
                    "printf '%s\\n' \"$input\" \"$output\" >&3\n"
                    "while read -r k v; do [ \"$k\" = SigIgn: ] && printf '%s\\n' \"$v\" >&3; done < /proc/$$/status\n"
                    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >&3; done\n"
                    "exec 3>&-\n"
                    "mv '" + marker + ".tmp' '" + marker + "'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PosixSystemLaunch, ArgumentsArriveLiterallyInADetachedReapedProgram) {
  TempDir dir;
  PosixSystem sys;
  IgnoreFileSizeSignal();  // an ignored signal of ours must not reach the program
  const std::vector<std::string> args = {
      "has blank", "$(touch " + dir.File("pwned1") + ")", "`touch " + dir.File("pwned2") + "`",
      "; touch " + dir.File("pwned3"), "*", "'\"\\", "a|b&c>d<e", "", "  padded  ", "--option=x y",
  };
  std::vector<std::string> argv = {WriteReporter(dir)};
  argv.insert(argv.end(), args.begin(), args.end());
  // Our own input and output lead to files for the launch, so that the
  // program's /dev/null cannot be inherited.
  const int savedIn = ::dup(0), savedOut = ::dup(1);
  const int file = ::open(dir.File("ours").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_TRUE(savedIn >= 0 && savedOut >= 0 && file >= 0);
  ::dup2(file, 0);
  ::dup2(file, 1);
  const bool started = sys.Launch(argv);
  ::dup2(savedIn, 0);
  ::dup2(savedOut, 1);
  for (int fd : {savedIn, savedOut, file}) ::close(fd);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitFor([&] { return Exists(dir.File("marker")); })) << "the program did not run";

  const std::vector<std::string> lines = Lines(dir.File("marker"));
  ASSERT_EQ(lines.size(), 5 + args.size());
  const std::string pid = lines[0];
  std::istringstream stat(lines[1].substr(lines[1].rfind(')') + 1));
  std::string state, ppid, pgrp, session;
  stat >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, pid) << "not in a session of its own";
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[3], "/dev/null");
  const unsigned long long ignored = std::stoull(lines[4], nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << "SIGXFSZ still ignored";
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(lines[5 + i], "[" + args[i] + "]");
  for (const char* f : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(Exists(dir.File(f))) << f;

  // Once it has ended it is reaped: no zombie stays.
  EXPECT_TRUE(WaitFor([&] { return !Exists("/proc/" + pid); })) << "process " << pid << " was not reaped";
}

TEST(PosixSystemLaunch, ReportsProgramsThatCannotStart) {
  TempDir dir;
  PosixSystem sys;
  WriteText(dir.File("not-executable"), "#!/bin/sh\n");
  ::chmod(dir.File("not-executable").c_str(), 0644);
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {dir.File("missing")}, {dir.File("not-executable")}, {dir.path()}, {"trimora-no-such-program"},
  };
  for (const auto& argv : cases) EXPECT_FALSE(sys.Launch(argv)) << (argv.empty() ? "(none)" : argv[0]);
  EXPECT_TRUE(sys.Launch({"true"}));  // a name found in PATH
}

TEST(PosixSystem, OpenDoorRefusesWhatIsNoBlockDevice) {
  TempDir dir;
  PosixSystem sys;
  WriteText(dir.File("sr0"), "");
  ASSERT_EQ(::symlink("sr0", dir.File("cdrom").c_str()), 0);
  for (const std::string& device : {dir.File("sr0"), dir.File("cdrom"), dir.path(), dir.File("missing"), std::string()})
    EXPECT_FALSE(sys.OpenDoor(device)) << device;
}

TEST(PosixSystem, CdRecordersComeFromTheKernelList) {
  TempDir dir;
  WriteText(dir.File("info"), "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
                              "drive name:\t\tsr1\tsr0\n"
                              "Can write CD-R:\t\t1\t1\n");
  PosixSystem sys(dir.File("info"));
  EXPECT_EQ(sys.CdRecorders(), (std::vector<CdRecorder>{{"sr0", "/dev/sr0", false, ""}, {"sr1", "/dev/sr1", false, ""}}));
  PosixSystem none(dir.File("missing"));
  EXPECT_TRUE(none.CdRecorders().empty());
}

TEST(PosixSystem, ExecutablePathIsThisProgramAndNoWindowsExist) {
  PosixSystem sys;
  const std::string path = sys.ExecutablePath();
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_system_test");
  EXPECT_TRUE(sys.TopLevelWindows().empty());
  EXPECT_EQ(sys.FindWindow("DirectCD"), 0u);
  EXPECT_FALSE(sys.ActivateWindowTitled("DirectCD"));
}

constexpr const char* kTwoDrives =
    "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n"
    "\n"
    "drive name:\t\tsr1\tsr0\n"
    "drive speed:\t\t48\t24\n"
    "drive # of slots:\t1\t1\n"
    "Can close tray:\t\t1\t1\n"
    "Can open tray:\t\t1\t1\n"
    "Can lock tray:\t\t1\t1\n"
    "Can change speed:\t1\t1\n"
    "Can select disk:\t0\t0\n"
    "Can read multisession:\t1\t1\n"
    "Can read MCN:\t\t1\t1\n"
    "Reports media changed:\t1\t1\n"
    "Can play audio:\t\t1\t1\n"
    "Can write CD-R:\t\t0\t1\n"
    "Can write CD-RW:\t1\t1\n"
    "Can read DVD:\t\t1\t1\n"
    "Can write DVD-R:\t0\t1\n"
    "Can write DVD-RAM:\t0\t0\n"
    "Can read MRW:\t\t1\t1\n"
    "Can write MRW:\t\t1\t1\n"
    "Can write RAM:\t\t1\t1\n"
    "\n\n";

struct InfoCase {
  const char* name;
  const char* text;
  std::vector<std::string> recorders;
};

TEST(ParseCdromInfo, TakesTheDrivesThatWriteCdR) {
  const InfoCase cases[] = {
      {"OneOfTwoWrites", kTwoDrives, {"sr0"}},
      {"OrderedByNumber", "drive name:\tsr10\tsr2\tsr1\nCan write CD-R:\t1\t1\t1\n", {"sr1", "sr2", "sr10"}},
      {"LettersFirst", "drive name:\tsr0\thdc\nCan write CD-R:\t1\t1\n", {"hdc", "sr0"}},
      {"NoDrives", "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\nCan write CD-R:\t\n", {}},
      {"Empty", "", {}},
      {"MissingColumnWritesNot", "drive name:\tsr0\tsr1\nCan write CD-R:\t1\n", {"sr0"}},
      {"RewritableOnlyIsNotEnough", "drive name:\tsr0\nCan write CD-RW:\t1\nCan write CD-R:\t0\n", {}},
      {"NoWriteRow", "drive name:\tsr0\n", {}},
      {"NamesThatAreNoDevice", "drive name:\t../sda\tsr0\t.\nCan write CD-R:\t1\t1\t1\n", {"sr0"}},
      {"CarriageReturns", "drive name:\tsr0\r\nCan write CD-R:\t1\r\n", {"sr0"}},
  };
  for (const InfoCase& c : cases) {
    std::vector<CdRecorder> expected;
    for (const std::string& n : c.recorders) expected.push_back({n, "/dev/" + n, false, ""});
    EXPECT_EQ(ParseCdromInfo(c.text), expected) << c.name;
  }
}

TEST(RecordingSystem, RecordsActionsAndAnswersFromItsScript) {
  TempDir dir;
  PosixSystem posix;
  RecordingSystem sys(posix);
  sys.windows = {{7, "DrgToDsc - formatting"}, {8, "DrgToDsc"}, {9, "Drag-to-Disc   Eject Options"}};
  sys.recorders = {{"sr0", "/dev/sr0", false, ""}, {"Image", dir.File("disc.iso"), true, dir.File("disc")}};
  sys.executable_path = "/opt/trimora/bin/trimora";

  EXPECT_EQ(sys.FindWindow("DrgToDsc"), 8u);
  EXPECT_EQ(sys.FindWindow("Drag-to-Disc"), 0u);  // exact titles only
  EXPECT_EQ(sys.window_lookups, 2);
  EXPECT_TRUE(sys.ActivateWindowTitled("DrgToDsc"));  // the exact one before a longer title
  EXPECT_TRUE(sys.ActivateWindowTitled("Drag-to-Disc"));  // else the title it begins
  EXPECT_FALSE(sys.ActivateWindowTitled("DirectCD"));
  EXPECT_FALSE(sys.ActivateWindow(5));
  EXPECT_EQ(sys.activated, (std::vector<WindowId>{8, 9, 5}));

  EXPECT_TRUE(sys.Launch({"/opt/roxio/DirectCD", "a b", "$x"}));
  sys.fail_launch = true;
  EXPECT_FALSE(sys.Launch({"xdg-open", dir.File("x.60D")}));
  EXPECT_EQ(sys.launches, (std::vector<std::vector<std::string>>{{"/opt/roxio/DirectCD", "a b", "$x"},
                                                                   {"xdg-open", dir.File("x.60D")}}));
  EXPECT_TRUE(sys.OpenDoor(dir.File("sr-test")));
  sys.fail_open_door = true;
  EXPECT_FALSE(sys.OpenDoor(dir.File("sr-test")));
  EXPECT_EQ(sys.doors_opened, (std::vector<std::string>{dir.File("sr-test"), dir.File("sr-test")}));
  EXPECT_EQ(sys.CdRecorders(), sys.recorders);
  EXPECT_EQ(sys.ExecutablePath(), "/opt/trimora/bin/trimora");
}

TEST(RecordingSystem, FailuresOnRequestChangeNothing) {
  TempDir dir;
  PosixSystem posix;
  RecordingSystem sys(posix);
  WriteText(dir.File("a"), "a");
  ASSERT_EQ(::mkdir(dir.File("keep").c_str(), 0777), 0);
  sys.fail_make_folder = sys.fail_remove_folder = sys.fail_copy = true;
  EXPECT_FALSE(sys.MakeFolder(dir.File("new")));
  EXPECT_FALSE(sys.RemoveFolder(dir.File("keep")));
  EXPECT_FALSE(sys.CopyFile(dir.File("a"), dir.File("b")));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "keep"}));
  EXPECT_EQ(sys.folders_made, std::vector<std::string>{dir.File("new")});
  EXPECT_EQ(sys.folders_removed, std::vector<std::string>{dir.File("keep")});
  EXPECT_EQ(sys.copies, (std::vector<RecordedCopy>{{dir.File("a"), dir.File("b")}}));
}

}  // namespace
}  // namespace trimora::platform

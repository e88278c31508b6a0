#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"

namespace trimora::platform {
namespace {

using testing::Eventually;
using testing::TempDir;
using testing::WriteAll;
using trimora::testing::WriteText;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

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
  IgnoreFileSizeSignal();  // a signal the test ignores must not stay ignored in the program
  const std::vector<std::string> args = {
      "has blank", "$(touch " + dir.File("pwned1") + ")", "`touch " + dir.File("pwned2") + "`",
      "; touch " + dir.File("pwned3"), "*", "'\"\\", "a|b&c>d<e", "", "  padded  ", "--option=x y",
  };
  std::vector<std::string> argv = {WriteReporter(dir)};
  argv.insert(argv.end(), args.begin(), args.end());
  // The test's input and output lead to a file for the launch, so that the
  // program's /dev/null cannot be inherited.
  const int savedIn = ::dup(0), savedOut = ::dup(1);
  const int file = ::open(dir.File("test-stdio").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_TRUE(savedIn >= 0 && savedOut >= 0 && file >= 0);
  ::dup2(file, 0);
  ::dup2(file, 1);
  const bool started = sys.Launch(argv);
  ::dup2(savedIn, 0);
  ::dup2(savedOut, 1);
  for (int fd : {savedIn, savedOut, file}) ::close(fd);
  ASSERT_TRUE(started);
  ASSERT_TRUE(Eventually([&] { return Exists(dir.File("marker")); })) << "the program did not run";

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
  EXPECT_TRUE(Eventually([&] { return !Exists("/proc/" + pid); })) << "process " << pid << " was not reaped";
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

}  // namespace
}  // namespace trimora::platform

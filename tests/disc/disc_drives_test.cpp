#include "disc/disc_drives.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include <fstream>
#include <thread>

#include "platform/fake/recording_system.h"
#include "platform/posix/disc_door.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/environment.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tools/sample_writer.h"

namespace trimora::disc {
namespace {

using namespace trimora::platform;
using trimora::testing::ReadText;
using trimora::testing::WriteText;

using testing::TempDir;

class DiscDrivesTest : public ::testing::Test {
 protected:
  DiscDrivesTest() { system.recorders = {{"sr0", "/dev/sr0", false, "", 0}}; }
  void Settings(const std::string& machine, const std::string& user) {
    WriteText(dir.File("machine.reg"), "Windows Registry Editor Version 5.00\n" + machine);
    WriteText(dir.File("user.reg"), "Windows Registry Editor Version 5.00\n" + user);
  }
  TempDir dir;
  PosixSystem posix;
  RecordingSystem system{posix};
  PosixFileSystem fs;
  RegistryFileStore settings{fs, dir.File("machine.reg"), dir.File("user.reg")};
};

TEST_F(DiscDrivesTest, KernelRecordersThenImageRecordersOfTheMachineThenOfTheUser) {
  Settings("[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n"
           "\"Image\"=\"/srv/evidence.iso\"\n\"Name\"=\"Evidence\"\n\"SizeMB\"=\"650\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 2]\n"
           "\"Name\"=\"no image, skipped\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 3]\n"
           "\"Image\"=\"/srv/b.iso\"\n\"Folder\"=\"/srv/b-disc/\"\n\"SizeMB\"=\"big\"\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 5]\n"
           "\"Image\"=\"/srv/after-the-gap.iso\"\n",
           "[HKEY_CURRENT_USER\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n\"Image\"=\"/home/u/mine.iso\"\n");
  const std::vector<CdRecorder> drives = DiscDrives(system, settings, "/state/discs/");
  const std::vector<CdRecorder> expected = {
      {"sr0", "/dev/sr0", false, "/state/discs/sr0", 0},
      {"Evidence", "/srv/evidence.iso", true, "/srv/evidence.iso.disc", 650LL * 1048576},
      {"b.iso", "/srv/b.iso", true, "/srv/b-disc", 700LL * 1048576},
      {"mine.iso", "/home/u/mine.iso", true, "/home/u/mine.iso.disc", 700LL * 1048576},
  };
  EXPECT_EQ(drives, expected);
  EXPECT_EQ(DiscDrives(system, settings, "/state/discs/"), expected) << "the order is stable";

  EXPECT_EQ(DriveOfPath(drives, "/srv/b-disc/Lobby.60D"), &drives[2]);
  EXPECT_EQ(DriveOfPath(drives, "/srv/b-disc"), &drives[2]);
  EXPECT_EQ(DriveOfPath(drives, "/srv/b-disc-other/Lobby.60D"), nullptr) << "a mere prefix is another folder";
  EXPECT_EQ(DriveOfPath(drives, "/elsewhere/x.60D"), nullptr);
}

// The default image recorder stands in only where no drive is found: its
// image lies in the user's disc folder unless the settings give a full path.
TEST_F(DiscDrivesTest, TheDefaultImageRecorderOnlyWhereNoOtherDriveExists) {
  const std::string fallback =
      "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Default Image Recorder]\n"
      "\"Image\"=\"excerpt.iso\"\n\"Name\"=\"Image recorder\"\n";
  Settings(fallback, "");
  const CdRecorder inUserFolder = {"Image recorder", "/state/discs/excerpt.iso", true,
                                   "/state/discs/excerpt.iso.disc", 700LL * 1048576};
  EXPECT_EQ(DiscDrives(system, settings, "/state/discs"),
            (std::vector<CdRecorder>{{"sr0", "/dev/sr0", false, "/state/discs/sr0", 0}}))
      << "a kernel recorder: no default";
  EXPECT_EQ(DiscDrives(system, settings, ""), std::vector<CdRecorder>{})
      << "no disc folder root: the kernel recorder has no folder for its disc, and is not listed";

  system.recorders.clear();
  EXPECT_EQ(DiscDrives(system, settings, "/state/discs/"), std::vector<CdRecorder>{inUserFolder});
  EXPECT_EQ(DiscDrives(system, settings, ""), std::vector<CdRecorder>{}) << "no disc folder root, no default";

  Settings(fallback, "[HKEY_CURRENT_USER\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n"
                     "\"Image\"=\"/home/u/mine.iso\"\n");
  EXPECT_EQ(DiscDrives(system, settings, "/state/discs"),
            (std::vector<CdRecorder>{{"mine.iso", "/home/u/mine.iso", true, "/home/u/mine.iso.disc", 700LL * 1048576}}))
      << "the user's own recorder: no default";

  Settings("[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Default Image Recorder]\n"
           "\"Image\"=\"/srv/all.iso\"\n\"Folder\"=\"all-disc\"\n\"SizeMB\"=\"100\"\n",
           "[HKEY_CURRENT_USER\\Software\\Trimora\\Disc Drives\\Default Image Recorder]\n\"Image\"=\"/x.iso\"\n");
  EXPECT_EQ(DiscDrives(system, settings, "/state/discs"),
            (std::vector<CdRecorder>{{"all.iso", "/srv/all.iso", true, "/state/discs/all-disc", 100LL * 1048576}}))
      << "a full path stays; only the machine's settings declare the default";
}

// The disc folders lie in the user's own folders; without HOME in the
// environment the home comes from the password database, and a path at the
// root of the machine ("/.local/state/...") is never the answer.
TEST(DiscFolderRootTest, TheUsersStateFolderWithOrWithoutHome) {
  const std::string home = testing::PasswdHome();
  const std::string fromPasswd = home.empty() ? "" : home + "/.local/state/trimora/discs";
  struct Row {
    const char* discDir;
    const char* stateHome;
    const char* home;
    std::string root;
  };
  const Row rows[] = {
      {"/srv/discs/", "/s", "/h", "/srv/discs"},
      {nullptr, "/s/", "/h", "/s/trimora/discs"},
      {"", "", "/home/op", "/home/op/.local/state/trimora/discs"},
      {nullptr, nullptr, nullptr, fromPasswd},
      {nullptr, "", "", fromPasswd},
  };
  testing::ScopedEnvironment environment({"TRIMORA_DISC_DIR", "XDG_STATE_HOME", "HOME"});
  for (const Row& row : rows) {
    testing::ScopedEnvironment::Set("TRIMORA_DISC_DIR", row.discDir);
    testing::ScopedEnvironment::Set("XDG_STATE_HOME", row.stateHome);
    testing::ScopedEnvironment::Set("HOME", row.home);
    EXPECT_EQ(DiscFolderRoot(), row.root) << "HOME " << (row.home ? row.home : "(unset)");
  }
}

// A mark is the program's own only when its text says so and names the
// folder it stands beside: a bare file of its name, a mark copied from
// another folder, or a mark of another kind is none.
TEST_F(DiscDrivesTest, AMarkIsTheProgramsOwnOnlyWhenItSaysSoAndNamesItsFolder) {
  const std::string disc = dir.File("disc"), other = dir.File("other");
  ASSERT_TRUE(fs.MakeFolder(disc));
  ASSERT_TRUE(fs.MakeFolder(other));
  EXPECT_EQ(StateOfMark(fs, MediumFile(disc), disc), MarkState::Missing);
  ASSERT_TRUE(WriteMedium(fs, other, 1048576));
  ASSERT_TRUE(WriteMedium(fs, disc, 2097152));
  EXPECT_EQ(StateOfMark(fs, MediumFile(disc), disc), MarkState::Own);
  EXPECT_EQ(MediumCapacity(fs, disc), 2097152);
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a bare file of its name", [&] { WriteText(ClosingFile(disc), "200"); }},
      {"the mark of another folder", [&] { ASSERT_TRUE(fs.CopyFile(MediumFile(other), ClosingFile(disc))); }},
      {"a medium mark under the closing mark's name", [&] { ASSERT_TRUE(fs.CopyFile(MediumFile(disc), ClosingFile(disc))); }},
      {"a folder", [&] { ASSERT_TRUE(fs.MakeFolder(ClosingFile(disc))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ClosingFile(disc));
    c.make();
    EXPECT_EQ(StateOfMark(fs, ClosingFile(disc), disc), MarkState::Foreign);
    EXPECT_FALSE(BeingClosed(fs, disc));
  }
}

TEST_F(DiscDrivesTest, FreeSpaceIsTheFormattedCapacityLessWhatTheDiscHolds) {
  const std::string disc = dir.File("disc");
  const std::vector<CdRecorder> drives = {{"img", dir.File("disc.iso"), true, disc, 0}};
  EXPECT_EQ(DiscFreeSpaceMB(fs, drives, disc + "/a.60D"), 0) << "no folder, no medium";
  ASSERT_TRUE(fs.MakeFolder(disc));
  EXPECT_EQ(DiscFreeSpaceMB(fs, drives, disc + "/a.60D"), 0) << "not formatted";

  ASSERT_TRUE(WriteMedium(fs, disc, 10 * 1048576));
  EXPECT_EQ(MediumCapacity(fs, disc), 10 * 1048576);
  EXPECT_EQ(DiscFreeSpaceMB(fs, drives, disc + "/a.60D"), 10);

  WriteText(disc + "/one-byte", "x");                       // one sector
  ASSERT_TRUE(fs.MakeFolder(disc + "/Vistane"));             // one sector
  WriteText(disc + "/Vistane/half", std::string(1048576 / 2, 'v'));
  EXPECT_DOUBLE_EQ(DiscFreeSpaceMB(fs, drives, disc + "/a.60D"), 10 - 0.5 - 2 * 2048 / 1048576.0);

  WriteText(MediumFile(disc), "capacity=oops\n");
  EXPECT_EQ(DiscFreeSpaceMB(fs, drives, disc + "/a.60D"), 0) << "a damaged medium file is no disc";
  EXPECT_EQ(MediumCapacity(fs, disc), std::nullopt);

  EXPECT_FALSE(WriteMedium(fs, disc, 1024)) << "a file that is not the program's mark is not overwritten";
  EXPECT_EQ(testing::ReadAll(MediumFile(disc)), (std::vector<std::uint8_t>{'c', 'a', 'p', 'a', 'c', 'i', 't', 'y', '=',
                                                                            'o', 'o', 'p', 's', '\n'}));
  ASSERT_TRUE(fs.Remove(MediumFile(disc)));
  ASSERT_TRUE(WriteMedium(fs, disc, 1024));
  EXPECT_EQ(DiscFreeSpaceMB(fs, drives, disc + "/a.60D"), 0) << "a full disc has no room, never less";
  EXPECT_GT(DiscFreeSpaceMB(fs, drives, dir.File("not-a-disc.60D")), 0) << "elsewhere: the volume's";
}

// Refusals know files by what they are: another spelling of a path ("./",
// "..", a link) is the same file, and so is the other case of a name on a
// case-insensitive file system, or a name through a bind mount; recorders
// that would share a folder, an image or a medium file are refused naming
// both.
TEST_F(DiscDrivesTest, RefusalsCompareFilesNotSpellings) {
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "/disc/sub");
  std::filesystem::create_directories(d + "/out");
  ASSERT_EQ(::symlink((d + "/disc").c_str(), (d + "/link").c_str()), 0);
  struct Case {
    const char* what;
    std::string image, folder;
    const char* refused;  // "" when allowed
  };
  const Case cases[] = {
      {"apart", d + "/out/disc.iso", d + "/disc", ""},
      {"inside through ./", d + "/./disc/x.iso", d + "/disc", "its Image lies inside its Folder"},
      {"inside through ..", d + "/out/../disc/sub/x.iso", d + "/disc", "its Image lies inside its Folder"},
      {"inside through a link", d + "/link/x.iso", d + "/disc", "its Image lies inside its Folder"},
      {"the medium file spelled otherwise", d + "/out/../disc.medium", d + "/disc",
       "its Image is the medium file of its Folder"},
      {"a capture file", d + "/out/clip.60d", d + "/disc", "its Image is named as a capture file"},
      {"a Folder whose name is not UTF-8", d + "/out/x.iso", d + "/disc\xff", "has a name that is not UTF-8"},
      {"an Image whose name is not UTF-8", d + "/out/x\xc3(.iso", d + "/disc", "has a name that is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refused = RecorderRefusal(fs, {"img", c.image, true, c.folder, 0});
    if (*c.refused == '\0')
      EXPECT_EQ(refused, "");
    else
      EXPECT_NE(refused.find(c.refused), std::string::npos) << refused;
  }
  struct Pair {
    const char* what;
    CdRecorder a, b;
    bool refused;
  };
  const Pair pairs[] = {
      {"each its own", {"A", d + "/out/a.iso", true, d + "/a", 0}, {"B", d + "/out/b.iso", true, d + "/b", 0}, false},
      {"one folder, spelled twice", {"A", d + "/out/a.iso", true, d + "/disc", 0},
       {"B", d + "/out/b.iso", true, d + "/./disc", 0}, true},
      {"a folder inside the other", {"A", d + "/out/a.iso", true, d + "/disc", 0},
       {"B", d + "/out/b.iso", true, d + "/link/sub", 0}, true},
      {"A's image is B's medium file", {"A", d + "/b.medium", true, d + "/a", 0},
       {"B", d + "/out/b.iso", true, d + "/b", 0}, true},
      {"one image", {"A", d + "/out/x.iso", true, d + "/a", 0}, {"B", d + "/out/../out/x.iso", true, d + "/b", 0},
       true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    const std::vector<CdRecorder> drives = {p.a, p.b};
    const std::string refused = SharedRefusal(drives, drives[0]);
    EXPECT_EQ(!refused.empty(), p.refused) << refused;
    if (p.refused) {
      EXPECT_NE(refused.find("\"A\" (Image \"" + p.a.device), std::string::npos) << refused;
      EXPECT_NE(refused.find("\"B\" (Image \"" + p.b.device), std::string::npos) << refused;
      EXPECT_EQ(SharedRefusal(drives, drives[1]).empty(), false) << "both are refused";
    }
  }
  // One door for every spelling of a folder.
  EXPECT_EQ(platform::DoorSocketPath(d + "/disc"), platform::DoorSocketPath(d + "/./disc"));
  EXPECT_EQ(platform::DoorSocketPath(d + "/disc"), platform::DoorSocketPath(d + "/link"));
  EXPECT_NE(platform::DoorSocketPath(d + "/disc"), platform::DoorSocketPath(d + "/out"));
}

// Through a bind mount the image is inside the folder it names otherwise.
// A recording is known by its blocks, not by its name: an Image that
// holds capture blocks is refused whatever it is called, and an earlier
// disc image or a file of other bytes is not.
TEST_F(DiscDrivesTest, AnImageThatHoldsARecordingIsRefusedWhateverItsName) {
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "/disc");
  auto sample = [&](const std::string& path, bool is20D) {
    tools::SampleOptions o;
    o.is20D = is20D;
    o.typeByte = is20D ? 0x60 : 0x30;
    o.blocks = 2;
    o.cameras = 2;
    tools::WriteSample(path, o);
  };
  sample(d + "/recording-60.iso", false);
  sample(d + "/recording-20.iso", true);
  // An excerpt of one short block, as the camera filter ends one: data
  // sectors, then its directory.
  {
    std::string block = ReadText(d + "/recording-60.iso").substr(0, capture::BlockSize);
    WriteText(d + "/short-excerpt.iso", block.substr(0, 4 * 512) + block.substr(capture::k60D.directoryOffset));
  }
  std::string image(4 * capture::BlockSize, '\0');
  image.replace(0x8001, 5, "CD001");
  WriteText(d + "/earlier-disc.iso", image);
  WriteText(d + "/small.iso", "x");
  ASSERT_EQ(::mkfifo((d + "/fifo.iso").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string image;
    bool refused;
  };
  const Case cases[] = {
      {"a 60D recording named x.iso", d + "/recording-60.iso", true},
      {"a 20D recording named x.iso", d + "/recording-20.iso", true},
      {"an excerpt of one short block", d + "/short-excerpt.iso", true},
      {"an earlier disc image", d + "/earlier-disc.iso", false},
      {"a small file", d + "/small.iso", false},
      {"no file yet", d + "/new.iso", false},
      {"a FIFO (never opened)", d + "/fifo.iso", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refused = RecorderRefusal(fs, {"img", c.image, true, d + "/disc", 0});
    if (c.refused)
      EXPECT_NE(refused.find("its Image is a capture file (it holds a recording's blocks)"), std::string::npos)
          << refused;
    else
      EXPECT_EQ(refused, "");
  }
}

// Runs as root in a mount namespace of its own, where there is one.
TEST_F(DiscDrivesTest, RefusalsThroughABindMount) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  const std::string folder = dir.File("disc"), bound = dir.File("bound");
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(bound);
  const pid_t child = ::fork();
  if (child == 0) {
    // 77: no namespace of its own here; 0: refused; 1: not refused.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    const bool refused = !RecorderRefusal(fs, {"img", bound + "/x.iso", true, folder, 0}).empty();
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the image through the bind mount is inside the folder";
}

// The path of a program of the machine's, or "" when it is missing.
std::string Tool(const char* name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (::access((std::string(folder) + name).c_str(), X_OK) == 0) return std::string(folder) + name;
  return "";
}

// The first line a command prints, and whether it ended well.
bool FirstLine(const std::string& command, std::string* line) {
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return false;
  char buffer[512] = {};
  const bool got = std::fgets(buffer, sizeof buffer, out) != nullptr;
  line->assign(buffer);
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return ::pclose(out) == 0 && got;
}

// On exFAT, which takes names that differ only in case for one, an Image
// spelled in the other case of its Folder's name still lies inside it or is
// its medium file, two recorders whose Folders differ in case share one,
// and such a Folder has one door. The file system is an exFAT image on a
// loop device, mounted through FUSE in a mount namespace of the test's own;
// without root, the tools, a free loop device or a namespace the test skips
// and says which was missing.
TEST_F(DiscDrivesTest, RefusalsOnACaseInsensitiveFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "a loop device and a mount need root";
  const std::string mkfs = Tool("mkfs.exfat"), fuse = Tool("mount.exfat-fuse"), losetup = Tool("losetup");
  if (mkfs.empty() || fuse.empty() || losetup.empty())
    GTEST_SKIP() << "mkfs.exfat, mount.exfat-fuse or losetup is missing (exfatprogs, exfat-fuse, util-linux)";
  const std::string image = dir.File("exfat.img"), mount = dir.File("mnt"), report = dir.File("report");
  std::filesystem::create_directories(mount);
  WriteText(image, "");
  std::filesystem::resize_file(image, 16 * 1048576);
  std::string line;
  ASSERT_TRUE(FirstLine(mkfs + " '" + image + "' 2>&1", &line)) << line;
  std::string loop;
  if (!FirstLine(losetup + " -f --show '" + image + "' 2>&1", &loop)) GTEST_SKIP() << "no loop device here: " << loop;
  const pid_t child = ::fork();
  if (child == 0) {
    // 77: no namespace or mount here; otherwise what went wrong, in report.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        std::system((fuse + " -o noatime '" + loop + "' '" + mount + "' >/dev/null 2>&1").c_str()) != 0)
      ::_exit(77);
    std::string wrong;
    auto expect = [&](bool holds, const std::string& what) {
      if (!holds) wrong += what + "\n";
    };
    const std::string m = mount;
    std::filesystem::create_directories(m + "/disc");
    std::filesystem::create_directories(m + "/out");
    WriteText(m + "/disc/clip.60D", "an excerpt");
    expect(RecorderRefusal(fs, {"img", m + "/out/excerpt.iso", true, m + "/disc", 0}).empty(), "apart is refused");
    expect(RecorderRefusal(fs, {"img", m + "/Disc/excerpt.iso", true, m + "/disc", 0}).find("inside its Folder") !=
               std::string::npos,
           "the image in the folder spelled Disc is not refused");
    expect(RecorderRefusal(fs, {"img", m + "/disc.MEDIUM", true, m + "/disc", 0}).find("medium file") != std::string::npos,
           "the image disc.MEDIUM is not refused");
    expect(RecorderRefusal(fs, {"img", m + "/OUT/x.iso", true, m + "/Out/../DISC", 0}).empty(),
           "an image apart, both spelled otherwise, is refused");
    const std::vector<CdRecorder> drives = {{"A", m + "/out/a.iso", true, m + "/disc", 0},
                                            {"B", m + "/out/b.iso", true, m + "/DISC", 0}};
    expect(!SharedRefusal(drives, drives[0]).empty(), "two recorders of one folder are not refused");
    expect(platform::DoorSocketPath(m + "/disc") == platform::DoorSocketPath(m + "/DISC"),
           "the folder spelled twice has two doors");
    expect(platform::DoorSocketPath(m + "/disc") != platform::DoorSocketPath(m + "/out"), "two folders share a door");
    WriteText(report, wrong);
    ::umount2(mount.c_str(), MNT_DETACH);
    ::_exit(0);
  }
  int status = 0;
  const bool waited = ::waitpid(child, &status, 0) == child;
  FirstLine(losetup + " -d '" + loop + "' 2>&1", &line);
  ASSERT_TRUE(waited && WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace or FUSE mount of exFAT here";
  EXPECT_EQ(ReadText(report), "");
}

TEST(DiscDoorTest, OnlyAHeldDriveTakesTheEjectAndOnlyOneProgramHoldsIt) {
  TempDir dir;
  const std::string disc = dir.File("disc");
  EXPECT_FALSE(RingDoor(disc)) << "nobody holds the drive";
  const int held = HoldDoor(disc);
  ASSERT_GE(held, 0);
  EXPECT_EQ(HoldDoor(disc), -1) << "a second program cannot hold the same drive";
  // The holder takes what arrives at its socket for as long as the ring is
  // under way; the ring waits for the answer.
  std::atomic<bool> ringing{true};
  bool taken = false;
  std::thread holder([&] {
    while (!taken && ringing) {
      pollfd waiting{held, POLLIN, 0};
      if (::poll(&waiting, 1, 10) > 0) taken = TakeEjectRequest(held);
    }
  });
  EXPECT_TRUE(RingDoor(disc));
  ringing = false;
  holder.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(RingDoor(dir.File("other-disc")));
  ::close(held);
  EXPECT_FALSE(RingDoor(disc)) << "a program that has ended holds nothing";
}

}  // namespace
}  // namespace trimora::disc

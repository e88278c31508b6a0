// trimora-cli cut, run as a program: the engine each choice leads to, the
// checks of "Save File", usage errors, and the failures that must leave
// nothing behind -- a file-size limit reached mid-copy, a volume too small,
// Ctrl-C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "capture/codecs.h"
#include "capture/format.h"
#include "extract/camera_selection.h"
#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using capture::BlockSize;
using capture::DirectoryLayout;
using testing::CliResult;
using testing::ReadAll;
using testing::RunCli;
using testing::RunProgram;
using testing::TempDir;

const char* kWriteError = "Error writing file ...\n";

std::vector<std::string> Temporaries(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& name : dir.Entries())
    if (name.rfind("WAV", 0) == 0) out.push_back(name);
  return out;
}

class CutTest : public ::testing::Test {
 protected:
  tools::SampleSummary Sample(const std::string& name, std::int32_t blocks, std::int32_t cameras = 16,
                              std::uint32_t absent = 0) {
    tools::SampleOptions o;
    o.is20D = capture::IsKind20D(name);
    o.typeByte = o.is20D ? 0x60 : 0x30;
    o.blocks = blocks;
    o.cameras = cameras;
    o.absentCameras = absent;
    o.imagesPerBlock = 16;
    return tools::WriteSample(dir_.File(name), o);
  }
  std::string F(const std::string& name) const { return dir_.File(name); }
  bool Exists(const std::string& name) const { return access(F(name).c_str(), F_OK) == 0; }

  TempDir dir_;
};

TEST_F(CutTest, AllCamerasCopyWholeBlocksByteForByte) {
  Sample("s.60D", 4);
  CliResult r = RunCli({"cut", F("s.60D"), F("o.60D")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadAll(F("o.60D")), ReadAll(F("s.60D")));
  r = RunCli({"cut", F("s.60D"), F("p.60D"), "--first-block", "2", "--last-block", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto src = ReadAll(F("s.60D"));
  EXPECT_EQ(ReadAll(F("p.60D")), std::vector<std::uint8_t>(src.begin() + BlockSize, src.begin() + 3 * BlockSize));
  EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(CutTest, DryRunSaysWhichEngineRunsOverWhichCameras) {
  // Cameras 1 to 6 take part, camera 4 never appears.
  Sample("s.60D", 3, 6, 1u << 3);
  struct Case {
    std::vector<std::string> options;
    std::string json;
  };
  const std::string range = R"("kind": "60D", "first_block": 1, "last_block": 3, "blocks": 3, )";
  const Case cases[] = {
      {{}, R"({"engine": "block-copy", )" + range + R"("cameras": [1, 2, 3, 5, 6], "size_mb": 6})"},
      // Every present camera, plus absent ones: still whole blocks.
      {{"--cameras", "1-3,5,6"}, R"({"engine": "block-copy", )" + range + R"("cameras": [1, 2, 3, 5, 6], "size_mb": 6})"},
      {{"--cameras", "1-9"}, R"({"engine": "block-copy", )" + range + R"("cameras": [1, 2, 3, 5, 6], "size_mb": 6})"},
      {{"--cameras", "2,4-5"}, R"({"engine": "camera-filter", )" + range + R"("cameras": [2, 5], "size_mb": 6})"},
      {{"--cameras", " 6 "}, R"({"engine": "camera-filter", )" + range + R"("cameras": [6], "size_mb": 6})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "--dry-run", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.json + "\n");
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"s.60D"});
}

TEST_F(CutTest, ASubsetGoesThroughTheCameraFilter) {
  Sample("s.20D", 3);
  CliResult r = RunCli({"cut", F("s.20D"), F("o.20D"), "--cameras", "1,3,5-8", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("outcome": "done", "engine": "camera-filter", "kind": "20D")"), std::string::npos) << r.out;
  auto out = ReadAll(F("o.20D"));
  ASSERT_GT(out.size(), 3072u);
  EXPECT_LT(out.size(), ReadAll(F("s.20D")).size());
  EXPECT_EQ(out[out.size() - 3072 + capture::DirTypeByte], 0x60);  // a 20D file from a 20D source
}

// Of a 32-camera source a subset keeps cameras 1 to 16 only, so a subset
// holding any of 17 to 32 is refused instead of written without them.
TEST_F(CutTest, SubsetWithCamerasAbove16IsRefused) {
  tools::SampleOptions o;
  o.layout = DirectoryLayout::SixByte;
  o.typeByte = 0x20;
  o.blocks = 2;
  o.cameras = 32;
  o.imagesPerBlock = 64;
  tools::WriteSample(F("s.60D"), o);
  for (const char* cameras : {"20", "1,20"}) {
    SCOPED_TRACE(cameras);
    CliResult r = RunCli({"cut", F("s.60D"), F("o.60D"), "--cameras", cameras});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(extract::kHighCamerasMessage) + "\n");
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"s.60D"});
  CliResult r = RunCli({"cut", F("s.60D"), F("o.60D"), "--cameras", "1-16", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("engine": "camera-filter")"), std::string::npos) << r.out;
}

TEST_F(CutTest, TimeRangeFollowsTheRulesOfConfirm) {
  tools::SampleSummary s = Sample("s.60D", 4);
  auto iso = [](std::int32_t seconds) {
    return capture::IsoDateTimeText(capture::SecondsToDateTime(seconds));
  };
  struct Case {
    std::string from, to;
    int status;
    std::string out;  // the block range, or the message on stderr
  };
  const Case cases[] = {
      {iso(s.blockStart[2]), iso(s.blockEnd[3]), 0, "\"first_block\": 2, \"last_block\": 3"},
      {iso(s.blockStart[2] + 1), "", 0, "\"first_block\": 2, \"last_block\": 4"},
      {"", iso(s.blockEnd[1]), 0, "\"first_block\": 1, \"last_block\": 1"},
      {iso(s.blockStart[1] - 1), "", 1,
       "The Start Time you selected falls outside the time range of the sorce file. Please select a new time!\n"},
      {iso(s.blockStart[4] + 1), "", 1,
       "The Start Time you selected falls outside the time range of the sorce file. Please select a new time!\n"},
      {"", iso(s.blockEnd[4] + 1), 1,
       "The End Time you selected falls outside the time range of the sorce file. Please select a new time!\n"},
      {iso(s.blockEnd[2]), iso(s.blockEnd[2]), 1, "The Start Time should be earlier than the End Time!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " .. " + c.to);
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "--dry-run", "--json"};
    if (!c.from.empty()) args.insert(args.end(), {"--from", c.from});
    if (!c.to.empty()) args.insert(args.end(), {"--to", c.to});
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.err, c.out);
    }
  }
  // Date and time may be joined by 'T' or a blank.
  std::string blank = iso(s.blockStart[2]);
  blank[10] = ' ';
  EXPECT_EQ(RunCli({"cut", F("s.60D"), F("o.60D"), "--dry-run", "--from", blank}).status, 0);
}

TEST_F(CutTest, RefusalsAndUsageErrors) {
  Sample("s.60D", 3, 4);
  testing::WriteAll(F("old.60D"), {1, 2, 3});
  testing::WriteAll(F("bad.60D"), std::vector<std::uint8_t>(BlockSize + 7, 0));
  ASSERT_EQ(link(F("s.60D").c_str(), F("link.60D").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a prefix of stderr
  };
  const Case cases[] = {
      {{F("bad.60D"), F("o.60D")}, 1, "This file is not a valid source file!\n"},
      {{F("missing.60D"), F("o.60D")}, 1, "This file is not a valid source file!\n"},
      {{F("s.60D"), F("old.60D")}, 1, "File '" + F("old.60D") + "' already exists."},
      {{F("s.60D"), F("s.60D"), "-y"}, 1, "The target file cannot be the source file!\n"},
      {{F("s.60D"), F("link.60D"), "-y"}, 1, "The target file cannot be the source file!\n"},
      {{F("s.60D"), F("o.60D"), "--cameras", "9-12"}, 1, "Please select at least one camera!\n"},
      {{F("s.60D"), F("nofolder/o.60D")}, 1, "The target's folder does not exist"},
      {{F("s.60D"), F("o.20D")}, 2, "trimora-cli cut: A .60D source"},
      {{F("s.60D"), F("o.60D"), "--cameras", "0"}, 2, "trimora-cli cut: --cameras"},
      {{F("s.60D"), F("o.60D"), "--cameras", "3-1"}, 2, "trimora-cli cut: --cameras"},
      {{F("s.60D"), F("o.60D"), "--cameras", "1,,2"}, 2, "trimora-cli cut: --cameras"},
      {{F("s.60D"), F("o.60D"), "--last-block", "4"}, 2, "trimora-cli cut: --first-block and --last-block"},
      {{F("s.60D"), F("o.60D"), "--first-block", "3", "--last-block", "2"}, 2, "trimora-cli cut: --first-block"},
      {{F("s.60D"), F("o.60D"), "--from", "2023-13-01 00:00:00"}, 2, "trimora-cli cut: --from"},
      {{F("s.60D"), F("o.60D"), "--from", "x", "--first-block", "1"}, 2, "trimora-cli cut: --from/--to"},
      {{F("s.60D")}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"cut"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    CliResult r = RunCli(args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  EXPECT_FALSE(Exists("o.60D"));
  EXPECT_EQ(ReadAll(F("old.60D")), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadAll(F("s.60D")).size(), 3u * BlockSize);
  EXPECT_TRUE(Temporaries(dir_).empty());
  // -y replaces an existing target.
  EXPECT_EQ(RunCli({"cut", F("s.60D"), F("old.60D"), "-y"}).status, 0);
  EXPECT_EQ(ReadAll(F("old.60D")), ReadAll(F("s.60D")));
}

TEST_F(CutTest, MachineReadableProgress) {
  Sample("s.60D", 4);
  CliResult r = RunCli({"cut", F("s.60D"), F("o.60D"), "--progress"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "block=1\nblocks=4\npercent=23.8\nprogress=continue\n"
            "block=2\nblocks=4\npercent=47.5\nprogress=continue\n"
            "block=3\nblocks=4\npercent=71.2\nprogress=continue\n"
            "block=4\nblocks=4\npercent=95.0\nprogress=continue\n"
            "block=4\nblocks=4\npercent=100.0\nprogress=end\n");
  EXPECT_EQ(r.err, "");  // no bar: stderr is not a terminal
}

// On a terminal (script(1) gives the program one) a bar on stderr follows the
// blocks and the run ends with the window's status text.
TEST_F(CutTest, ProgressBarOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (bsdutils) is not installed";
  Sample("s.60D", 3);
  CliResult r = RunProgram({"/usr/bin/script", "-qec",
                            std::string(TRIMORA_CLI) + " cut " + F("s.60D") + " " + F("o.60D"), "/dev/null"});
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"] 32%  block 1/3", "] 63%  block 2/3", "] 95%  block 3/3", "] 100%  block 3/3",
                           "File saving has been done!"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  EXPECT_TRUE(Exists("o.60D"));
}

TEST_F(CutTest, DamagedImagesAreReportedAndTheStatusSaysSo) {
  tools::SampleSummary s = Sample("s.60D", 2);
  FILE* f = std::fopen(F("s.60D").c_str(), "r+b");
  ASSERT_TRUE(f);
  std::fseek(f, static_cast<long>(s.images[0].imageOffset) + capture::ImageLengthField60D, SEEK_SET);
  std::fputc(0x7F, f);  // a length far past the block
  std::fclose(f);
  CliResult r = RunCli({"cut", F("s.60D"), F("o.60D"), "--cameras", "1-15"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, s.images[0].camera < 15 ? "1 damaged image was left out.\n" : "");
  EXPECT_TRUE(Exists("o.60D"));
}

// Runs the program with stdout on a pipe that is full before it starts, so
// that its first progress record blocks until the pipe is drained. The
// interrupt comes while the excerpt is being written; afterwards nothing of
// it may be left.
struct Interrupted {
  int status = -1;
  std::string err;
};

// True when process pid holds a file in dir open: its excerpt, which has no
// name there while it is written.
bool WritesInto(pid_t pid, const TempDir& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char link[4096];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<std::size_t>(n)).rfind(dir.path() + "/", 0) == 0 &&
          std::string(link, static_cast<std::size_t>(n)).find("/s.60D") == std::string::npos)
        found = true;
    }
    closedir(d);
  }
  return found;
}

Interrupted InterruptMidway(const TempDir& dir, std::vector<std::string> args, int signal) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  char fill[256] = {};
  while (write(fds[1], fill, sizeof fill) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  TempDir scratch;
  const std::string errPath = scratch.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), TRIMORA_CLI);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  Interrupted out;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return out;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  for (int i = 0; i < 1000 && !WritesInto(pid, dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(WritesInto(pid, dir)) << "the excerpt was never started";
  kill(pid, signal);
  char buf[4096];
  while (read(fds[0], buf, sizeof buf) > 0) {
  }
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  auto err = ReadAll(errPath);
  out.err.assign(err.begin(), err.end());
  return out;
}

TEST_F(CutTest, InterruptCancelsAsTheCancelButtonDoes) {
  Sample("s.60D", 6);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int signal;
  };
  const Case cases[] = {
      {"block copy, SIGINT", {}, SIGINT},
      {"camera filter, SIGTERM", {"--cameras", "1-8"}, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteAll(F("o.60D"), {5});
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "-y", "--progress"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Interrupted r = InterruptMidway(dir_, args, c.signal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cancelled: no file was written.\n");
    // The older file under the target's name is as it was, and nothing else is left.
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"o.60D", "s.60D"}));
    EXPECT_EQ(ReadAll(F("o.60D")), (std::vector<std::uint8_t>{5}));
  }
}

// A file-size limit stops the write mid-copy as a full disk does (the program
// ignores SIGXFSZ, so the write fails with EFBIG).
TEST_F(CutTest, FileSizeLimitMidCopyFailsWithOneMessageAndLeavesNothing) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  Sample("s.60D", 6);
  // Past the first block of either output.
  const std::string limit = "--fsize=" + std::to_string(BlockSize + 12345);
  for (std::vector<std::string> options : {std::vector<std::string>{}, std::vector<std::string>{"--cameras", "2-16"}}) {
    SCOPED_TRACE(options.empty() ? "block copy" : "camera filter");
    std::vector<std::string> args{"/usr/bin/prlimit", limit, TRIMORA_CLI, "cut", F("s.60D"), F("o.60D")};
    args.insert(args.end(), options.begin(), options.end());
    CliResult r = RunProgram(args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kWriteError);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"s.60D"});
  }
}

// A volume smaller than the excerpt is refused before anything is written.
TEST_F(CutTest, TooSmallAVolumeIsRefusedBeforeWriting) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir mnt;
  if (mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  Sample("s.60D", 5);  // 10 MB
  CliResult r = RunCli({"cut", F("s.60D"), mnt.File("o.60D")});
  CliResult fits = RunCli({"cut", F("s.60D"), mnt.File("p.60D"), "--last-block", "3"});  // 6 MB
  std::vector<std::string> left = mnt.Entries();
  umount(mnt.path().c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "There is not enough space on the disk for the selected file!\n");
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(left, std::vector<std::string>{"p.60D"});
}

}  // namespace
}  // namespace trimora

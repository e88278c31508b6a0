// trimora-cli cut, run as a program: the engine each choice leads to, the
// checks of "Save File", usage errors, and the failures that must leave
// nothing behind -- a file-size limit reached mid-copy, a volume too small,
// Ctrl-C.
#include <algorithm>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture/codecs.h"
#include "capture/format.h"
#include "extract/camera_selection.h"
#include "tests/cli/cli_run.h"
#include "tests/common/terminal.h"
#include "tests/common/eventually.h"
#include "tests/common/name_state.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using capture::BlockSize;
using capture::DirectoryLayout;
using testing::CliResult;
using testing::DescribeName;
using testing::ReadAll;
using testing::RunCli;
using testing::RunProgram;
using testing::TempDir;

// The engine's message, then the target and the system's reason, ending in
// reason.
void ExpectWriteError(const std::string& err, const std::string& target, const std::string& reason) {
  const std::string head = "Error writing file ...\n  " + target + " could not be written: ";
  EXPECT_EQ(err.substr(0, head.size()), head) << err;
  EXPECT_TRUE(err.ends_with(reason + "\n")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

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
      // The message first; a time outside the source is followed by the source's range.
      EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.out);
      const bool outside = c.out.find("outside") != std::string::npos;
      EXPECT_EQ(r.err.find("\n  the source runs from ") != std::string::npos, outside) << r.err;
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
    std::string err;  // a prefix of stderr (all of it where it ends with its line)
  };
  const Case cases[] = {
      {{F("bad.60D"), F("o.60D")}, 1, "This file is not a valid source file!\n"},
      {{F("missing.60D"), F("o.60D")}, 1, "This file is not a valid source file!\n"},
      {{F("s.60D"), F("old.60D")},
       1,
       "File '" + F("old.60D") + "' already exists. Use -y (--overwrite) to replace it.\n"},
      {{F("s.60D"), F("s.60D"), "-y"}, 1, "The target file cannot be the source file!\n"},
      {{F("s.60D"), F("link.60D"), "-y"}, 1, "The target file cannot be the source file!\n"},
      {{F("s.60D"), F("o.60D"), "--cameras", "9-12"}, 1, "Please select at least one camera!\n"},
      {{F("s.60D"), F("nofolder/o.60D")}, 1, "The target's folder does not exist"},
      {{F("s.60D"), F("o.20D")}, 2, "trimora-cli cut: A .60D source"},
      {{F("s.60D"), F("o.60D"), "--cameras", "0"}, 2, "trimora-cli cut: --cameras"},
      {{F("s.60D"), F("o.60D"), "--cameras", "3-1"}, 2, "trimora-cli cut: --cameras"},
      {{F("s.60D"), F("o.60D"), "--cameras", "1,,2"}, 2, "trimora-cli cut: --cameras"},
      {{F("s.60D"), F("o.60D"), "--cameras", ""}, 2, "trimora-cli cut: --cameras: an empty list keeps no camera"},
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
  if (const std::string why = testing::WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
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

// How a background run ended.
struct Ended {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string err;
  std::string out;  // what the program wrote into the full pipe (the pipe's own filling left out)
};

// True when process pid holds a file in folder open, other than the source
// s.60D: its excerpt, which has no name there while it is written.
bool WritesInto(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char link[4096];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<std::size_t>(n)).rfind(folder + "/", 0) == 0 &&
          std::string(link, static_cast<std::size_t>(n)).find("/s.60D") == std::string::npos)
        found = true;
    }
    closedir(d);
  }
  return found;
}

// Whether user 65534 may run the program under test: a build in a folder of
// mode 0700 (a checkout in a private folder, say) is out of its reach.
bool AnotherUserRunsTheProgram() {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(access(TRIMORA_CLI, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// trimora-cli started in the background. Unless the test gives another
// descriptor, its stdout is a pipe that is full before it starts, so that
// with --progress its first record blocks until Finish drains the pipe: the
// excerpt is being written, and stays so while the test acts.
class Background {
 public:
  struct Options {
    int stdoutFd = -1;              // -1: the full pipe
    bool ignorePipeSignal = false;  // a write to a closed pipe then fails instead of killing
    bool asAnotherUser = false;     // as user 65534 where the test runs as root
  };

  explicit Background(std::vector<std::string> args) : Background(std::move(args), Options{}) {}
  Background(std::vector<std::string> args, Options options) {
    int out = options.stdoutFd;
    if (out < 0) {
      int fds[2];
      EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
      fcntl(fds[1], F_SETPIPE_SZ, 4096);
      fcntl(fds[1], F_SETFL, O_NONBLOCK);
      char fill[256] = {};
      while (write(fds[1], fill, sizeof fill) > 0) {
      }
      fcntl(fds[1], F_SETFL, 0);
      pipe_ = fds[0];
      out = fds[1];
    }
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    args.insert(args.begin(), TRIMORA_CLI);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool drop = options.asAnotherUser && geteuid() == 0;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out, 1);
      dup2(err, 2);
      signal(SIGPIPE, options.ignorePipeSignal ? SIG_IGN : SIG_DFL);
      if (drop && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    EXPECT_GT(pid_, 0);
    if (pipe_ >= 0) close(out);
    close(err);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits until the program has its excerpt open in folder; false at once
  // when it ended before that.
  bool WaitUntilWritingInto(const std::string& folder) {
    bool ended = false;
    testing::Eventually([&] {
      siginfo_t info{};
      ended = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
      return ended || WritesInto(pid_, folder);
    });
    return !ended && WritesInto(pid_, folder);
  }
  void Signal(int sig) { kill(pid_, sig); }

  // Drains stdout and waits for the end. A run that does not end within two
  // minutes (one hanging on a FIFO, say) is killed and reported as hung.
  Ended Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int wstatus = 0;
    bool hung = false;
    for (;;) {
      if (pipe_ >= 0) {
        pollfd p{pipe_, POLLIN, 0};
        char buf[4096];
        if (poll(&p, 1, 100) > 0) {
          if (const ssize_t n = read(pipe_, buf, sizeof buf); n > 0) {
            drained_.append(buf, static_cast<std::size_t>(n));
            continue;
          }
          close(pipe_);
          pipe_ = -1;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        hung = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &wstatus, 0);
        break;
      }
    }
    pid_ = -1;
    Ended out;
    out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    auto err = ReadAll(errPath_);
    out.err.assign(err.begin(), err.end());
    if (hung) out.err += "(hung: killed after two minutes)";
    out.out = drained_.substr(std::min(drained_.find_first_not_of('\0'), drained_.size()));
    return out;
  }

 private:
  TempDir scratch_;
  std::string errPath_ = scratch_.File("stderr");
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::string drained_;
};

// Interrupts a run while its excerpt is being written; afterwards nothing of
// it may be left.
Ended InterruptMidway(const TempDir& dir, std::vector<std::string> args, int signal) {
  Background run(std::move(args));
  EXPECT_TRUE(run.WaitUntilWritingInto(dir.path())) << "the excerpt was never started";
  run.Signal(signal);
  return run.Finish();
}

TEST_F(CutTest, InterruptCancelsAsTheCancelButtonDoes) {
  Sample("s.60D", 6);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int signal;
    bool redo;  // the older file is an excerpt cut before, else one byte
  };
  const Case cases[] = {
      {"block copy, SIGINT", {}, SIGINT, false},
      {"camera filter, SIGTERM", {"--cameras", "1-8"}, SIGTERM, false},
      {"redo of an excerpt, SIGINT", {"--first-block", "2"}, SIGINT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteAll(F("o.60D"), {5});
    if (c.redo) {
      ASSERT_EQ(RunCli({"cut", F("s.60D"), F("o.60D"), "-y", "--last-block", "3"}).status, 0);
    }
    const std::vector<std::uint8_t> old = ReadAll(F("o.60D"));
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "-y", "--progress"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Ended r = InterruptMidway(dir_, args, c.signal);
    EXPECT_EQ(r.status, 128 + c.signal);
    EXPECT_EQ(r.err, "Cancelled: no file was written.\n");
    // The older file under the target's name is as it was, and nothing else is left.
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"o.60D", "s.60D"}));
    EXPECT_EQ(ReadAll(F("o.60D")), old);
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
    ExpectWriteError(r.err, F("o.60D"), "File too large");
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
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "There is not enough space on the disk for the selected file!\n");
  EXPECT_TRUE(r.err.find("\n  the excerpt needs 10 MB; " + mnt.path()) != std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(" has 8 MB free\n")) << r.err;
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(left, std::vector<std::string>{"p.60D"});
}

// What is not a regular file under the target's name is refused before
// anything is written, with -y or without, and stays as it was: a device is
// not written to, a FIFO is not opened (the run does not hang), a link is
// not followed.
TEST_F(CutTest, ATargetThatIsNotARegularFileIsRefusedAndKept) {
  Sample("s.60D", 2);
  testing::WriteAll(F("pointee"), {7, 7});
  struct Kind {
    const char* what;
    std::function<int(const std::string&)> make;
  };
  const Kind kinds[] = {
      {"character device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)); }},
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644); }},
      {"symbolic link", [](const std::string& p) { return symlink("pointee", p.c_str()); }},
      {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0755); }},
  };
  TempDir scratch;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    if (k.make(F("n.60D")) != 0) {
      std::printf("[   NOTE   ] cannot make a %s here: %s\n", k.what, std::strerror(errno));
      continue;
    }
    const std::string was = DescribeName(F("n.60D"));
    for (bool replace : {true, false}) {
      std::vector<std::string> args{"cut", F("s.60D"), F("n.60D")};
      if (replace) args.push_back("-y");
      const int out = open(scratch.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      Background run(args, {.stdoutFd = out});
      close(out);
      Ended r = run.Finish();
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(extract::kTargetNotRegularMessage) + "\n");
      EXPECT_EQ(DescribeName(F("n.60D")), was);
    }
    std::filesystem::remove(F("n.60D"));
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"pointee", "s.60D"}));
  }
}

// Something that takes the target's name while the excerpt is written is
// kept: a file when -y was not given, anything but a regular file with -y.
TEST_F(CutTest, WhatAppearsUnderTheNameDuringTheCutIsKept) {
  Sample("s.60D", 4);
  testing::WriteAll(F("pointee"), {7, 7});
  struct Case {
    const char* what;
    bool replace;
    std::function<int(const std::string&)> make;
    std::string err;
  };
  const std::string exists = "File '" + F("o.60D") + "' already exists.\n";
  const std::string notRegular = std::string(extract::kTargetNotRegularMessage) + "\n";
  const Case cases[] = {
      {"a file, without -y", false, [](const std::string& p) { testing::WriteAll(p, {1, 2, 3}); return 0; }, exists},
      {"a FIFO, with -y", true, [](const std::string& p) { return mkfifo(p.c_str(), 0644); }, notRegular},
      {"a symbolic link, with -y", true, [](const std::string& p) { return symlink("pointee", p.c_str()); },
       notRegular},
      {"a folder, with -y", true, [](const std::string& p) { return mkdir(p.c_str(), 0755); }, notRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "--progress"};
    if (c.replace) args.push_back("-y");
    Background run(args);
    ASSERT_TRUE(run.WaitUntilWritingInto(dir_.path())) << "the excerpt was never started";
    ASSERT_EQ(c.make(F("o.60D")), 0);
    const std::string was = DescribeName(F("o.60D"));
    Ended r = run.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(DescribeName(F("o.60D")), was);
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"o.60D", "pointee", "s.60D"}));
    std::filesystem::remove(F("o.60D"));
  }
}

// Two cuts to one name at once: without -y exactly one names its excerpt
// and the other is refused; with -y both finish. Either way the target is
// one whole excerpt.
TEST_F(CutTest, TwoCutsRacingToOneNameLeaveOneWholeExcerpt) {
  Sample("s.60D", 4);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "with -y" : "without -y");
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "--progress"};
    if (replace) args.push_back("-y");
    Background a(args), b(args);
    ASSERT_TRUE(a.WaitUntilWritingInto(dir_.path()));
    ASSERT_TRUE(b.WaitUntilWritingInto(dir_.path()));
    Ended ra, rb;
    std::thread first([&] { ra = a.Finish(); });
    rb = b.Finish();
    first.join();
    if (replace) {
      EXPECT_EQ(ra.status, 0) << ra.err;
      EXPECT_EQ(rb.status, 0) << rb.err;
    } else {
      EXPECT_EQ((ra.status == 0) + (rb.status == 0), 1) << ra.err << rb.err;
      const Ended& lost = ra.status == 0 ? rb : ra;
      EXPECT_EQ(lost.status, 1);
      EXPECT_EQ(lost.err, "File '" + F("o.60D") + "' already exists.\n");
    }
    EXPECT_EQ(ReadAll(F("o.60D")), ReadAll(F("s.60D")));
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"o.60D", "s.60D"}));
    std::filesystem::remove(F("o.60D"));
  }
}

// --json output that cannot be written is a failure: a full device, or a
// pipe nobody reads any more (with SIGPIPE ignored, so the write fails).
TEST_F(CutTest, JsonThatCannotBeWrittenExitsWithOne) {
  Sample("s.60D", 2);
  for (bool dryRun : {true, false}) {
    for (bool fullDevice : {true, false}) {
      SCOPED_TRACE(std::string(dryRun ? "--dry-run, " : "") + (fullDevice ? "stdout on /dev/full" : "stdout on a closed pipe"));
      int out = -1;
      if (fullDevice) {
        out = open("/dev/full", O_WRONLY | O_CLOEXEC);
      } else {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);
        out = fds[1];
      }
      ASSERT_GE(out, 0);
      std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "--json", "-y"};
      if (dryRun) args.push_back("--dry-run");
      Background run(args, {.stdoutFd = out, .ignorePipeSignal = !fullDevice});
      close(out);
      Ended r = run.Finish();
      EXPECT_EQ(r.status, 1) << r.err;  // an exit, not a death by signal
    }
  }
}

// A folder that stops taking new names while the excerpt is written: the
// cut fails with the write error and leaves nothing there. (A tmpfs cannot
// be remounted read-only for this: the kernel refuses while a file on it is
// open for writing, as the excerpt is.)
TEST_F(CutTest, AFolderThatTurnsReadOnlyMidCutFailsAndLeavesNothing) {
  Sample("s.60D", 4);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // another user reaches the source
  ASSERT_EQ(chmod(F("s.60D").c_str(), 0644), 0);
  const std::string folder = F("out");
  auto setImmutable = [&](bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return ok;
  };
  struct Case {
    const char* what;
    bool asAnotherUser;  // permissions bind root only through the flag below
    std::function<bool()> lock, unlock;
  };
  const Case cases[] = {
      {"write permission taken away", geteuid() == 0, [&] { return chmod(folder.c_str(), 0555) == 0; },
       [&] { return chmod(folder.c_str(), 0777) == 0; }},
      {"made immutable", false, [&] { return setImmutable(true); }, [&] { return setImmutable(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asAnotherUser && !AnotherUserRunsTheProgram()) {
      std::printf("[   NOTE   ] %s: user 65534 cannot reach %s here\n", c.what, TRIMORA_CLI);
      continue;
    }
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    Background run({"cut", F("s.60D"), folder + "/o.60D", "--progress"}, {.asAnotherUser = c.asAnotherUser});
    ASSERT_TRUE(run.WaitUntilWritingInto(folder)) << "the excerpt was never started";
    if (!c.lock()) {
      std::printf("[   NOTE   ] %s: not permitted here (%s)\n", c.what, std::strerror(errno));
      run.Finish();
      std::filesystem::remove_all(folder);
      continue;
    }
    Ended r = run.Finish();
    EXPECT_TRUE(c.unlock());
    EXPECT_EQ(r.status, 1);
    ExpectWriteError(r.err, folder + "/o.60D", "");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
  }
}

// A failure keeps its words and says in --json what the system answered,
// each its own reason: a volume that fills up, a folder the user may not
// write to, a source that is not there.
TEST_F(CutTest, AFailureSaysTheSystemsReasonInTheJson) {
  if (geteuid() != 0) GTEST_SKIP() << "the small volume and the other user need root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  Sample("s.60D", 2);  // 4 MB: the 4000 KiB volume is shown as 4 MB free, but holds less
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // another user reaches the source
  ASSERT_EQ(chmod(F("s.60D").c_str(), 0644), 0);
  TempDir mnt;
  if (mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=4000k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const CliResult full = RunCli({"cut", F("s.60D"), mnt.File("o.60D"), "--json"});
  const std::vector<std::string> left = mnt.Entries();
  umount(mnt.path().c_str());
  const std::string locked = F("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const CliResult refused = RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        TRIMORA_CLI, "cut", F("s.60D"), locked + "/o.60D", "--json"});
  const CliResult missing = RunCli({"cut", F("gone.60D"), F("o.60D"), "--json"});

  struct Case {
    const char* what;
    const CliResult& run;
    std::string message, reason;
  };
  const Case cases[] = {
      {"full volume", full,
       "Error writing file ...\n  " + mnt.File("o.60D") + " could not be written: write a new file in '" + mnt.path() +
           "/': No space left on device\n",
       "write a new file in '" + mnt.path() + "/': No space left on device"},
      {"no right to write", refused,
       "Error writing file ...\n  " + locked + "/o.60D could not be written: create a file in '" + locked +
           "/': Permission denied\n",
       "create a file in '" + locked + "/': Permission denied"},
      {"no source", missing, "This file is not a valid source file!\n" + F("gone.60D") + ": there is no file of that name\n",
       "open '" + F("gone.60D") + "': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run.status, 1);
    EXPECT_EQ(c.run.err, c.message);  // the words stay, and a write error names its file and reason
    EXPECT_NE(c.run.out.find("\"outcome\": \"failed\""), std::string::npos) << c.run.out;
    EXPECT_NE(c.run.out.find("\"reason\": \"" + c.reason + "\"}"), std::string::npos) << c.run.out;
  }
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// With --json every end of a cut is one JSON object on stdout with its
// outcome and reason: a refusal for space, for a missing folder, for a bad
// range, a usage error found after parsing, a cancel; with --dry-run too.
TEST_F(CutTest, EveryEndIsOneJsonObjectWithItsReason) {
  Sample("s.60D", 5);  // 10 MB
  testing::WriteAll(F("old.60D"), {1});
  struct Run {
    const char* what;
    CliResult result;
    const char* outcome;
    std::string reason;  // a part of the reason
  };
  std::vector<Run> runs;
  auto cut = [&](const char* what, std::vector<std::string> args, const char* outcome, std::string reason) {
    args.insert(args.begin(), "cut");
    args.push_back("--json");
    runs.push_back({what, RunCli(args), outcome, std::move(reason)});
  };
  cut("missing folder", {F("s.60D"), F("nofolder/o.60D")}, "refused", "The target's folder does not exist");
  cut("missing folder, dry run", {F("s.60D"), F("nofolder/o.60D"), "--dry-run"}, "refused", "does not exist");
  cut("range past the end", {F("s.60D"), F("o.60D"), "--last-block", "9"}, "usage-error", "the source has 5 blocks");
  cut("range backwards", {F("s.60D"), F("o.60D"), "--first-block", "3", "--last-block", "2"}, "usage-error",
      "--first-block and --last-block");
  cut("start outside the source", {F("s.60D"), F("o.60D"), "--from", "1990-01-01 00:00:00"}, "refused",
      "the source runs from ");
  cut("target exists", {F("s.60D"), F("old.60D")}, "refused", "File '" + F("old.60D") + "' already exists.");
  cut("no camera", {F("s.60D"), F("o.60D"), "--cameras", "20"}, "refused",
      "blocks 1-5 hold images of cameras 1-16 only; --cameras 20 asked for none of them");
  cut("bad camera list", {F("s.60D"), F("o.60D"), "--cameras", "3-1"}, "usage-error", "runs backwards");
  cut("key that cannot seal", {F("s.60D"), F("o.60D"), "--sign", F("nokey")}, "refused", F("nokey"));
  if (geteuid() == 0) {
    TempDir mnt;
    if (mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=8m") == 0) {
      cut("no space", {F("s.60D"), mnt.File("o.60D")}, "refused",
          "the excerpt needs 10 MB; " + mnt.File("") + " has 8 MB free");
      cut("no space, dry run", {F("s.60D"), mnt.File("o.60D"), "--dry-run"}, "refused", "needs 10 MB");
      EXPECT_TRUE(mnt.Entries().empty());
      umount(mnt.path().c_str());
    }
  }
  {
    // Ctrl-C while the excerpt is written (the full pipe holds the run at
    // its first progress record).
    Ended r = InterruptMidway(dir_, {"cut", F("s.60D"), F("o.60D"), "--json", "--progress"}, SIGINT);
    const std::size_t json = r.out.find('{');
    runs.push_back({"cancelled", {true, r.status, json == std::string::npos ? "" : r.out.substr(json), r.err},
                    "cancelled", "cancelled by Ctrl-C (SIGINT)"});
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    const CliResult& r = run.result;
    const std::string outcome = run.outcome;
    // A usage error is 2, a stop by SIGINT 128 + 2, every other end 1.
    EXPECT_EQ(r.status, outcome == "usage-error" ? 2 : outcome == "cancelled" ? 130 : 1) << r.err;
    // Exactly one object: one line that parses whole.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j.value("outcome", ""), run.outcome) << r.out;
    ASSERT_TRUE(j.contains("reason") && j["reason"].is_string()) << r.out;
    EXPECT_NE(j["reason"].get<std::string>().find(run.reason), std::string::npos) << r.out;
    EXPECT_FALSE(r.err.empty());  // the words on stderr stay
  }
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"old.60D", "s.60D"}));
}

}  // namespace
}  // namespace trimora

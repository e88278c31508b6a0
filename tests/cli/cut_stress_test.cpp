// trimora-cli cut ended by signals at random points of long runs. Whatever
// the moment, the target's folder holds afterwards only what it held before
// and a target that is either what it was or the whole excerpt: no "WAV..."
// file, nothing named after the target, no part of an excerpt.
//
// The points are drawn from a seed printed at the start of each test; set
// TRIMORA_STRESS_SEED to that number to draw the same points again (they are
// moments in time, so a replay hits the same region of the run, not the
// same instruction).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "export/naming.h"
#include "tests/common/scratch_volume.h"
#include "tests/common/temp_dir.h"
#include "tests/common/working_files.h"

extern char** environ;

namespace trimora {
namespace {

using testing::ScratchVolume;
using testing::VolumeKind;
using Clock = std::chrono::steady_clock;

std::uint64_t Seed() {
  static const std::uint64_t seed = [] {
    const char* given = std::getenv("TRIMORA_STRESS_SEED");
    return given ? std::strtoull(given, nullptr, 10) : std::uint64_t{std::random_device{}()};
  }();
  return seed;
}

// True when both files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa), nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(na), bb.begin());
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

struct Ending {
  int status = -1;  // exit status; -1 when ended by a signal
  int signal = 0;   // the signal that ended it
};

// Runs trimora-cli with args, stdout on a pipe the test drains (stderr into
// *err), and strikes
// after the given time: sends sig, or for SIGPIPE closes the pipe's reading
// end (the next progress record then raises it). A run that ends earlier is
// not struck.
Ending StrikeAt(std::vector<std::string> args, int sig, Clock::duration at, std::string* err) {
  testing::TempDir scratch;
  const std::string errPath = scratch.File("stderr");
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  args.insert(args.begin(), TRIMORA_CLI);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(errFd, 2);
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  close(fds[1]);
  close(errFd);
  const Clock::time_point strike = Clock::now() + at;
  bool open = true, struck = false;
  char buf[4096];
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(strike - Clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, struck ? 1000 : static_cast<int>(std::max<long long>(left, 0))) > 0) {
      open = read(fds[0], buf, sizeof buf) > 0;
    }
    if (!struck && Clock::now() >= strike) {
      struck = true;
      if (sig == SIGPIPE) {
        close(fds[0]);
        break;
      }
      kill(pid, sig);
    }
  }
  if (!struck || sig != SIGPIPE) close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Ending e;
  if (WIFEXITED(wstatus)) e.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) e.signal = WTERMSIG(wstatus);
  const std::vector<std::uint8_t> text = testing::ReadAll(errPath);
  err->assign(text.begin(), text.end());
  return e;
}

// A long cut on one volume, struck again and again: every other run
// replaces an older file (-y), the others make a new one.
class StruckCuts {
 public:
  StruckCuts(const ScratchVolume& volume, std::string source, std::vector<std::string> options)
      : volume_(volume), source_(std::move(source)), options_(std::move(options)) {}

  // One full run, whose time sets the range of the strikes. The cut keeps
  // every block and camera, so the whole excerpt is the source itself.
  void Measure() {
    const Clock::time_point start = Clock::now();
    std::string err;
    const Ending e = StrikeAt(Args(false), 0, std::chrono::hours(1), &err);
    duration_ = Clock::now() - start;
    ASSERT_EQ(e.status, 0) << "an uninterrupted cut failed: " << err;
    ASSERT_TRUE(SameBytes(Target(), source_));
    std::remove(Target().c_str());
    before_ = volume_.Entries();
    std::printf("[   INFO   ] %s: a whole cut takes %.2f s\n", testing::VolumeName(volume_.kind()),
                std::chrono::duration<double>(duration_).count());
  }
  int struck() const { return struck_; }

  // With replacing, every other run replaces an older file (-y).
  void Strike(int run, int sig, std::mt19937_64& gen, bool replacing = true) {
    const bool replace = replacing && run % 2 == 1;
    std::remove(Target().c_str());
    if (replace) testing::WriteAll(Target(), {'o', 'l', 'd'});
    std::uniform_int_distribution<std::int64_t> pick(0, std::chrono::duration_cast<std::chrono::microseconds>(
                                                            duration_ * 11 / 10).count());
    const std::chrono::microseconds at(pick(gen));
    std::string err;
    const Ending e = StrikeAt(Args(replace), sig, at, &err);
    if (e.status != 0) ++struck_;
    SCOPED_TRACE("run " + std::to_string(run) + ", " + strsignal(sig) + " after " + std::to_string(at.count()) +
                 " us" + (replace ? ", replacing an older file" : "") + ": ended with " +
                 (e.signal ? std::string("signal ") + strsignal(e.signal) : "exit status " + std::to_string(e.status)) +
                 ", stderr: " + err);
    std::vector<std::string> expected = before_;
    std::vector<std::string> now = volume_.Entries();
    std::erase(now, "o.60D");
    EXPECT_EQ(now, expected) << "something was left beside the target";
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    if (e.status == 0) {
      EXPECT_TRUE(SameBytes(Target(), source_)) << "a cut reported done left no whole excerpt";
    } else if (access(Target().c_str(), F_OK) == 0) {
      const bool kept = replace && testing::ReadAll(Target()) == old;
      EXPECT_TRUE(kept || SameBytes(Target(), source_)) << "the target is neither the older file nor the excerpt";
    }
    if (e.status == 1 || e.status == 128 + sig) {
      // Failed, or cancelled by the signal: the target is as it was.
      EXPECT_EQ(access(Target().c_str(), F_OK) == 0, replace);
      if (replace) {
        EXPECT_EQ(testing::ReadAll(Target()), old);
      }
    }
  }

 private:
  std::string Target() const { return volume_.File("o.60D"); }
  std::vector<std::string> Args(bool replace) const {
    std::vector<std::string> args{"cut", source_, Target()};
    args.insert(args.end(), options_.begin(), options_.end());
    if (replace) args.push_back("-y");
    return args;
  }

  const ScratchVolume& volume_;
  std::string source_;
  std::vector<std::string> options_, before_;
  Clock::duration duration_{};
  int struck_ = 0;
};

void MakeSource(const std::string& path, int blocks) {
  std::vector<std::string> args{TRIMORA_CLI, "sample", "--blocks", std::to_string(blocks), "--sparse", path};
  std::string out;
  ASSERT_EQ(testing::RunTool(args, &out), 0) << out;
}

// SIGKILL cannot be caught: nothing may depend on a handler. A 128 MiB cut
// (a sparse source: the excerpt is still written in full, and the strikes
// are spread over the time it takes) onto a new name,
// which the unnamed file takes in one step. (Replacing an older file takes
// two, a private link and a rename, and a SIGKILL between them leaves the
// complete excerpt under the private WAV name: no system call replaces a
// name with an unnamed file. The catchable signals are covered below.)
class SigkillMidCut : public ::testing::TestWithParam<VolumeKind> {};

TEST_P(SigkillMidCut, LeavesNothingButTheOldOrTheWholeTarget) {
  std::printf("[   SEED   ] %llu (replay with TRIMORA_STRESS_SEED=%llu)\n",
              static_cast<unsigned long long>(Seed()), static_cast<unsigned long long>(Seed()));
  ScratchVolume volume(GetParam(), 1200);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  const std::string source = volume.File("s.60D");
  MakeSource(source, 64);
  StruckCuts cuts(volume, source, {});
  cuts.Measure();
  if (HasFatalFailure()) return;
  std::mt19937_64 gen(Seed());
  for (int run = 0; run < 20; ++run) cuts.Strike(run, SIGKILL, gen, false);
  std::printf("[   INFO   ] %d of 20 runs ended by the signal\n", cuts.struck());
}

INSTANTIATE_TEST_SUITE_P(Volumes, SigkillMidCut, ::testing::Values(VolumeKind::TmpFolder, VolumeKind::Tmpfs),
                         [](const auto& info) { return std::string(testing::VolumeName(info.param)); });

// A SIGKILL at the first rename of a replacing cut (strace kills it there)
// leaves the whole excerpt under a working name (".trimora-export-….tmp",
// or "WAV….tmp" where the file system has no unnamed files); the next
// export into that folder removes it. A working file whose writer still
// runs (it holds the writer's lock), a link of that naming and a file of
// another naming stay.
class LeftoverOfAKilledCut : public ::testing::TestWithParam<VolumeKind> {};

TEST_P(LeftoverOfAKilledCut, IsRemovedByTheNextCutAndARunningCutsIsNot) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (scripts/install-deps installs it)";
  ScratchVolume volume(GetParam(), 300);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  const std::string source = volume.base().File("s.60D");
  MakeSource(source, 8);
  testing::WriteAll(volume.File("o.60D"), {'o', 'l', 'd'});
  auto working = [&] {
    std::vector<std::string> names;
    for (const std::string& n : volume.Entries()) {
      if ((n.starts_with("WAV") || n.starts_with(exports::kExportWorkingPrefix)) && n.ends_with(".tmp"))
        names.push_back(n);
    }
    return names;
  };
  std::string out;
  EXPECT_EQ(testing::RunTool({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                              "-e", "inject=rename,renameat,renameat2:signal=SIGKILL", TRIMORA_CLI, "cut", source,
                              volume.File("o.60D"), "-y"},
                             &out),
            -1)
      << out;
  const std::vector<std::string> left = working();
  ASSERT_EQ(left.size(), 1u) << "the killed cut leaves its excerpt under a working name";
  EXPECT_TRUE(SameBytes(volume.File(left[0]), source)) << "the whole excerpt";
  EXPECT_EQ(testing::ReadAll(volume.File("o.60D")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  // What another cut, still running, writes: its lock held as a writer holds it.
  const std::string running = volume.File("WAVBEEF.tmp");
  testing::WriteAll(running, {'r', 'u', 'n'});
  const int held = testing::HoldAsWriter(running);
  ASSERT_GE(held, 0);
  testing::WriteAll(volume.File("WAV-of-another-naming.tmp"), {'x'});
  const bool links = GetParam() != VolumeKind::ExFat;
  if (links) {
    ASSERT_EQ(symlink("o.60D", volume.File("WAV0C0C.tmp").c_str()), 0);
  }

  ASSERT_EQ(testing::RunTool({TRIMORA_CLI, "cut", source, volume.File("next.60D"), "--record"}, &out), 0) << out;
  std::vector<std::string> expected{"WAV-of-another-naming.tmp", "WAVBEEF.tmp"};
  if (links) expected.insert(expected.begin() + 1, "WAV0C0C.tmp");
  EXPECT_EQ(working(), expected);
  EXPECT_EQ(testing::ReadAll(running), (std::vector<std::uint8_t>{'r', 'u', 'n'}));
  EXPECT_TRUE(SameBytes(volume.File("next.60D"), source));
  close(held);
}

INSTANTIATE_TEST_SUITE_P(Volumes, LeftoverOfAKilledCut, ::testing::Values(VolumeKind::TmpFolder, VolumeKind::ExFat),
                         [](const auto& info) { return std::string(testing::VolumeName(info.param)); });

// On exFAT the excerpt has a temporary name while it is written: a
// terminate (the program's own cancel), a hang-up and a broken pipe (stdout
// closed while --progress writes to it) must each remove it.
TEST(CatchableSignalsOnExFat, LeaveNothingButTheOldOrTheWholeTarget) {
  std::printf("[   SEED   ] %llu (replay with TRIMORA_STRESS_SEED=%llu)\n",
              static_cast<unsigned long long>(Seed()), static_cast<unsigned long long>(Seed()));
  ScratchVolume volume(VolumeKind::ExFat, 300);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  const std::string source = volume.base().File("s.60D");  // outside the volume
  MakeSource(source, 64);
  StruckCuts cuts(volume, source, {"--progress"});
  cuts.Measure();
  if (HasFatalFailure()) return;
  std::mt19937_64 gen(Seed());
  for (int sig : {SIGTERM, SIGHUP, SIGPIPE})
    for (int run = 0; run < 6; ++run) cuts.Strike(run, sig, gen);
  std::printf("[   INFO   ] %d of 18 runs ended by the signal\n", cuts.struck());
}

}  // namespace
}  // namespace trimora

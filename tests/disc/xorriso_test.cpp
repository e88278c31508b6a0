// The xorriso runs of the disc program against the real xorriso, on image
// files of the test's own folder: what a blank medium reports, and the
// reading of xorriso's progress and problem lines.
#include "disc/xorriso.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

extern char** environ;

namespace trimora::disc {
namespace {

// Runs argv without a shell; its output (both channels) goes to *output.
int RunXorriso(const std::vector<std::string>& argv, const std::string& outputFile, std::string* output) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outputFile);
  output->assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Xorriso, BlankMediumReportsItsCapacityAndAWrittenOneNone) {
  testing::TempDir dir;
  std::string out;
  const std::string image = dir.File("disc.iso");
  ASSERT_EQ(RunXorriso(MediumQuery(Target(image, true)), dir.File("log"), &out), 0) << out;
  const std::optional<std::int64_t> blank = BlankCapacity(out);
  ASSERT_TRUE(blank) << out;
  EXPECT_GT(*blank, 0);
  EXPECT_EQ(*blank % 2048, 0);

  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
  std::ofstream(dir.File("folder/Vistane Notes.txt")) << "notes";
  ASSERT_EQ(RunXorriso(BurnArguments(dir.File("folder"), Target(image, true), true), dir.File("log"), &out), 0) << out;
  ASSERT_EQ(RunXorriso(VerifyArguments(Target(image, true), false), dir.File("log"), &out), 0) << out;
  EXPECT_NE(out.find("session data match recorded md5"), std::string::npos) << out;
  ASSERT_EQ(RunXorriso(MediumQuery(Target(image, true)), dir.File("log"), &out), 0) << out;
  EXPECT_FALSE(BlankCapacity(out)) << "a written medium is not blank:\n" << out;
}

TEST(Xorriso, ACorruptedSessionFailsItsCheck) {
  testing::TempDir dir;
  std::string out;
  const std::string image = dir.File("disc.iso");
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
  std::ofstream(dir.File("folder/clip.bin")) << std::string(300000, 'x');
  ASSERT_EQ(RunXorriso(BurnArguments(dir.File("folder"), Target(image, true), true), dir.File("log"), &out), 0) << out;
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(200 * 1024);
    f << "damage";
  }
  EXPECT_NE(RunXorriso(VerifyArguments(Target(image, true), false), dir.File("log"), &out), 0) << out;
}

TEST(Xorriso, ReadsProgressAndProblemLines) {
  EXPECT_EQ(WritePercent("xorriso : UPDATE : Writing:      43945s   21.4%   fifo   0%  buf  50%   52.7xD "), 21.4);
  EXPECT_EQ(WritePercent("xorriso : UPDATE : Writing:       3374s    1%   fifo   0%  buf  50%"), 1.0);
  EXPECT_FALSE(WritePercent("xorriso : UPDATE :       4 files added in 1 seconds"));
  EXPECT_EQ(Problem("libburn : SORRY : Neither stdio-path nor its directory exist"),
            "Neither stdio-path nor its directory exist");
  EXPECT_EQ(Problem("xorriso : FAILURE : Cannot acquire drive 'stdio:/x/y.iso'"), "Cannot acquire drive 'stdio:/x/y.iso'");
  EXPECT_EQ(Problem("xorriso : NOTE : Tolerated problem event of severity 'SORRY'"), "");
  EXPECT_EQ(Problem("xorriso : aborting : -abort_on 'FAILURE' encountered 'FAILURE'"), "");
}

}  // namespace
}  // namespace trimora::disc

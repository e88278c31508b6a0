// What trimora-cli says to someone who gets an argument or a file wrong: the
// program's own message first, then a line that names the path or the value
// and the reason, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using testing::CliResult;
using testing::RunCli;

TEST(CliMessagesTest, EachMistakeIsNamedWithItsReason) {
  testing::TempDir dir;
  auto F = [&](const std::string& name) { return dir.File(name); };
  tools::SampleOptions o;
  o.blocks = 3;
  tools::WriteSample(F("s.60D"), o);
  std::filesystem::create_directory(F("folder.60D"));
  testing::WriteAll(F("notes.60D"), {'h', 'i', '\n'});
  ::mkfifo(F("pipe.60D").c_str(), 0600);
  const std::string invalid = "This file is not a valid source file!\n";
  const std::string notABlock = " is not a block number: blocks are numbered from 1 to the source's last block\n";

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of stderr; "...": up to there
  };
  const Case cases[] = {
      {"missing source", {"info", F("missing.60D")}, 1, invalid + F("missing.60D") + ": there is no file of that name\n"},
      {"folder as source", {"cut", F("folder.60D"), F("o.60D")}, 1,
       invalid + F("folder.60D") + ": is a folder, not a capture file\n"},
      {"text file as source", {"info", F("notes.60D")}, 1,
       invalid + F("notes.60D") + ": is not a capture file: its size, 3 bytes, is not a whole number of 2 MiB blocks\n"},
      {"FIFO as source", {"cut", F("pipe.60D"), F("o.60D")}, 1,
       invalid + F("pipe.60D") + ": is not a regular file (a device, FIFO or socket), not a capture file\n"},
      {"block 0", {"cut", F("s.60D"), F("o.60D"), "--first-block", "0"}, 2, "--first-block: \"0\"" + notABlock + "..."},
      {"block abc", {"cut", F("s.60D"), F("o.60D"), "--last-block", "abc"}, 2, "--last-block: \"abc\"" + notABlock + "..."},
      {"negative block", {"cut", F("s.60D"), F("o.60D"), "--first-block", "-2"}, 2,
       "--first-block: \"-2\"" + notABlock + "..."},
      {"block past the end", {"cut", F("s.60D"), F("o.60D"), "--first-block", "4"}, 2,
       "trimora-cli cut: --first-block and --last-block must satisfy 1 <= first <= last <= 3 (the source has 3 "
       "blocks)\n"},
      {"unknown command", {"frobnicate", "x"}, 2,
       "trimora-cli: unknown command \"frobnicate\" (the commands: info, sample, cut, keys, verify, keygen; "
       "trimora-cli --help says more)\n"},
      {"verify a missing excerpt", {"verify", F("missing.60D")}, 1,
       "trimora-cli verify: " + F("missing.60D") + ": there is no file of that name\n"},
      {"verify against a missing source", {"verify", F("s.60D"), "--source", F("gone.60D")}, 1,
       "trimora-cli verify: " + F("gone.60D") + ": there is no file of that name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult r = RunCli(c.args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    if (c.err.ends_with("...")) {
      const std::string head = c.err.substr(0, c.err.size() - 3);
      EXPECT_EQ(r.err.substr(0, head.size()), head);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(F("o.60D")));
  const CliResult verify = RunCli({"verify", F("missing.60D")});
  EXPECT_NE(verify.out.find("Problem:    " + F("missing.60D") + ": there is no file of that name\n"), std::string::npos)
      << verify.out;
}

// --read-mode, which bench/run passes, is an option cut --help lists.
TEST(CliMessagesTest, CutHelpListsTheReadMode) {
  const CliResult r = RunCli({"cut", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--read-mode"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace trimora

// trimora-cli sample, run as a program: it writes what the sample writer
// writes for the same options, refuses combinations that make no readable
// source, and leaves nothing behind when it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using capture::DirectoryLayout;
using testing::CliResult;
using testing::ReadAll;
using testing::RunCli;
using testing::TempDir;

TEST(SampleCommandTest, WritesWhatTheWriterWrites) {
  struct Row {
    const char* file;
    std::vector<std::string> args;
    tools::SampleOptions options;
  };
  auto with = [](auto change) {
    tools::SampleOptions o;
    change(o);
    return o;
  };
  const Row rows[] = {
      {"default.60D", {}, with([](auto&) {})},
      {"seeded.60D", {"--blocks", "3", "--seed", "9", "--cameras", "5", "--images-per-block", "12", "--pal"},
       with([](auto& o) { o.blocks = 3, o.seed = 9, o.cameras = 5, o.imagesPerBlock = 12, o.pal = true; })},
      {"named.20D", {}, with([](auto& o) { o.is20D = true, o.typeByte = 0x60; })},
      {"kind.20D", {"--kind", "20D", "--layout", "four-byte"}, with([](auto& o) { o.is20D = true, o.typeByte = 0x60; })},
      {"wide.60D", {"--layout", "six-byte"},
       with([](auto& o) { o.layout = DirectoryLayout::SixByte, o.typeByte = 0x20, o.cameras = 32; })},
      {"wide20.60D", {"--layout", "six-byte", "--cameras", "20"},
       with([](auto& o) { o.layout = DirectoryLayout::SixByte, o.typeByte = 0x20, o.cameras = 20; })},
      {"titled.60D", {"--layout", "titled"}, with([](auto& o) { o.layout = DirectoryLayout::Titled, o.typeByte = 0x10; })},
      {"titled00.60D", {"--layout", "titled", "--type-byte", "0x00", "--kind", "60D"},
       with([](auto& o) { o.layout = DirectoryLayout::Titled, o.typeByte = 0x00; })},
      {"sparse.60D", {"--sparse", "--blocks", "6"}, with([](auto& o) { o.sparse = true, o.blocks = 6; })},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::vector<std::string> args{"sample", dir.File(row.file)};
    args.insert(args.end(), row.args.begin(), row.args.end());
    CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string mine = dir.File(std::string("lib-") + row.file);
    tools::SampleSummary s = tools::WriteSample(mine, row.options);
    EXPECT_EQ(r.out, "Wrote " + std::to_string(row.options.blocks) + " blocks (" +
                         std::to_string(row.options.blocks * 2) + " MB), " + std::to_string(s.images.size()) +
                         " images.\n");
    EXPECT_TRUE(ReadAll(dir.File(row.file)) == ReadAll(mine));
    EXPECT_EQ(RunCli({"info", dir.File(row.file)}).status, 0);
  }
}

TEST(SampleCommandTest, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.File("old.60D");
  testing::WriteAll(path, {1, 2, 3});
  ASSERT_EQ(RunCli({"sample", path, "--blocks", "2"}).status, 0);
  EXPECT_EQ(ReadAll(path).size(), 2u * capture::BlockSize);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.60D"});
}

TEST(SampleCommandTest, UsageErrorsExitTwoAndWriteNothing) {
  TempDir dir;
  const std::string p60 = dir.File("x.60D"), p20 = dir.File("x.20D");
  const std::vector<std::vector<std::string>> usage = {
      {"sample"},
      {"sample", p60, "--blocks", "1"},
      {"sample", p60, "--blocks", "many"},
      {"sample", p60, "--blocks", "-3"},
      {"sample", p60, "--seed", "-1"},
      {"sample", p60, "--cameras", "0"},
      {"sample", p60, "--cameras", "17"},
      {"sample", p60, "--layout", "six-byte", "--cameras", "33"},
      {"sample", p60, "--kind", "30D"},
      {"sample", p60, "--kind", "20D"},
      {"sample", p20, "--kind", "60D"},
      {"sample", p20, "--layout", "six-byte"},
      {"sample", p20, "--layout", "titled"},
      {"sample", p60, "--layout", "eight-byte"},
      {"sample", p60, "--type-byte", "0x30"},
      {"sample", p60, "--type-byte", "0x00"},
      {"sample", p60, "--layout", "six-byte", "--type-byte", "0x10"},
      {"sample", p60, "--images-per-block", "0"},
      {"sample", p60, "--sparse=maybe"},
  };
  for (const auto& args : usage) {
    std::string shown;
    for (std::size_t i = 2; i < args.size(); ++i) shown += args[i] + " ";
    CliResult r = RunCli(args);
    EXPECT_TRUE(r.exited) << shown;
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_NE(r.err, "") << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SampleCommandTest, UnwritableTargetFailsWithoutLeavingAFile) {
  TempDir dir;
  CliResult r = RunCli({"sample", dir.File("no-such-folder/x.60D")});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The sample file could not be created.\n");
  EXPECT_EQ(r.out, "");

  // A folder in the way of the name: the file is written, then cannot be moved there.
  ::mkdir(dir.File("taken.60D").c_str(), 0700);
  r = RunCli({"sample", dir.File("taken.60D"), "--blocks", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The sample file could not be written.\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"taken.60D"});
}

}  // namespace
}  // namespace trimora

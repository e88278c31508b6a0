// trimora-cli case: a case file made, added to, edited and shown by the
// real program; what show says is what the plan holds, and what cannot be
// exported is said and gives exit status 1.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/cases/case_fixture.h"
#include "tests/cli/cli_run.h"

namespace trimora::testing {
namespace {

TEST(CliCaseTest, CreateAddEditShow) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("rec"));
  const WrittenCapture a = WriteCapture(dir.File("rec/a.60D"), kCaseDay, 4, 1);
  const WrittenCapture b = WriteCapture(dir.File("rec/b.60D"), static_cast<std::int32_t>(a.End().seconds + 900), 4, 2);
  const std::string file = dir.File("case.json");
  const std::string from = cases::RecorderTimeText(a.BlockStart(2)), to = cases::RecorderTimeText(b.BlockEnd(1));

  CliResult r = RunCli({"case", "create", file, "--reference", "R-17", "--operator", "Op", "--source", dir.File("rec"),
                        "--from", from, "--to", to});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCli({"case", "create", file, "--reference", "R-18", "--source", dir.File("rec")});
  EXPECT_EQ(r.status, 1) << "an existing case file is never overwritten by create";
  r = RunCli({"case", "add", file, "--source", b.path, "--cameras", "2,4"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCli({"case", "add", file, "--source", b.path, "--cameras", "0"});
  EXPECT_EQ(r.status, 2);
  r = RunCli({"case", "edit", file, "--requested-by", "Det. X", "--notes", "for court"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = RunCli({"case", "show", file, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["custody"]["reference"], "R-17");
  EXPECT_EQ(j["custody"]["operator"], "Op");
  EXPECT_EQ(j["custody"]["requested_by"], "Det. X");
  ASSERT_EQ(j["items"].size(), 2u);
  const auto& first = j["items"][0];
  ASSERT_EQ(first["excerpts"].size(), 2u);
  EXPECT_EQ(first["excerpts"][0]["source"], a.path);
  EXPECT_EQ(first["excerpts"][0]["first_block"], 2);
  EXPECT_EQ(first["excerpts"][1]["source"], b.path);
  EXPECT_EQ(first["excerpts"][1]["last_block"], 1);
  ASSERT_EQ(first["gaps"].size(), 1u);
  EXPECT_EQ(first["gaps"][0]["from"], cases::RecorderTimeText(Plus(a.End(), 1)));
  EXPECT_EQ(first["gaps"][0]["to"], cases::RecorderTimeText(Plus(b.Start(), -1)));
  const auto& second = j["items"][1];
  EXPECT_EQ(second["cameras"], nlohmann::json::array({2, 4}));
  EXPECT_EQ(second["excerpts"][0]["engine"], "camera-filter");
  EXPECT_EQ(j["excerpts"], 3);
  EXPECT_TRUE(j["problems"].empty());

  // The same in words.
  r = RunCli({"case", "show", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Gap:     no capture file holds " + cases::RecorderTimeText(Plus(a.End(), 1))), std::string::npos)
      << r.out;

  // An item that nothing can be cut for makes the case unexportable.
  r = RunCli({"case", "add", file, "--source", dir.File("gone")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCli({"case", "show", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("gone'"), std::string::npos) << r.err;
  r = RunCli({"case", "edit", file, "--remove-item", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunCli({"case", "show", file}).status, 0);
  EXPECT_EQ(RunCli({"case", "edit", file, "--remove-item", "9"}).status, 2);
  EXPECT_EQ(RunCli({"case", "show", dir.File("rec/a.60D")}).status, 1);

  // The export writes the package under its name, once.
  r = RunCli({"case", "export", file, "--to", dir.File("P"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["outcome"], "done") << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("P/SHA256SUMS")));
  r = RunCli({"case", "export", file, "--to", dir.File("P")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  EXPECT_EQ(RunCli({"case", "export", file}).status, 2);
}

}  // namespace
}  // namespace trimora::testing

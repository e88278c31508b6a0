// What trimora-cli says to someone who gets an argument or a file wrong: the
// program's own message first, then a line that names the path or the value
// and the reason, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/typed_time.h"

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
       "trimora-cli: unknown command \"frobnicate\" (the commands: info, sample, cut, keys, verify, keygen, case, help; "
       "trimora-cli --help says more)\n"},
      {"a command mistyped", {"vrify", "x"}, 2,
       "trimora-cli: unknown command \"vrify\" (the commands: info, sample, cut, keys, verify, keygen, case, help; "
       "trimora-cli --help says more)\ntrimora-cli: did you mean \"verify\"?\n"},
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

// Each refusal keeps its message first and says on the next line what the
// program found: the cameras the range does hold, the source's own range,
// and for a file that is not there, that its structure was not checked.
TEST(CliMessagesTest, SecondLinesCarryTheFacts) {
  testing::TempDir dir;
  auto F = [&](const std::string& name) { return dir.File(name); };
  tools::SampleOptions o;
  o.blocks = 3;
  o.absentCameras = 1u << 4 | 1u << 5;  // cameras 5 and 6 never appear
  tools::WriteSample(F("s.60D"), o);
  const std::string span = "  the source runs from 2023-05-18 03:33:20 to 2023-05-18 03:35:14\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"cameras with no images in the range", {"--cameras", "5,6"},
       "Please select at least one camera!\n  blocks 1-3 hold images of cameras 1-4,7-16 only; --cameras 5-6 asked "
       "for none of them\n"},
      {"start before the source", {"--from", "2023-05-18 03:00"},
       "The Start Time you selected falls outside the time range of the sorce file. Please select a new time!\n" + span},
      {"end after the source", {"--to", "04:00"},
       "The End Time you selected falls outside the time range of the sorce file. Please select a new time!\n" + span},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(F("o.60D")));
  const CliResult missing = RunCli({"verify", F("missing.60D")});
  EXPECT_NE(missing.out.find("\nStructure:  not checked\n"), std::string::npos) << missing.out;
  const CliResult sound = RunCli({"verify", F("s.60D")});
  EXPECT_NE(sound.out.find("\nStructure:  sound\n"), std::string::npos) << sound.out;
}

// A time without seconds, and a time of day alone, name the same blocks as
// the full form; other texts are refused with the forms that are accepted.
TEST(CliMessagesTest, TimesAsPeopleTypeThem) {
  testing::TempDir dir;
  tools::SampleOptions o;
  o.blocks = 3;
  tools::WriteSample(dir.File("s.60D"), o);
  auto Blocks = [&](const std::string& from, const std::string& to) {
    const CliResult r = RunCli({"cut", dir.File("s.60D"), dir.File("o.60D"), "--dry-run", "--from", from, "--to", to});
    EXPECT_EQ(r.status, 0) << from << " " << to << ": " << r.err;
    return r.out.substr(0, r.out.find("\nCameras"));
  };
  const std::string full = Blocks("2023-05-18 03:34:00", "2023-05-18 03:35:00");
  EXPECT_NE(full.find("Blocks:  2-3"), std::string::npos) << full;
  EXPECT_EQ(Blocks("2023-05-18 03:34", "2023-05-18T03:35"), full);
  EXPECT_EQ(Blocks("03:34", "3:35:00"), full);
  EXPECT_EQ(Blocks("03:34:00", "2023-05-18 03:35"), full);
  for (const char* bad : {"3:4", "24:00", "03:34:60", "2023-05-18 3:34", "2023-05-18", "noon", "03:34:00:00"}) {
    SCOPED_TRACE(bad);
    const CliResult r = RunCli({"cut", dir.File("s.60D"), dir.File("o.60D"), "--from", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "trimora-cli cut: --from: \"" + std::string(bad) +
                         "\" is not a time \"YYYY-MM-DD HH:MM[:SS]\" or \"HH:MM[:SS]\"\n");
  }
}

// A time of day alone takes the one date of the sources' span on which it
// lies; on several, the dates are listed.
TEST(CliMessagesTest, TimeOfDayTakesItsDateFromTheSpan) {
  using capture::DateTime;
  const auto At = [](const char* iso) { return *capture::ParseIsoDateTime(iso); };
  struct Case {
    const char* text;
    const char* first;
    const char* last;
    const char* expected;  // "" when refused
  };
  const Case cases[] = {
      {"14:05", "2024-03-04 14:00:00", "2024-03-04 15:00:00", "2024-03-04 14:05:00"},
      {"23:30", "2024-03-04 23:00:00", "2024-03-05 01:00:00", "2024-03-04 23:30:00"},
      {"00:30", "2024-03-04 23:00:00", "2024-03-05 01:00:00", "2024-03-05 00:30:00"},
      {"12:00", "2024-03-04 23:00:00", "2024-03-05 01:00:00", "2024-03-04 12:00:00"},  // on no date: the first
      {"14:05", "2024-03-04 10:00:00", "2024-03-06 10:00:00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.first + " .. " + c.last);
    const cli::TypedInstant t = cli::ParseTypedInstant(c.text, At(c.first), At(c.last));
    if (*c.expected) {
      ASSERT_TRUE(t.at.has_value()) << t.problem;
      EXPECT_EQ(cli::InstantText(*t.at), c.expected);
    } else {
      EXPECT_FALSE(t.at.has_value());
      EXPECT_EQ(t.problem,
                "\"14:05\" lies in the sources' time range on more than one date (2024-03-04, 2024-03-05): give the "
                "date as well, as in \"2024-03-04 14:05\"");
    }
  }
}

// info --at takes the same forms as cut: a time of day alone is dated by the
// files that hold it (several dates are listed, none is an instant no file
// holds); with --camera the exit status says whether some file has that
// camera's images there.
TEST(CliMessagesTest, InfoAtTakesTypedTimesAndTheCameraDecidesTheStatus) {
  testing::TempDir dir;
  tools::SampleOptions o;
  o.blocks = 3;
  tools::WriteSample(dir.File("a.60D"), o);  // 2023-05-18 03:33:20 - 03:35:13
  o.startSeconds += 86400 + 3600;
  tools::WriteSample(dir.File("b.60D"), o);  // 2023-05-19 04:33:20 - 04:35:13
  o.startSeconds += 86400 - 3600;
  tools::WriteSample(dir.File("c.60D"), o);  // 2023-05-20 03:33:20 - 03:35:13
  const std::string folder = dir.path();
  auto Line = [&](const std::string& file, const std::string& rest) {
    return folder + "/" + file + "  " + rest + (rest.ends_with("...") ? "" : "\n");
  };
  const std::string blockOfA = "block 2 (2023-05-18 03:33:54 - 2023-05-18 03:34:29)";
  const std::string blockOfB = "block 2 (2023-05-19 04:33:54 - 2023-05-19 04:34:29)";
  const std::string blockOfC = "block 2 (2023-05-20 03:33:54 - 2023-05-20 03:34:29)";  // cameras 1,3,5-8,10-16

  struct Case {
    std::vector<std::string> at;  // --at and what follows
    int status;
    std::string out;  // "..." ending: up to there
    std::string err;
  };
  const Case cases[] = {
      {{"2023-05-18 03:34:00"}, 0, Line("a.60D", blockOfA + "  cameras ..."), ""},
      {{"2023-05-18 03:34"}, 0, Line("a.60D", blockOfA + "  cameras ..."), ""},
      {{"2023-05-19T04:34"}, 0, Line("b.60D", blockOfB + "  cameras ..."), ""},
      {{"04:34"}, 0, Line("b.60D", blockOfB + "  cameras ..."), ""},
      {{"4:34:00"}, 0, Line("b.60D", blockOfB + "  cameras ..."), ""},
      {{"03:34"}, 2, "",
       "--at: \"03:34\" lies in the sources' time range on more than one date (2023-05-18, 2023-05-20): give the "
       "date as well, as in \"2023-05-18 03:34\"\n..."},
      {{"12:00"}, 1, "No capture file holds 2023-05-18 12:00:00.\n", ""},
      {{"2023-05-18 3:34"}, 2, "", "--at: \"2023-05-18 3:34\" is not a time \"YYYY-MM-DD HH:MM[:SS]\" or \"HH:MM[:SS]\"\n..."},
      {{"2023-05-20 03:34", "--camera", "2"}, 1, Line("c.60D", blockOfC + "  camera 2: no images"), ""},
      {{"2023-05-20 03:34", "--camera", "1"}, 0, Line("c.60D", blockOfC + "  camera 1: images"), ""},
      {{"2023-05-18 03:34", "--camera", "3"}, 0, Line("a.60D", blockOfA + "  camera 3: images"), ""},
  };
  auto Matches = [](const std::string& got, const std::string& expected) {
    if (expected.ends_with("...")) return got.starts_with(expected.substr(0, expected.size() - 3));
    return got == expected;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.front() + (c.at.size() > 1 ? " --camera " + c.at.back() : ""));
    std::vector<std::string> args = {"info", folder, "--at"};
    args.insert(args.end(), c.at.begin(), c.at.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Matches(r.out, c.out)) << r.out;
    EXPECT_TRUE(Matches(r.err, c.err)) << r.err;
  }
  // One file's dates decide alone: 03:34 lies in a.60D's range on one date.
  const CliResult one = RunCli({"info", dir.File("a.60D"), "--at", "03:34"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(one.out.starts_with(dir.File("a.60D") + "  " + blockOfA + "  cameras ")) << one.out;
  const CliResult json = RunCli({"info", folder, "--at", "2023-05-20 03:34", "--camera", "2", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"reason\": \"no capture file has images of camera 2 at 2023-05-20T03:34:00\""),
            std::string::npos)
      << json.out;
}

// help and --version answer everywhere, with exit status 0; help names the
// exit statuses and examples; a mistyped option is named with the likely one.
TEST(CliMessagesTest, HelpVersionAndSuggestions) {
  const std::string version = "trimora-cli 4.0.0\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"cut", "--version"}, {"verify", "--version"}, {"info", "--version"},
           {"case", "create", "--version"}}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, version) << args[0];
  }
  const CliResult help = RunCli({"help"}), dashed = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, dashed.out);
  for (const char* part : {"Examples:", "Exit status: 0 done; 1 failed", "130 stopped by Ctrl-C", "man trimora-cli",
                           "README.md"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  const CliResult cut = RunCli({"help", "cut"}), cutDashed = RunCli({"cut", "--help"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out, cutDashed.out);
  EXPECT_NE(cut.out.find("--cameras"), std::string::npos);
  const CliResult nope = RunCli({"help", "frobnicate"});
  EXPECT_EQ(nope.status, 2);
  EXPECT_EQ(nope.err, "trimora-cli help: there is no command \"frobnicate\"; trimora-cli help lists them\n");
  const CliResult typo = RunCli({"cut", "a.60D", "b.60D", "--camera", "3"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_TRUE(typo.err.ends_with("trimora-cli cut: --camera is not an option; did you mean --cameras?\n")) << typo.err;
}

}  // namespace
}  // namespace trimora

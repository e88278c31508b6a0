// The case file: a case written and read back is the same case; a file that
// is not a case, or says something the format cannot mean, is refused with
// its reason and never read as a case with less in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cases/case.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/temp_dir.h"

namespace trimora::cases {
namespace {

using testing::TempDir;

capture::DateTime At(const char* text) { return *capture::ParseIsoDateTime(text); }

Case Sample() {
  Case c;
  c.custody = {"2026-0515-017", "A. Operator", "Det. B. Requester", "Cameras 3 and 5, then camera 1.\n\"quoted\""};
  CaseItem a;
  a.from = At("2033-05-15 14:00:00");
  a.to = At("2033-05-15 14:40:00");
  a.cameras = 0b10100;  // cameras 3 and 5
  a.sources = {"/rec/day1", "/rec/extra/x.60D"};
  CaseItem b;
  b.from = At("2033-05-15 16:10:00");
  b.to = At("2033-05-15 16:20:00");
  b.cameras = 1u << 31;  // camera 32
  b.sources = {"/rec/day1"};
  CaseItem whole;  // a whole file: no range, every camera
  whole.sources = {"/rec/ünïcode.20D"};
  c.items = {a, b, whole};
  return c;
}

TEST(CaseFileTest, RoundTripThroughTextAndFile) {
  const Case c = Sample();
  std::string message;
  const std::optional<Case> back = ParseCase(CaseText(c), &message);
  ASSERT_TRUE(back) << message;
  EXPECT_EQ(*back, c);

  TempDir dir;
  platform::PosixFileSystem fs;
  const std::string path = dir.File("case.json");
  ASSERT_FALSE(SaveCase(fs, path, c));
  std::optional<Case> loaded = LoadCase(fs, path, &message);
  ASSERT_TRUE(loaded) << message;
  EXPECT_EQ(*loaded, c);
  // Saving again replaces the file whole; nothing else is left in the folder.
  Case edited = c;
  edited.custody.notes = "edited";
  ASSERT_FALSE(SaveCase(fs, path, edited));
  loaded = LoadCase(fs, path, &message);
  ASSERT_TRUE(loaded) << message;
  EXPECT_EQ(loaded->custody.notes, "edited");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"case.json"});
}

TEST(CaseFileTest, TheTextIsTheDocumentedOne) {
  Case c;
  c.custody.reference = "R1";
  CaseItem item;
  item.from = At("2033-05-15 14:00:00");
  item.cameras = 0b101;
  item.sources = {"a.60D"};
  c.items = {item};
  EXPECT_EQ(CaseText(c),
            "{\n  \"format\": \"trimora-case/1\",\n  \"custody\": {\n    \"reference\": \"R1\",\n"
            "    \"operator\": \"\",\n    \"requested_by\": \"\",\n    \"notes\": \"\"\n  },\n"
            "  \"items\": [\n    {\n      \"from\": \"2033-05-15 14:00:00\",\n      \"cameras\": [\n        1,\n"
            "        3\n      ],\n      \"sources\": [\n        \"a.60D\"\n      ]\n    }\n  ]\n}\n");
}

TEST(CaseFileTest, RelativeSourcesAreTheCaseFilesFolders) {
  TempDir dir;
  platform::PosixFileSystem fs;
  Case c = Sample();
  c.items[0].sources = {"day1", "/abs/x.60D"};
  ASSERT_FALSE(SaveCase(fs, dir.File("case.json"), c));
  std::string message;
  const std::optional<Case> loaded = LoadCase(fs, dir.File("case.json"), &message);
  ASSERT_TRUE(loaded) << message;
  EXPECT_EQ(loaded->items[0].sources, (std::vector<std::string>{dir.File("day1"), "/abs/x.60D"}));
}

TEST(CaseFileTest, RefusesWhatIsNoCase) {
  const std::string good = CaseText(Sample());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"not json", "{ \"format\": ", "no JSON"},
      {"other format", with("trimora-case/1", "trimora-case/2"), "no case file"},
      {"an export record", "{\"format\": \"trimora-export-record/1\"}", "no case file"},
      {"misspelt key", with("\"cameras\"", "\"camera\""), "item 1: unknown key \"camera\""},
      {"unknown top key", with("\"items\"", "\"extra\": 1, \"items\""), "unknown key \"extra\""},
      {"unknown custody key", with("\"notes\"", "\"note\""), "custody: unknown key \"note\""},
      {"no reference", with("\"2026-0515-017\"", "\"  \""), "no reference"},
      {"reference a number", with("\"2026-0515-017\"", "17"), "\"reference\" must be a text"},
      {"bad time", with("2033-05-15 14:00:00", "2033-05-15 14:00"), "item 1: \"from\": \"2033-05-15 14:00\""},
      {"no such day", with("2033-05-15 14:00:00", "2033-02-30 14:00:00"), "is not a time"},
      {"backwards", with("2033-05-15 14:40:00", "2033-05-15 13:00:00"), "item 1: the range must run forwards"},
      {"camera 0", with("3,", "0,"), "item 1: \"cameras\" must be a list of camera numbers 1 to 32"},
      {"camera 33", with("32", "33"), "item 2: \"cameras\""},
      {"camera text", with("3,", "\"3\","), "item 1: \"cameras\""},
      {"no camera", with("32", ""), "item 2: the camera list keeps no camera"},
      {"sources a text", with("[\n        \"/rec/day1\"\n      ]", "\"/rec/day1\""), "item 2: \"sources\" must"},
      {"no source", with("[\n        \"/rec/day1\"\n      ]", "[]"), "item 2: no capture file or folder"},
      {"empty source", with("\"/rec/day1\"\n", "\"\"\n"), "item 2: a source has no name"},
      {"no items", with("\"items\": [", "\"items\": [] , \"x\": ["), "unknown key"},
      {"items empty", "{\"format\": \"trimora-case/1\", \"custody\": {\"reference\": \"R\"}, \"items\": []}",
       "the case has no item"},
      {"no custody", "{\"format\": \"trimora-case/1\", \"items\": []}", "no \"custody\" object"},
  };
  for (const auto& t : cases) {
    std::string message;
    EXPECT_FALSE(ParseCase(t.text, &message)) << t.name;
    EXPECT_NE(message.find(t.says), std::string::npos) << t.name << ": " << message;
  }
}

TEST(CaseFileTest, LoadRefusesFilesThatCannotBeCases) {
  TempDir dir;
  platform::PosixFileSystem fs;
  std::string message;
  EXPECT_FALSE(LoadCase(fs, dir.File("missing.json"), &message));
  EXPECT_NE(message.find("No such file"), std::string::npos) << message;
  EXPECT_FALSE(LoadCase(fs, dir.path(), &message));
  EXPECT_NE(message.find("no regular file"), std::string::npos) << message;
  testing::WriteAll(dir.File("big.json"), std::vector<std::uint8_t>(kMaxCaseFileBytes + 1, ' '));
  EXPECT_FALSE(LoadCase(fs, dir.File("big.json"), &message));
  EXPECT_NE(message.find("more than a file of its kind can"), std::string::npos) << message;
}

TEST(CaseFileTest, AFailedSaveLeavesTheOldFileAndNothingElse) {
  TempDir dir;
  platform::PosixFileSystem real;
  const std::string path = dir.File("case.json");
  ASSERT_FALSE(SaveCase(real, path, Sample()));
  const std::vector<std::uint8_t> before = testing::ReadAll(path);
  Case edited = Sample();
  edited.custody.notes = std::string(5000, 'n');
  for (int fault = 0; fault < 3; ++fault) {
    platform::FaultyFileSystem fs(real);
    if (fault == 0) fs.write_limit = 100;
    if (fault == 1) fs.fail_sync = true;
    if (fault == 2) fs.fail_move = true;
    const platform::Error e = SaveCase(fs, path, edited);
    EXPECT_TRUE(e) << fault;
    EXPECT_EQ(testing::ReadAll(path), before) << fault;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"case.json"}) << fault;
  }
  // A folder under the name is never replaced.
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_TRUE(SaveCase(real, dir.File("sub"), Sample()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
}

}  // namespace
}  // namespace trimora::cases

// trimora-cli info, run as a program on files of the sample writer and on
// files that are not sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "capture/codecs.h"
#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using capture::DirectoryLayout;
using testing::CliResult;
using testing::RunCli;
using testing::TempDir;

const char* kInvalid = "This file is not a valid source file!\n";

std::string Date(std::int32_t s) { return capture::GeneralDateText(capture::SecondsToDateTime(s)); }
std::string Iso(std::int32_t s) { return capture::IsoDateTimeText(capture::SecondsToDateTime(s)); }

using Json = nlohmann::ordered_json;

// 1-based camera numbers of a mask, as the JSON lists them.
std::vector<int> Cameras(std::uint32_t mask) {
  std::vector<int> out;
  for (int c = 0; c < 32; ++c)
    if (mask >> c & 1u) out.push_back(c + 1);
  return out;
}

// stdout of info --json: exactly one JSON object, then a newline.
Json ParseOutput(const std::string& out) {
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  Json j = Json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << out;
  EXPECT_TRUE(j.is_object()) << out;
  return j;
}

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

std::uint32_t AllCameras(const tools::SampleSummary& s) {
  std::uint32_t all = 0;
  for (std::size_t b = 1; b < s.blockCameras.size(); ++b) all |= s.blockCameras[b];
  return all;
}

// Six cameras with camera 5 never recording: the file's cameras are "1-4,6".
class InfoOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::SampleOptions o;
    o.blocks = 3;
    o.cameras = 6;
    o.absentCameras = 1u << 4;
    o.seed = 11;
    path_ = dir_.File("recording.60D");
    summary_ = tools::WriteSample(path_, o);
    ASSERT_EQ(AllCameras(summary_), 0x2Fu);
  }
  TempDir dir_;
  std::string path_;
  tools::SampleSummary summary_;
};

TEST_F(InfoOutputTest, TextSummary) {
  CliResult r = RunCli({"info", path_});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Kind:        Wavelet Image Sequences\n"
                   "Directory:   four-byte (type byte 0x30)\n"
                   "Blocks:      3\n"
                   "Size:        6 MB\n"
                   "Time range:  " + Date(summary_.blockStart[1]) + "----" + Date(summary_.blockEnd[3]) + "\n"
                   "Cameras:     1-4,6\n");
}

TEST_F(InfoOutputTest, TextBlockList) {
  CliResult r = RunCli({"info", path_, "--blocks"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  for (int i = 0; i < 6; ++i) std::getline(lines, line);  // the summary
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 7), "Block  ");
  for (std::int32_t b = 1; b <= 3; ++b) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream cols(line);
    std::string number, startDate, startTime, endDate, endTime, cameras;
    cols >> number >> startDate >> startTime >> endDate >> endTime >> cameras;
    EXPECT_EQ(number, std::to_string(b));
    EXPECT_EQ(startDate + " " + startTime, Date(summary_.blockStart[b]));
    EXPECT_EQ(endDate + " " + endTime, Date(summary_.blockEnd[b]));
    // The list's numbers, expanded, are the block's cameras.
    std::uint32_t mask = 0;
    std::istringstream parts(cameras);
    std::string part;
    while (std::getline(parts, part, ',')) {
      auto dash = part.find('-');
      int lo = std::stoi(part.substr(0, dash)), hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
      EXPECT_LE(lo, hi);
      for (int c = lo; c <= hi; ++c) mask |= 1u << (c - 1);
    }
    EXPECT_EQ(mask, summary_.blockCameras[b]) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(InfoOutputTest, JsonWithBlockList) {
  CliResult r = RunCli({"info", "--json", "--blocks", path_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Keys, values and their order; the comparison of ordered objects also
  // compares the order of the keys of each block.
  Json expected = {{"kind", "60D"},
                   {"layout", "four-byte"},
                   {"type_byte", 48},
                   {"blocks", 3},
                   {"size_mb", 6},
                   {"start", Iso(summary_.blockStart[1])},
                   {"end", Iso(summary_.blockEnd[3])},
                   {"cameras", {1, 2, 3, 4, 6}},
                   {"block_list", Json::array()}};
  for (std::int32_t b = 1; b <= 3; ++b) {
    expected["block_list"].push_back({{"block", b},
                                      {"start", Iso(summary_.blockStart[b])},
                                      {"end", Iso(summary_.blockEnd[b])},
                                      {"cameras", Cameras(summary_.blockCameras[b])}});
  }
  const Json j = ParseOutput(r.out);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"kind", "layout", "type_byte", "blocks", "size_mb", "start", "end",
                                               "cameras", "block_list"}));
  ASSERT_TRUE(j["block_list"].is_array());
  for (const Json& block : j["block_list"])
    EXPECT_EQ(Keys(block), (std::vector<std::string>{"block", "start", "end", "cameras"}));
  EXPECT_EQ(j, expected) << r.out;

  r = RunCli({"info", "--json", path_});
  ASSERT_EQ(r.status, 0) << r.err;
  expected.erase("block_list");
  EXPECT_EQ(ParseOutput(r.out), expected) << r.out;
}

TEST(InfoTest, EveryKindAndLayout) {
  struct Row {
    const char* file;
    bool is20D;
    DirectoryLayout layout;
    std::uint8_t type;
    std::int32_t cameras;
    const char* kindText;
    const char* kindJson, *layoutJson;
    int typeByteJson;
  };
  const Row rows[] = {
      {"a.60D", false, DirectoryLayout::FourByte, 0x30, 16, "Wavelet Image Sequences", "60D", "four-byte", 48},
      {"b.20d", true, DirectoryLayout::FourByte, 0x60, 16, "JPEG2000 Image Sequences", "20D", "four-byte", 96},
      {"c.60D", false, DirectoryLayout::SixByte, 0x20, 32, "Wavelet Image Sequences", "60D", "six-byte", 32},
      {"d.60D", false, DirectoryLayout::Titled, 0x00, 16, "Wavelet Image Sequences", "60D", "titled", 0},
      {"e.60D", false, DirectoryLayout::Titled, 0x10, 9, "Wavelet Image Sequences", "60D", "titled", 16},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    tools::SampleOptions o;
    o.is20D = row.is20D;
    o.layout = row.layout;
    o.typeByte = row.type;
    o.cameras = row.cameras;
    o.blocks = 2;
    const std::string path = dir.File(row.file);
    tools::SampleSummary s = tools::WriteSample(path, o);

    CliResult r = RunCli({"info", "--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = ParseOutput(r.out);
    EXPECT_EQ(j["kind"], row.kindJson) << r.out;
    EXPECT_EQ(j["layout"], row.layoutJson) << r.out;
    EXPECT_EQ(j["type_byte"], row.typeByteJson) << r.out;
    EXPECT_EQ(j["cameras"], Json(Cameras(AllCameras(s)))) << r.out;
    EXPECT_EQ(j["end"], Iso(s.blockEnd[2])) << r.out;

    r = RunCli({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string("Kind:        ") + row.kindText + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Blocks:      2\nSize:        4 MB\n"), std::string::npos) << r.out;
  }
}

void Patch(const std::string& path, std::int64_t at, std::uint8_t value) {
  auto bytes = testing::ReadAll(path);
  bytes.at(static_cast<std::size_t>(at)) = value;
  testing::WriteAll(path, bytes);
}

TEST(InfoTest, FilesThatAreNoSourceGiveTheMessage) {
  TempDir dir;
  tools::SampleOptions o60;
  o60.blocks = 2;
  const std::string good = dir.File("good.60D");
  tools::WriteSample(good, o60);
  const auto bytes = testing::ReadAll(good);
  tools::SampleOptions o20 = o60;
  o20.is20D = true;
  o20.typeByte = 0x60;

  // Each with the second line: its path and the reason.
  struct Bad {
    const char* name;
    std::function<std::string()> make;  // returns the path to give
    std::string reason;
  };
  const std::string noFile = "there is no file of that name";
  const std::string noDirectory = "is not a capture file: its last block's directory is not one of a capture file";
  const Bad bad[] = {
      {"missing", [&] { return dir.File("nothing-here.60D"); }, noFile},
      {"empty", [&] { testing::WriteAll(dir.File("empty.60D"), {}); return dir.File("empty.60D"); },
       "is not a capture file: it is 0 bytes long, shorter than 2 blocks of 2 MiB"},
      {"one block",
       [&] {
         testing::WriteAll(dir.File("one.60D"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + capture::BlockSize));
         return dir.File("one.60D");
       },
       "is not a capture file: it is 2097152 bytes long, shorter than 2 blocks of 2 MiB"},
      {"not whole blocks",
       [&] {
         auto b = bytes;
         b.push_back(0);
         testing::WriteAll(dir.File("odd.60D"), b);
         return dir.File("odd.60D");
       },
       "is not a capture file: its size, " + std::to_string(bytes.size() + 1) + " bytes, is not a whole number of 2 MiB blocks"},
      {"60D type 0x40",
       [&] {
         testing::WriteAll(dir.File("t40.60D"), bytes);
         Patch(dir.File("t40.60D"), capture::BlockSize + capture::k60D.directoryOffset + 13, 0x40);
         return dir.File("t40.60D");
       },
       noDirectory},
      {"20D type 0x30",
       [&] {
         tools::WriteSample(dir.File("t30.20D"), o20);
         Patch(dir.File("t30.20D"), capture::BlockSize + capture::k20D.directoryOffset + 13, 0x30);
         return dir.File("t30.20D");
       },
       noDirectory},
      {"60D contents under a 20D name",
       [&] {
         testing::WriteAll(dir.File("renamed.20D"), bytes);
         return dir.File("renamed.20D");
       },
       noDirectory},
      {"dangling link",
       [&] {
         std::filesystem::create_symlink(dir.File("gone.60D"), dir.File("link.60D"));
         return dir.File("link.60D");
       },
       noFile},
      {"fifo",
       [&] {
         ::mkfifo(dir.File("pipe.60D").c_str(), 0600);
         return dir.File("pipe.60D");
       },
       "is not a regular file (a device, FIFO or socket), not a capture file"},
  };
  for (const Bad& b : bad) {
    const std::string path = b.make();
    const std::string said = std::string(kInvalid) + path + ": " + b.reason + "\n";
    CliResult r = RunCli({"info", path});
    EXPECT_TRUE(r.exited) << b.name;
    EXPECT_EQ(r.status, 1) << b.name;
    EXPECT_EQ(r.err, said) << b.name;
    EXPECT_EQ(r.out, "") << b.name;
    // With --json the same words on stderr and one object on stdout that
    // names the file and says why.
    r = RunCli({"info", "--json", "--blocks", path});
    EXPECT_EQ(r.status, 1) << b.name;
    EXPECT_EQ(r.err, said) << b.name;
    EXPECT_EQ(Json::parse(r.out), (Json{{"file", path}, {"reason", path + ": " + b.reason}})) << b.name;
  }

  // The check reads the last block's type byte only: an earlier block with a
  // wrong one does not matter.
  testing::WriteAll(dir.File("first.60D"), bytes);
  Patch(dir.File("first.60D"), capture::k60D.directoryOffset + 13, 0x40);
  EXPECT_EQ(RunCli({"info", dir.File("first.60D")}).status, 0);
}

// The camera filter's excerpt ends with a short last block that ends with
// its directory: info, --coverage and --at read it as they read a source,
// and the block list is that of the excerpt's directories.
TEST(InfoTest, ReadsTheCameraFiltersOwnExcerpts) {
  TempDir dir;
  for (const bool is20D : {false, true}) {
    SCOPED_TRACE(is20D ? "20D" : "60D");
    tools::SampleOptions o;
    o.is20D = is20D;
    o.typeByte = is20D ? 0x60 : 0x30;
    o.blocks = 4;
    const std::string ext = is20D ? ".20D" : ".60D";
    const std::string source = dir.File("src" + ext), excerpt = dir.File("cut" + ext);
    tools::WriteSample(source, o);
    CliResult r = RunCli({"cut", source, excerpt, "--cameras", "1-3", "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto size = std::filesystem::file_size(excerpt);
    ASSERT_NE(size % capture::BlockSize, 0u) << "the builder ends the excerpt with a short block";
    const auto blocks = static_cast<std::size_t>((size + capture::BlockSize - 1) / capture::BlockSize);

    r = RunCli({"info", excerpt, "--json", "--blocks", "--coverage"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["blocks"], blocks);
    EXPECT_EQ(j["cameras"], Json::parse("[1,2,3]"));
    ASSERT_EQ(j["block_list"].size(), blocks);
    const std::string lastEnd = j["block_list"][blocks - 1]["end"];
    EXPECT_EQ(j["end"], lastEnd);
    EXPECT_NE(lastEnd, "1960-01-01 00:00:00") << "the last directory is read where it lies";
    EXPECT_EQ(RunCli({"info", excerpt, "--coverage"}).status, 0);

    r = RunCli({"info", excerpt, "--at", lastEnd, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["files"][0]["block"], blocks);
    std::filesystem::remove(source);
    r = RunCli({"info", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::to_string(blocks) + " blocks  " + excerpt), std::string::npos) << r.out;
    std::filesystem::remove(excerpt);
  }
}

TEST(InfoTest, UnreadableFileGivesTheMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  TempDir dir;
  tools::SampleOptions o;
  o.blocks = 2;
  const std::string path = dir.File("locked.60D");
  tools::WriteSample(path, o);
  ::chmod(path.c_str(), 0);
  CliResult r = RunCli({"info", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(kInvalid) + path + ": cannot be read: Permission denied\n");
}

TEST(InfoTest, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"info"},
      {"info", "--nonsense", "x.60D"},
      {"info", "--json=maybe", "x.60D"},
      {"frobnicate"},
  };
  for (const auto& args : usage) {
    CliResult r = RunCli(args);
    std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_TRUE(r.exited) << shown;
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_NE(r.err, "") << shown;
  }
  EXPECT_EQ(RunCli({"info", "--help"}).status, 0);
}

}  // namespace
}  // namespace trimora

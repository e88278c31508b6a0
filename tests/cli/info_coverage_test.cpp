// trimora-cli info --coverage, --svg and --at, run as a program on samples
// whose cameras record in bursts and on a folder of several captures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "capture/codecs.h"
#include "tests/cli/cli_run.h"
#include "tests/common/text_files.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using testing::CliResult;
using testing::RunCli;
using testing::TempDir;
using Json = nlohmann::ordered_json;
using trimora::testing::ReadText;

std::string Date(std::int32_t s) { return capture::GeneralDateText(capture::SecondsToDateTime(s)); }
std::string Iso(std::int32_t s) { return capture::IsoDateTimeText(capture::SecondsToDateTime(s)); }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One camera's spans as the written directories give them, as JSON.
Json ExpectedSpans(const tools::SampleSummary& sum, int camera) {
  Json spans = Json::array();
  const std::uint32_t bit = 1u << (camera - 1);
  const auto n = static_cast<std::int32_t>(sum.blockCameras.size()) - 1;
  for (std::int32_t b = 1; b <= n; ++b) {
    if (!(sum.blockCameras[static_cast<std::size_t>(b)] & bit)) continue;
    std::int32_t e = b;
    while (e < n && (sum.blockCameras[static_cast<std::size_t>(e + 1)] & bit)) ++e;
    spans.push_back({{"first_block", b},
                     {"last_block", e},
                     {"start", Iso(sum.blockStart[static_cast<std::size_t>(b)])},
                     {"end", Iso(sum.blockEnd[static_cast<std::size_t>(e)])}});
    b = e;
  }
  return spans;
}

class CoverageCliTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    tools::SampleOptions o;
    o.is20D = capture::IsKind20D(GetParam());
    o.typeByte = o.is20D ? 0x60 : 0x30;
    o.blocks = 24;
    o.cameras = 8;
    o.sparse = true;
    o.imagesPerBlock = 10;
    o.burstCameras = 1u << 1 | 1u << 6;  // cameras 2 and 7
    o.absentCameras = 1u << 4;           // camera 5 never records
    path = dir.File(GetParam());
    summary = tools::WriteSample(path, o);
  }
  TempDir dir;
  std::string path;
  tools::SampleSummary summary;
};

TEST_P(CoverageCliTest, JsonTextAndPictureAgreeWithTheDirectories) {
  CliResult r = RunCli({"info", path, "--coverage", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  ASSERT_EQ(j["coverage"].size(), 16u);
  std::size_t spanCount = 0;
  for (int c = 1; c <= 16; ++c) {
    EXPECT_EQ(j["coverage"][c - 1]["camera"], c);
    EXPECT_EQ(j["coverage"][c - 1]["spans"], ExpectedSpans(summary, c)) << "camera " << c;
    spanCount += j["coverage"][c - 1]["spans"].size();
  }
  EXPECT_GE(j["coverage"][1]["spans"].size(), 2u) << "camera 2 records in bursts";
  EXPECT_TRUE(j["coverage"][4]["spans"].empty()) << "camera 5 never records";

  // The text: the summary as plain info prints it, then one line per camera.
  const CliResult plain = RunCli({"info", path});
  r = RunCli({"info", path, "--coverage"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.substr(0, plain.out.size()), plain.out);
  std::istringstream lines(r.out.substr(plain.out.size()));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Coverage (bar: " + Date(summary.blockStart[1]) + " to " + Date(summary.blockEnd[24]), 0), 0u)
      << line;
  // Per camera its bar and count, then its spans one a line: up to six, or
  // the first five and how many more.
  const std::string indent(11, ' ');
  bool elided = false;
  for (int c = 1; c <= 16; ++c) {
    ASSERT_TRUE(std::getline(lines, line));
    char label[16];
    std::snprintf(label, sizeof label, "Camera %2d  |", c);
    EXPECT_EQ(line.rfind(label, 0), 0u) << line;
    EXPECT_LE(line.size(), 80u) << line;
    const Json& spans = j["coverage"][c - 1]["spans"];
    if (spans.empty()) {
      EXPECT_EQ(line.substr(line.size() - 4), "none");
      EXPECT_EQ(Count(line, "#"), 0u);
      continue;
    }
    EXPECT_EQ(line.substr(line.rfind("|  ") + 3),
              std::to_string(spans.size()) + (spans.size() == 1 ? " span" : " spans"));
    const std::size_t shown = spans.size() <= 6 ? spans.size() : 5;
    for (std::size_t i = 0; i < shown; ++i) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line, indent + Date(summary.blockStart[spans[i]["first_block"].get<std::size_t>()]) + " - " +
                          Date(summary.blockEnd[spans[i]["last_block"].get<std::size_t>()]));
    }
    if (shown < spans.size()) {
      elided = true;
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line, indent + "... " + std::to_string(spans.size() - shown) + " more (--json lists every span)");
    }
  }
  EXPECT_TRUE(elided) << "cameras 2 and 7 record in more bursts than are shown";
  EXPECT_FALSE(std::getline(lines, line));

  // The picture: a rectangle with its times per span, and nothing else left.
  const std::string svg = dir.File("coverage.svg");
  r = RunCli({"info", path, "--svg", svg});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  const std::string picture = ReadText(svg);
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_EQ(Count(picture, "</svg>"), 1u);
  EXPECT_EQ(Count(picture, "<title>Camera "), spanCount);
  const Json& first = j["coverage"][1]["spans"][0];
  EXPECT_NE(picture.find("<title>Camera 2: " + Date(summary.blockStart[first["first_block"].get<std::size_t>()])),
            std::string::npos);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"coverage.svg", GetParam()}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CoverageCliTest, ::testing::Values("rec.60D", "rec.20D"),
                         [](const auto& i) { return std::string(i.param).substr(4); });

TEST(CoverageCli, PictureNeverGoesOverALinkOrDevice) {
  TempDir dir;
  tools::SampleOptions o;
  o.sparse = true;
  const std::string source = dir.File("s.60D");
  tools::WriteSample(source, o);
  const std::string kept = dir.File("kept.txt");
  std::ofstream(kept) << "keep me";
  ASSERT_EQ(::symlink(kept.c_str(), dir.File("link.svg").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo.svg").c_str(), 0600), 0);
  for (const char* name : {"link.svg", "fifo.svg"}) {
    const CliResult r = RunCli({"info", source, "--svg", dir.File(name)});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("is a link, folder or device: nothing was written there."), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(kept), "keep me");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo.svg", "kept.txt", "link.svg", "s.60D"}));
  // An existing picture is replaced whole.
  std::ofstream(dir.File("old.svg")) << "old";
  EXPECT_EQ(RunCli({"info", source, "--svg", dir.File("old.svg")}).status, 0);
  EXPECT_EQ(ReadText(dir.File("old.svg")).rfind("<?xml", 0), 0u);
}

// Three captures an hour apart in a folder, named against their time order,
// with a text file and a capture in a subfolder that the search leaves out.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[3] = {"c-morning.60D", "b-noon.20D", "a-evening.60D"};
    for (int i = 0; i < 3; ++i) {
      tools::SampleOptions o;
      o.is20D = capture::IsKind20D(names[i]);
      o.typeByte = o.is20D ? 0x60 : 0x30;
      o.blocks = 6;
      o.sparse = true;
      o.seed = static_cast<std::uint32_t>(i + 1);
      o.startSeconds = 2000000000 + 3600 * i;
      o.burstCameras = 1u << 3;
      files.push_back(dir.File(names[i]));
      sums.push_back(tools::WriteSample(files.back(), o));
    }
    std::ofstream(dir.File("notes.txt")) << "not a capture";
    std::filesystem::create_directory(dir.File("older"));
    tools::SampleOptions o;
    o.sparse = true;
    o.startSeconds = 2000000000 + 3600;  // the noon file's time, one level down
    tools::WriteSample(dir.File("older/deep.60D"), o);
  }
  TempDir dir;
  std::vector<std::string> files;
  std::vector<tools::SampleSummary> sums;
};

TEST_F(FolderTest, ListsTheFilesByTime) {
  const CliResult r = RunCli({"info", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int i = 0; i < 3; ++i)
    expected += Date(sums[i].blockStart[1]) + "----" + Date(sums[i].blockEnd[6]) + "  6 blocks  " + files[i] + "\n";
  EXPECT_EQ(r.out, expected);
  const Json j = Json::parse(RunCli({"info", "--json", dir.path()}).out);
  ASSERT_EQ(j["files"].size(), 3u);
  EXPECT_EQ(j["files"][2]["file"], files[2]);
  EXPECT_EQ(j["files"][2]["start"], Iso(sums[2].blockStart[1]));
}

TEST_F(FolderTest, AtFindsTheFileAndBlockThatHoldTheInstant) {
  const tools::SampleSummary& noon = sums[1];
  const std::int32_t t = noon.blockStart[4] + (noon.blockEnd[4] - noon.blockStart[4]) / 2;
  const std::uint32_t there = noon.blockCameras[4];
  const int present = std::countr_zero(there) + 1;
  const int absent = std::countr_zero(~there) + 1;
  const std::string at = Date(t);

  CliResult r = RunCli({"info", dir.path(), "--at", at});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(files[1] + "  block 4 (" + Date(noon.blockStart[4]) + " - " + Date(noon.blockEnd[4]) + ")", 0),
            0u)
      << r.out;
  EXPECT_EQ(Count(r.out, "\n"), 1u) << "the capture one level down is not searched";

  r = RunCli({"info", dir.path(), "--at", at, "--camera", std::to_string(present)});
  EXPECT_NE(r.out.find("camera " + std::to_string(present) + ": images\n"), std::string::npos) << r.out;
  // No file has the camera's images there: exit status 1, and why.
  r = RunCli({"info", files[0], files[1], "--at", at, "--camera", std::to_string(absent), "--json"});
  ASSERT_EQ(r.status, 1) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["reason"], "no capture file has images of camera " + std::to_string(absent) + " at " + Iso(t));
  ASSERT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["at"], Iso(t));
  EXPECT_EQ(j["files"][0]["file"], files[1]);
  EXPECT_EQ(j["files"][0]["block"], 4);
  EXPECT_EQ(j["files"][0]["camera"], absent);
  EXPECT_EQ(j["files"][0]["camera_has_images"], false);

  // Between two files: no file holds it.
  const std::int32_t between = sums[0].blockEnd[6] + 60;
  r = RunCli({"info", dir.path(), "--at", Date(between)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "No capture file holds " + Date(between) + ".\n");
  r = RunCli({"info", dir.path(), "--at", Date(between), "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Json::parse(r.out)["files"].empty());

  // Inside a file's range but between two of its blocks: the file, no block.
  for (std::size_t b = 1; b < 6; ++b)
    if (noon.blockStart[b + 1] > noon.blockEnd[b] + 1) {
      r = RunCli({"info", files[1], "--at", Date(noon.blockEnd[b] + 1), "--json"});
      ASSERT_EQ(r.status, 0);
      EXPECT_TRUE(Json::parse(r.out)["files"][0]["block"].is_null()) << r.out;
      break;
    }
}

TEST(InfoFolders, WithoutCapturesOrWithBadOnesSaySo) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("empty.60D"));  // a folder, even with a capture's name
  CliResult r = RunCli({"info", dir.File("empty.60D")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No capture file was found.\n");

  // A bad capture in a folder is named and left out; the good ones are listed.
  tools::SampleOptions o;
  o.sparse = true;
  tools::WriteSample(dir.File("good.60D"), o);
  std::ofstream(dir.File("bad.60D")) << "short";
  r = RunCli({"info", dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dir.File("bad.60D") + ": is not a capture file: its size, 5 bytes, is not a whole number of 2 MiB blocks\n");
  EXPECT_EQ(Count(r.out, "\n"), 1u);
  EXPECT_NE(r.out.find(dir.File("good.60D")), std::string::npos);
  // Named on the command line, a bad or missing file fails the run.
  r = RunCli({"info", dir.File("good.60D"), dir.File("missing.60D")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, dir.File("missing.60D") + ": there is no file of that name\n");
  EXPECT_EQ(Count(r.out, "\n"), 1u);
}

// sample --start and --burst-cameras, as the examples use them.
TEST(SampleOptions, StartAndBurstCameras) {
  TempDir dir;
  const std::string path = dir.File("s.60D");
  CliResult r = RunCli({"sample", path, "--blocks", "20", "--sparse", "--cameras", "4", "--burst-cameras", "2,4",
                        "--start", "2024-01-02 03:04:05"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(RunCli({"info", path, "--json", "--coverage"}).out);
  EXPECT_EQ(j["start"], "2024-01-02T03:04:05");
  EXPECT_GE(j["coverage"][1]["spans"].size(), 2u);
  EXPECT_GE(j["coverage"][3]["spans"].size(), 2u);
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--burst-cameras", "5"},            // camera 5 does not take part
           {"--burst-cameras", "1,2,3,4"},      // no camera records steadily
           {"--start", "1959-12-31 23:59:59"},  // before the recorder's epoch
           {"--start", "soon"}}) {
    std::vector<std::string> args{"sample", dir.File("bad.60D"), "--cameras", "4"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(RunCli(args).status, 2) << bad[0] << " " << bad[1];
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.60D"});
}

TEST(InfoUsage, OptionsThatDoNotGoTogetherExitTwo) {
  TempDir dir;
  tools::SampleOptions o;
  o.sparse = true;
  const std::string source = dir.File("s.60D");
  tools::WriteSample(source, o);
  const std::vector<std::vector<std::string>> cases = {
      {"info", source, "--camera", "3"},
      {"info", source, "--at", "yesterday"},
      {"info", source, "--at", "2023-02-30 10:00:00"},
      {"info", dir.path(), "--coverage"},
      {"info", source, source, "--blocks"},
      {"info", source, "--at", "2033-05-18 03:33:20", "--svg", dir.File("x.svg")},
  };
  for (const auto& args : cases) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2) << args[2] << " " << args[3];
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.60D"});
}

}  // namespace
}  // namespace trimora

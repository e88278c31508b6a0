// trimora-cli verify, run as a program on excerpts cut by trimora-cli cut:
// genuine excerpts of every layout are proven, and each kind of tampering is
// caught with a message that says what and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/file_processing.h"
#include "capture/format.h"
#include "evidence/seal.h"
#include "evidence/verify.h"
#include "extract/engines.h"
#include "platform/posix/posix_files.h"
#include "tests/cli/cli_run.h"
#include "tests/common/terminal.h"
#include "tests/evidence/verify_record.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using capture::BlockSize;
using capture::DirectoryLayout;
using testing::CliResult;
using testing::ReadAll;
using testing::RecordFacts;
using testing::RunCli;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteAll;
using Bytes = std::vector<std::uint8_t>;

struct Layout {
  const char* name;  // the sample's file name
  DirectoryLayout layout;
  std::uint8_t typeByte;
  std::int32_t cameras;
};

void WriteSampleFile(const std::string& path, const Layout& l, std::uint32_t seed = 1) {
  tools::SampleOptions o;
  o.is20D = capture::IsKind20D(path);
  o.layout = l.layout;
  o.typeByte = l.typeByte;
  o.cameras = l.cameras;
  o.blocks = 5;
  o.seed = seed;
  tools::WriteSample(path, o);
}

// cut with args, and the record of the excerpt written beside it.
void Cut(const std::string& source, const std::string& excerpt, const std::vector<std::string>& args,
         bool record = true) {
  std::vector<std::string> all{"cut", source, excerpt, "--json"};
  all.insert(all.end(), args.begin(), args.end());
  const CliResult r = RunCli(all);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = nlohmann::json::parse(r.out);
  if (record)
    testing::WriteRecord(excerpt, source,
                         RecordFacts{out["engine"], out["first_block"], out["last_block"], out["cameras"]});
}

nlohmann::json VerifyJson(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> all{"verify", "--json"};
  all.insert(all.end(), args.begin(), args.end());
  const CliResult r = RunCli(all);
  *status = r.status;
  return nlohmann::json::parse(r.out, nullptr, false);
}

TEST(VerifyTest, GenuineExcerptsAreProvenOnEveryLayout) {
  const Layout layouts[] = {
      {"s.60D", DirectoryLayout::FourByte, 0x30, 16},
      {"s.20D", DirectoryLayout::FourByte, 0x60, 16},
      {"s.60D", DirectoryLayout::SixByte, 0x20, 32},
      {"s.60D", DirectoryLayout::Titled, 0x00, 16},
      {"s.60D", DirectoryLayout::Titled, 0x10, 16},
  };
  const std::vector<std::string> cuts[] = {
      {"--first-block", "2", "--last-block", "4"},
      {"--first-block", "2", "--last-block", "4", "--cameras", "1,3,5-7"},
      {"--cameras", "16"},
  };
  for (const Layout& l : layouts) {
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(l.name) + " " + std::string(capture::LayoutName(l.layout)) + " " + cut.back());
      TempDir dir;
      const std::string src = dir.File(l.name), ex = dir.File(std::string("x") + l.name);
      WriteSampleFile(src, l);
      Cut(src, ex, cut);
      int status = -1;
      // The record's hashes and the structure.
      nlohmann::json j = VerifyJson({ex}, &status);
      EXPECT_EQ(status, 0) << j.dump();
      EXPECT_EQ(j["record"], "checked");
      EXPECT_EQ(j["structure"], "sound");
      EXPECT_EQ(j["provenance"], "not checked");
      // The provenance, by the record's range.
      j = VerifyJson({ex, "--source", src}, &status);
      EXPECT_EQ(status, 0) << j.dump();
      EXPECT_EQ(j["provenance"], "proven");
      EXPECT_EQ(j["source_first_block"], cut.size() > 2 ? 2 : 1);
      // Without the record: the range found from the source.
      std::filesystem::remove(ex + ".record.json");
      j = VerifyJson({ex, "--source", src}, &status);
      EXPECT_EQ(status, 0) << j.dump();
      EXPECT_EQ(j["record"], "absent");
      EXPECT_EQ(j["provenance"], "proven");
      EXPECT_EQ(j["engine"], cut.size() == 4 ? "block-copy" : "camera-filter");

      // The round trip: the record cut --record writes proves the excerpt.
      const std::string rt = dir.File(std::string("rt") + l.name);
      std::vector<std::string> args{"cut", src, rt, "--record"};
      args.insert(args.end(), cut.begin(), cut.end());
      ASSERT_EQ(RunCli(args).status, 0);
      j = VerifyJson({rt, "--source", src}, &status);
      EXPECT_EQ(status, 0) << j.dump();
      EXPECT_EQ(j["record"], "checked");
      EXPECT_EQ(j["provenance"], "proven");
    }
  }
}

TEST(VerifyTest, TheTextSaysWhatHoldsAndAnExcerptWithoutRecordSaysSo) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  Cut(src, ex, {"--cameras", "2,4-6", "--last-block", "3"}, false);
  CliResult r = RunCli({"verify", ex, "--source", src});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Record:     absent: there was no record, only the structure is checked\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Provenance: proven (camera filter, source blocks 1-3, cameras 2,4-6)\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nVerified.\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  // Usage errors and unreadable files.
  EXPECT_EQ(RunCli({"verify"}).status, 2);
  EXPECT_EQ(RunCli({"verify", ex, "--bogus"}).status, 2);
  r = RunCli({"verify", dir.File("missing.60D")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trimora-cli verify: " + dir.File("missing.60D") + ": there is no file of that name\n");
}

// The progress of a check, with and without its source: records for
// programs with --progress (on stdout before the verdict, on stderr with
// --json), a line on a terminal, nothing else; the verdict stays the same.
TEST(VerifyTest, ProgressIsShownOnATerminalOrWhenAskedAndLeavesTheVerdictAlone) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), copy = dir.File("c.60D"), filtered = dir.File("f.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  Cut(src, copy, {"--first-block", "2", "--last-block", "4"});
  Cut(src, filtered, {"--cameras", "2,4-6", "--last-block", "3"}, false);
  // Per stage, block by block: the excerpt's, then the comparison's.
  auto records = [](const char* stage, int blocks) {
    std::string r;
    for (int b = 1; b <= blocks; ++b)
      r += std::string("stage=") + stage + "\nblock=" + std::to_string(b) + "\nblocks=" + std::to_string(blocks) +
           "\npercent=" + std::to_string(b * 100 / blocks) + "\nprogress=continue\n";
    return r;
  };
  const int filteredBlocks = static_cast<int>((std::filesystem::file_size(filtered) + BlockSize - 1) / BlockSize);
  struct Case {
    std::string excerpt;
    std::vector<std::string> source;
    std::string progress;
  };
  const Case cases[] = {
      {copy, {}, records("excerpt", 3)},
      {copy, {"--source", src}, records("excerpt", 3) + records("source", 3)},
      {filtered, {}, records("excerpt", filteredBlocks)},
      {filtered, {"--source", src}, records("excerpt", filteredBlocks) + records("source", filteredBlocks)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.excerpt + (c.source.empty() ? "" : " with its source"));
    std::vector<std::string> args{"verify", c.excerpt};
    args.insert(args.end(), c.source.begin(), c.source.end());
    const CliResult plain = RunCli(args);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.err, "");  // stderr is no terminal: no line
    EXPECT_EQ(plain.out.find("stage="), std::string::npos);
    args.push_back("--progress");
    const CliResult asked = RunCli(args);
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, c.progress + "progress=end\n" + plain.out);
    EXPECT_EQ(asked.err, "");
    args.push_back("--json");
    const CliResult json = RunCli(args);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, c.progress + "progress=end\n");
    args.pop_back(), args.pop_back();
    args.push_back("--json");
    EXPECT_EQ(json.out, RunCli(args).out);  // one object, the same as without --progress
  }

  // On a terminal (script(1) gives the program one) the line is drawn on
  // stderr and taken away before the verdict; -q leaves it out.
  if (const std::string why = testing::WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  auto onTerminal = [](const std::string& command) {
    return RunProgram({"/usr/bin/script", "-qec", std::string(TRIMORA_CLI) + " " + command, "/dev/null"});
  };
  CliResult shown = onTerminal("verify " + copy + " --source " + src);
  EXPECT_EQ(shown.status, 0);
  for (const char* part : {"\rReading the excerpt: 33%  block 1/3\033[K", "\rReading the excerpt: 100%  block 3/3\033[K",
                           "\rComparing with the source: 100%  block 3/3\033[K\r\033[K", "Verified."})
    EXPECT_NE(shown.out.find(part), std::string::npos) << ::testing::PrintToString(std::string(part)) << " in " << shown.out;
  EXPECT_EQ(shown.out.find("stage="), std::string::npos);
  CliResult quiet = onTerminal("verify -q " + copy + " --source " + src);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.find("Reading the excerpt"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("Verified."), std::string::npos);
}

// Without a record the range is searched for: a faithful cut whose range
// ends in blocks that hold none of the kept cameras but another video
// standard (which the filter writes into every directory) is proven, with
// the range that made it, and so is one whose first image a static camera
// repeated byte for byte at the end of the block before.
TEST(VerifyTest, WithoutARecordTheRangeThatMadeAFaithfulExcerptIsFound) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
  constexpr int kCamera = 3, kBlocks = 8;
  // A source where camera 3 records in bursts: block b holds its images,
  // block b + 1 none (the titled layout carries no audio, so that block
  // gives the filter nothing).
  tools::SampleOptions o;
  o.layout = DirectoryLayout::Titled;
  o.typeByte = 0x10;
  o.blocks = kBlocks;
  o.burstCameras = 1u << (kCamera - 1);
  std::int32_t b = 0;
  for (o.seed = 1; !b && o.seed < 100; ++o.seed) {
    const tools::SampleSummary sum = tools::WriteSample(src, o);
    for (std::int32_t k = 1; !b && k < kBlocks; ++k)
      if ((sum.blockCameras[k] >> (kCamera - 1) & 1u) && !(sum.blockCameras[k + 1] >> (kCamera - 1) & 1u)) b = k;
  }
  ASSERT_NE(b, 0) << "no seed gives camera 3 a block and none after it";
  {
    std::fstream f(src, std::ios::in | std::ios::out | std::ios::binary);
    const auto at = static_cast<std::streamoff>(std::int64_t{b} * BlockSize + capture::k60D.directoryOffset +
                                                capture::TitledStandardBit.at);
    f.seekg(at);
    const int byte = f.get();
    f.seekp(at);
    f.put(static_cast<char>(byte ^ (1 << capture::TitledStandardBit.shift)));
  }
  const std::string first = std::to_string(b), last = std::to_string(b + 1);
  Cut(src, ex, {"--first-block", first, "--last-block", last, "--cameras", std::to_string(kCamera)}, false);
  const CliResult r = RunCli({"verify", ex, "--source", src});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Provenance: proven (camera filter, source blocks " + first + "-" + last + ", cameras 3)"),
            std::string::npos)
      << r.out;

  // A static camera: the block before the cut's first ends with a byte for
  // byte repeat (camera, time, bytes) of the first image of camera 3 in the
  // cut's first block.
  o.burstCameras = 0;
  o.blocks = 6;
  std::int32_t k = 0;
  tools::SampleSummary sum;
  const tools::SampleImage* repeated = nullptr;  // the first image of camera 3 in block k
  const tools::SampleImage* before = nullptr;    // the last image of block k - 1
  std::int32_t beforeIndex = 0, beforeCount = 0;
  for (o.seed = 1; !k && o.seed < 100; ++o.seed) {
    sum = tools::WriteSample(src, o);
    for (std::int32_t blk = 2; !k && blk < o.blocks; ++blk) {
      repeated = before = nullptr;
      beforeCount = 0;
      for (const tools::SampleImage& im : sum.images) {
        if (im.block == blk - 1) before = &im, ++beforeCount;
        if (im.block == blk && im.camera == kCamera - 1 && !repeated) repeated = &im;
      }
      if (!repeated || !before || repeated->textSectors || before->textSectors) continue;
      // Its span must hold the repeat: it runs to the block's end entry.
      const std::int64_t dir = std::int64_t{blk - 2} * BlockSize + capture::k60D.directoryOffset;
      const Bytes bytes = ReadAll(src);
      const std::int64_t endEntry = dir + capture::TitledEntries + capture::TitledEntrySize * beforeCount;
      const std::int32_t endSector = bytes[endEntry + capture::TitledEntrySector] << 8 |
                                     bytes[endEntry + capture::TitledEntrySector + 1];
      if (std::int64_t{endSector - before->sector} * capture::SectorSize < repeated->imageLength) continue;
      k = blk;
      beforeIndex = beforeCount;
    }
  }
  ASSERT_NE(k, 0) << "no seed leaves room for the repeat";
  {
    Bytes bytes = ReadAll(src);
    std::copy_n(bytes.begin() + repeated->imageOffset, repeated->imageLength, bytes.begin() + before->imageOffset);
    const std::int64_t entry = std::int64_t{k - 2} * BlockSize + capture::k60D.directoryOffset +
                               capture::TitledEntries + capture::TitledEntrySize * (beforeIndex - 1);
    const std::int32_t offset = repeated->seconds - sum.blockStart[k - 1];
    ASSERT_GE(offset, 0);
    ASSERT_LE(offset, 0xFFFF);
    bytes[entry + capture::TitledEntryTimeOffset] = static_cast<std::uint8_t>(offset >> 8);
    bytes[entry + capture::TitledEntryTimeOffset + 1] = static_cast<std::uint8_t>(offset);
    std::uint8_t& fields = bytes[entry + capture::TitledEntryCamera.at];
    fields = static_cast<std::uint8_t>((fields & ~0x3Fu) | (kCamera - 1) | (repeated->flags & 3) << 4);
    WriteAll(src, bytes);
  }
  std::filesystem::remove(ex);
  const std::string from = std::to_string(k), to = std::to_string(k + 1);
  Cut(src, ex, {"--first-block", from, "--last-block", to, "--cameras", std::to_string(kCamera)}, false);
  const CliResult still = RunCli({"verify", ex, "--source", src});
  EXPECT_EQ(still.status, 0) << still.out;
  // Proven from block k (a range that ends sooner may give the same bytes).
  EXPECT_NE(still.out.find("Provenance: proven (camera filter, source blocks " + from + "-"), std::string::npos)
      << still.out;
  EXPECT_NE(still.out.find(", cameras 3)"), std::string::npos) << still.out;
}

TEST(VerifyTest, TheFirstBadBlockIsNamed) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  Cut(src, ex, {"--first-block", "2"});
  Bytes bytes = ReadAll(ex);
  bytes[2 * BlockSize + 5000] ^= 0x01;  // block 3
  bytes[3 * BlockSize + 5000] ^= 0x01;  // block 4
  WriteAll(ex, bytes);
  int status = -1;
  const nlohmann::json j = VerifyJson({ex}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(j["record"], "differs");
  EXPECT_EQ(j["first_bad_block"], 3);
  EXPECT_EQ(j["problems"][0]["what"], "block 3 does not match its SHA-256 in the record");
  EXPECT_EQ(j["problems"][0]["block"], 3);
  EXPECT_EQ(j["problems"][1]["block"], 4);
}

// --- Tampering -----------------------------------------------------------

platform::PosixFileSystem gFs;

std::int64_t DirectoryOf(std::int32_t block) { return std::int64_t{block} * BlockSize - 1024; }  // a full 60D block

std::int32_t SectorOf(const Bytes& b, std::int64_t entry) { return (b[entry] & 0x0F) << 8 | b[entry + 1]; }
void SetSector(Bytes& b, std::int64_t entry, std::int32_t sector) {
  b[entry] = static_cast<std::uint8_t>((b[entry] & 0xF0) | (sector >> 8));
  b[entry + 1] = static_cast<std::uint8_t>(sector & 0xFF);
}

std::vector<evidence::ImagePlace> ImagesOfBlock(const std::string& path, std::int32_t block) {
  std::vector<evidence::ImagePlace> out;
  for (const auto& p : evidence::ListImages(gFs, path))
    if (p.block == block) out.push_back(p);
  return out;
}

// The images i and i + 1 (0-based, of different cameras) of block 1 trade
// places: bytes and directory entries, every entry still pointing at its
// image.
void SwapImages(const std::string& path) {
  Bytes b = ReadAll(path);
  const auto places = ImagesOfBlock(path, 1);
  std::size_t i = 0;
  while (places[i].camera == places[i + 1].camera) ++i;
  const auto& p = places[i];
  const auto& q = places[i + 1];
  Bytes region(b.begin() + q.begin, b.begin() + q.end);
  region.insert(region.end(), b.begin() + p.begin, b.begin() + p.end);
  std::copy(region.begin(), region.end(), b.begin() + p.begin);
  const std::int32_t s = SectorOf(b, p.entryAt);
  Bytes ep(b.begin() + p.entryAt, b.begin() + p.entryAt + 4), eq(b.begin() + q.entryAt, b.begin() + q.entryAt + 4);
  std::copy(eq.begin(), eq.end(), b.begin() + p.entryAt);
  std::copy(ep.begin(), ep.end(), b.begin() + q.entryAt);
  SetSector(b, p.entryAt, s);
  SetSector(b, q.entryAt, s + static_cast<std::int32_t>((q.end - q.begin) / 512));
  WriteAll(path, b);
}

// The last image of block 1 goes: its entry becomes the end entry.
void DropImage(const std::string& path) {
  Bytes b = ReadAll(path);
  const auto places = ImagesOfBlock(path, 1);
  const std::int64_t dir = DirectoryOf(1);
  const auto n = static_cast<std::int32_t>(places.size()) - 1;
  b[dir + capture::FourImageCount] = static_cast<std::uint8_t>(n >> 8);
  b[dir + capture::FourImageCount + 1] = static_cast<std::uint8_t>(n & 0xFF);
  std::fill_n(b.begin() + places.back().entryAt + 4, 4, 0);
  WriteAll(path, b);
}

// The first image of camera 1 in block 1 claims to be of camera 2.
void SlipInCamera2(const std::string& path) {
  Bytes b = ReadAll(path);
  for (const auto& p : ImagesOfBlock(path, 1)) {
    if (p.camera != 0) continue;
    b[p.entryAt + capture::FourEntryCamera.at] = static_cast<std::uint8_t>((b[p.entryAt + 3] & 0xF0) | 1);
    b[DirectoryOf(1) + capture::FourCameraMask + 1] |= 0x02;
    break;
  }
  WriteAll(path, b);
}

void FlipImageByte(const std::string& path) {
  Bytes b = ReadAll(path);
  const auto p = ImagesOfBlock(path, 1).at(2);
  b[p.begin + p.imageLength / 2] ^= 0x40;
  WriteAll(path, b);
}

void Truncate(const std::string& path, std::int64_t bytes) {
  Bytes b = ReadAll(path);
  b.resize(b.size() - static_cast<std::size_t>(bytes));
  WriteAll(path, b);
}

void EditRecord(const std::string& path, const std::string& from, const std::string& to) {
  const Bytes b = ReadAll(path + ".record.json");
  std::string text(b.begin(), b.end());
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  WriteAll(path + ".record.json", Bytes(text.begin(), text.end()));
}

struct Tamper {
  const char* name;
  bool cameraSubset;  // the excerpt keeps cameras 1, 3, 5; else a block copy
  std::function<void(const TempDir&, const std::string& excerpt)> change;
  std::vector<std::string> options;  // besides EXCERPT --source SOURCE
  std::string message;               // a finding the output must hold
};

TEST(VerifyTest, TamperingIsCaught) {
  auto signWith = [](const TempDir& dir, const std::string& ex, const char* prefix) {
    ASSERT_EQ(RunCli({"keygen", dir.File(prefix)}).status, 0);
    const platform::Error failed = evidence::SignRecordFile(gFs, dir.File(prefix) + ".key", ex + ".record.json");
    ASSERT_FALSE(failed) << failed.Reason();
  };
  const Tamper cases[] = {
      {"flipped image byte", true, [](const TempDir&, const std::string& ex) { FlipImageByte(ex); }, {},
       "Problem:    block 1, image 3 (camera 5, 2023-05-18 03:34:06) differs from source block 2, image 11 (camera 5, "
       "2023-05-18 03:34:06) in its image bytes [block 1, camera 5, 2023-05-18 03:34:06]\n"},
      {"flipped image byte, block copy", false, [](const TempDir&, const std::string& ex) { FlipImageByte(ex); }, {},
       "block 1 differs from source block 2 in an image of camera 16 (first at byte 14552 of the block)"},
      {"flipped image byte, by the record alone", true,
       [](const TempDir&, const std::string& ex) { FlipImageByte(ex); }, {"--no-source"},
       "block 1 does not match its SHA-256 in the record"},
      {"swapped pair of images", true, [](const TempDir&, const std::string& ex) { SwapImages(ex); }, {},
       "block 1, image 2 (camera 5, 2023-05-18 03:34:06) and the image after it are swapped: the source has them "
       "the other way round"},
      {"dropped image", true, [](const TempDir&, const std::string& ex) { DropImage(ex); }, {},
       "is missing from the excerpt"},
      {"unkept camera slipped in", true, [](const TempDir&, const std::string& ex) { SlipInCamera2(ex); }, {},
       "is of camera 2, which the excerpt does not keep"},
      {"truncated excerpt", true, [](const TempDir&, const std::string& ex) { Truncate(ex, 1024); }, {},
       "the excerpt has 1221632 bytes, the record says 1222656"},
      {"truncated block copy", false, [](const TempDir&, const std::string& ex) { Truncate(ex, BlockSize); }, {},
       "the excerpt has 2 blocks, source blocks 2-4 are 3"},
      {"truncated, without record", true,
       [](const TempDir&, const std::string& ex) {
         std::filesystem::remove(ex + ".record.json");
         Truncate(ex, 5000);
       },
       {}, "the excerpt ends inside a block"},
      {"cut from another recording", false,
       [](const TempDir& dir, const std::string& ex) {
         WriteSampleFile(dir.File("other.60D"), {"s.60D", DirectoryLayout::FourByte, 0x30, 16}, 2);
         Cut(dir.File("other.60D"), ex, {"--first-block", "2", "--last-block", "4", "-y"});
         std::filesystem::remove(ex + ".record.json");
         Cut(dir.File("other.60D"), ex, {"--first-block", "2", "--last-block", "4", "-y"});
       },
       {}, "block 1 differs from source block 2 in"},
      {"cut from another recording, camera subset", true,
       [](const TempDir& dir, const std::string& ex) {
         WriteSampleFile(dir.File("other.60D"), {"s.60D", DirectoryLayout::FourByte, 0x30, 16}, 2);
         std::filesystem::remove(ex + ".record.json");
         Cut(dir.File("other.60D"), ex, {"--first-block", "2", "--last-block", "4", "--cameras", "1,3,5", "-y"});
       },
       {}, "block 1, image 1 (camera 3, 2023-05-18 03:33:58) is not source block 2, image 7 (camera 3, 2023-05-18 "
           "03:34:01), the image the source has here"},
      {"edited record: another range", false,
       [](const TempDir&, const std::string& ex) { EditRecord(ex, "\"first_block\": 2", "\"first_block\": 1"); }, {},
       "the excerpt has 3 blocks, source blocks 1-4 are 4"},
      {"edited record: cameras", true,
       [](const TempDir&, const std::string& ex) { EditRecord(ex, "    3,\n", ""); }, {},
       "is of camera 3, which the excerpt does not keep"},
      {"edited record: a key gone", true,
       [](const TempDir&, const std::string& ex) { EditRecord(ex, "\"damaged_blocks\"", "\"damaged_block\""); }, {},
       "the record is damaged: the key \"damaged_blocks\" is missing"},
      {"bad signature: the record edited after signing", true,
       [signWith](const TempDir& dir, const std::string& ex) {
         signWith(dir, ex, "k");
         EditRecord(ex, "\"operator\"", "\"someone\"");
       },
       {"--key", "k.pub"}, "the signature does not match the record and this key"},
      {"bad signature: another key", true,
       [signWith](const TempDir& dir, const std::string& ex) {
         signWith(dir, ex, "k");
         ASSERT_EQ(RunCli({"keygen", dir.File("other")}).status, 0);
       },
       {"--key", "other.pub"}, "the signature does not match the record and this key"},
      {"no signature", true, [](const TempDir& dir, const std::string&) {
         ASSERT_EQ(RunCli({"keygen", dir.File("k")}).status, 0);
       },
       {"--key", "k.pub"}, "the record has no signature"},
  };
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
    WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
    std::vector<std::string> cut{"--first-block", "2", "--last-block", "4"};
    if (c.cameraSubset) cut.insert(cut.end(), {"--cameras", "1,3,5"});
    Cut(src, ex, cut);
    c.change(dir, ex);
    std::vector<std::string> args{"verify", ex};
    if (c.options.empty() || c.options[0] != "--no-source") args.insert(args.end(), {"--source", src});
    for (std::size_t i = 0; i + 1 < c.options.size(); i += 2)
      if (c.options[i] == "--key") args.insert(args.end(), {"--key", dir.File(c.options[i + 1])});
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nNOT verified.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("trimora-cli verify: ", 0), 0u) << r.err;
  }
}

// --- Forgeries outside the image bytes --------------------------------------

// The big-endian value of n bytes at at, and a value written there.
std::uint32_t Get(const Bytes& b, std::int64_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}
void Put(Bytes& b, std::int64_t at, int n, std::uint32_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<std::uint8_t>(v & 0xFF);
}

struct Forgery {
  const char* name;
  // Changes the excerpt's bytes; places lists its images as the checker
  // reads them, dirs the file positions of its block directories.
  std::function<void(Bytes&, const std::vector<evidence::ImagePlace>& places, const std::vector<std::int64_t>& dirs)>
      change;
  std::string field;  // what the finding must name
};

// A camera-filtered excerpt of two blocks (the first full, the second
// ending with its directory), changed outside its image bytes, is not what
// a cut of its source holds: verify --source without a record says where
// and which field.
TEST(VerifyTest, AForgeryOutsideTheImageBytesIsNamedByBlockByteAndField) {
  const Forgery cases[] = {
      {"video-standard bit of every directory",
       [](Bytes& b, const auto&, const auto& dirs) {
         for (std::int64_t d : dirs) b[d + capture::FourVideoStandard] ^= 0x80;
       },
       "block 1 differs from a faithful excerpt at byte 2096162 (directory byte 34, the video-standard field): 0x0000 "
       "here, 0x8000 in a faithful excerpt"},
      {"block start time stamp",
       [](Bytes& b, const auto&, const auto& dirs) { Put(b, dirs[0] + 4, 4, Get(b, dirs[0] + 4, 4) - 1); },
       "(directory byte 7, the block start time stamp)"},
      {"block end time stamp",
       [](Bytes& b, const auto&, const auto& dirs) { Put(b, dirs[1] + 8, 4, Get(b, dirs[1] + 8, 4) + 1); },
       "block 2 differs from a faithful excerpt at byte"},
      {"a flag mask", [](Bytes& b, const auto&, const auto& dirs) { b[dirs[0] + capture::FourFlag3Mask] ^= 0x40; },
       "(directory byte 22, the mask of flag value 3)"},
      {"unused directory bytes 24-27", [](Bytes& b, const auto&, const auto& dirs) { b[dirs[0] + 26] = 0x01; },
       "(directory byte 26, unused, zero)"},
      {"the block sequence number", [](Bytes& b, const auto&, const auto& dirs) { Put(b, dirs[1] + 14, 4, 7); },
       "block 2 differs from a faithful excerpt at byte"},
      {"words between the last image and the directory",
       [](Bytes& b, const auto& places, const auto&) {
         const std::int64_t end = std::max_element(places.begin(), places.end(), [](const auto& x, const auto& y) {
                                    return (x.block == 1 ? x.end : 0) < (y.block == 1 ? y.end : 0);
                                  })->end;
         const std::string words = "FORGED EVIDENCE";
         std::copy(words.begin(), words.end(), b.begin() + end + 100);
       },
       "(the zeros between the last image and the directory): 0x46 here, 0x00 in a faithful excerpt"},
      {"an unused trailer word",
       [](Bytes& b, const auto& places, const auto&) { Put(b, places.at(2).trailerAt + 2, 2, 0x1234); },
       "(image 3 (camera "},
      {"the padding after an image",
       [](Bytes& b, const auto& places, const auto&) { b[places.at(4).begin + places.at(4).imageLength] = 0x55; },
       ", the padding after its image): 0x55 here, 0x00 in a faithful excerpt"},
      {"an unused word of a text sector",
       [](Bytes& b, const auto& places, const auto&) {
         for (const auto& p : places)
           if (Get(b, p.trailerAt + capture::TrailerSize, 4) == capture::TextTag) {
             Put(b, p.trailerAt + capture::TrailerSize + 8, 4, 0xF0);
             return;
           }
         FAIL() << "no image with a text";
       },
       ", its text sector byte 11, unused, zero): 0xF0 here, 0x00 in a faithful excerpt"},
      {"blanked titles",
       [](Bytes& b, const auto& places, const auto&) {
         for (const auto& p : places) std::fill_n(b.begin() + p.trailerAt + capture::TrailerTitle, 48, 0);
       },
       "in its title"},
      {"an image running into the next one's span",
       [](Bytes& b, const auto& places, const auto&) {
         const auto& p = places.at(1);
         Put(b, p.begin + 12, 4, static_cast<std::uint32_t>((places.at(2).end - p.begin) / 4));
       },
       "block 1, image 2: its header gives"},
  };
  TempDir dir;
  const std::string src = dir.File("s.60D"), genuine = dir.File("genuine.60D");
  tools::SampleOptions o;
  o.blocks = 6;
  o.seed = 11;
  tools::WriteSample(src, o);
  ASSERT_EQ(RunCli({"cut", src, genuine, "--cameras", "1-8", "--first-block", "2", "--last-block", "5"}).status, 0);
  const Bytes bytes = ReadAll(genuine);
  const auto places = evidence::ListImages(gFs, genuine);
  const std::vector<std::int64_t> dirs{BlockSize - 1024, static_cast<std::int64_t>(bytes.size()) - 1024};
  ASSERT_EQ(dirs[1] / BlockSize, 1) << "two blocks";
  CliResult r = RunCli({"verify", genuine, "--source", src});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const Forgery& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes forged = bytes;
    c.change(forged, places, dirs);
    const std::string ex = dir.File("forged.60D");
    WriteAll(ex, forged);
    r = RunCli({"verify", ex, "--source", src});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.field), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Provenance: differs"), std::string::npos) << r.out;
    // A record made for the forged file holds, and proves nothing.
    testing::WriteRecord(ex, src, RecordFacts{"camera-filter", 2, 5, {1, 2, 3, 4, 5, 6, 7, 8}});
    r = RunCli({"verify", ex, "--source", src});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Record:     checked\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.field), std::string::npos) << r.out;
    std::filesystem::remove(ex + ".record.json");
  }

  // The twin: a cut of the same images recorded in the other standard.
  tools::SampleOptions pal = o;
  pal.pal = true;
  tools::WriteSample(dir.File("pal.60D"), pal);
  r = RunCli({"verify", genuine, "--source", dir.File("pal.60D")});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("(directory byte 34, the video-standard field): 0x8000 here, 0x0000 in a faithful excerpt (the "
                       "PAL of the source), in every block"),
            std::string::npos)
      << r.out;
}

// --- The record's claims ----------------------------------------------------

struct FalseClaim {
  const char* name;
  bool cameraSubset;  // cut keeping cameras 1, 3, 5; else a block copy
  std::function<void(nlohmann::ordered_json&)> edit;
  std::string message;  // a finding verify --source must give
};

// A record made by cut --record, one claim changed (the hashes left as
// they are): the claim is a finding and the excerpt is not verified.
TEST(VerifyTest, AFalseClaimOfTheRecordIsAFinding) {
  const FalseClaim cases[] = {
      // The one hash sha256sum -c trusts, its block hashes left true.
      {"the whole excerpt's hash", true, [](auto& j) { j["excerpt"]["sha256"] = std::string(64, 'a'); },
       "the excerpt does not match its SHA-256 in the record"},
      {"cameras of a block copy", false, [](auto& j) { j["cameras"] = {1}; },
       "the record's claim does not hold: it says cameras 1, but the excerpt holds cameras 1,2,3,"},
      {"cameras of a camera subset", true, [](auto& j) { j["cameras"] = {1, 5}; },
       "it says cameras 1,5, but the excerpt holds cameras 1,3,5"},
      {"another engine: camera filter for a block copy", false, [](auto& j) { j["engine"] = "camera-filter"; },
       "it says camera filter, but the excerpt is whole blocks, which the camera filter never writes"},
      {"another engine: block copy for a camera subset", true, [](auto& j) { j["engine"] = "block-copy"; },
       "it says block copy, but the excerpt ends inside a block, as only the camera filter writes"},
      {"a negative count", false, [](auto& j) { j["read_errors"] = -1; },
       "the record is damaged: the key \"read_errors\" is not a whole number 0 or more"},
      {"read errors that were none", true, [](auto& j) { j["read_errors"] = 2; },
       "it counts 2 read errors and 0 unread images, but the excerpt holds everything the range gives"},
      {"damaged images of a block copy", false, [](auto& j) { j["damaged_images"] = 1; },
       "it counts damaged or unread images or damaged blocks, which a block copy never has"},
      {"damaged images of a camera subset", true, [](auto& j) { j["damaged_images"] = 3; },
       "it counts 3 damaged images and 0 damaged blocks, the range has 0 and 0"},
      {"the source's size", false, [](auto& j) { j["source"]["size"] = 6 * BlockSize; },
       "it says the source has 12582912 bytes, but it has 10485760"},
      {"the source's size, no capture file", true, [](auto& j) { j["source"]["size"] = 1000; },
       "it says the source has 1000 bytes, which is no capture file with blocks 2-4"},
      {"the source's name", true, [](auto& j) { j["source"]["path"] = "/recordings/other.60D"; },
       "it names the source 'other.60D', not 's.60D'"},
      {"the range's start", false, [](auto& j) { j["range"]["start"] = "2023-05-18 03:00:00"; },
       "it says the range starts at 2023-05-18 03:00:00, but the excerpt's first block starts at"},
      {"the range's end, camera subset", true, [](auto& j) { j["range"]["end"] = "2023-05-18 03:35:00"; },
       "it says the range ends at 2023-05-18 03:35:00, but source block 4 ends at"},
      {"the range's blocks", false, [](auto& j) { j["range"]["last_block"] = 5; },
       "it says source blocks 2-5, but the excerpt has 3 blocks"},
      {"no range of blocks", true, [](auto& j) { j["range"]["first_block"] = 0; },
       "the record is damaged: the record's range 0-4 is no range of blocks"},
      {"a source range hash for a camera subset", true,
       [](auto& j) { j["source_range_sha256"] = j["excerpt"]["sha256"]; },
       "it gives a source_range_sha256, which a camera-filtered excerpt has none of"},
      {"another source range hash", false, [](auto& j) { j["source_range_sha256"] = std::string(64, 'a'); },
       "its source_range_sha256 is not the excerpt's SHA-256"},
  };
  TempDir dir;
  const std::string src = dir.File("s.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  for (const FalseClaim& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ex = dir.File("x.60D");
    for (const std::string& f : {ex, ex + ".sha256", ex + ".record.json"}) std::filesystem::remove(f);
    std::vector<std::string> cut{"cut", src, ex, "--record", "--first-block", "2", "--last-block", "4"};
    if (c.cameraSubset) cut.insert(cut.end(), {"--cameras", "1,3,5"});
    ASSERT_EQ(RunCli(cut).status, 0);
    CliResult r = RunCli({"verify", ex, "--source", src});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes text = ReadAll(ex + ".record.json");
    auto j = nlohmann::ordered_json::parse(text.begin(), text.end());
    c.edit(j);
    const std::string edited = j.dump(2) + "\n";
    WriteAll(ex + ".record.json", Bytes(edited.begin(), edited.end()));
    r = RunCli({"verify", ex, "--source", src});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nNOT verified.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Record:     checked"), std::string::npos) << r.out;
  }
}

// A record far larger than any record (a sparse file of 30 GiB) is damaged,
// not read: a verdict in JSON, exit 1.
TEST(VerifyTest, AHugeRecordIsDamagedAndNotRead) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  Cut(src, ex, {"--cameras", "1,3"});
  std::filesystem::resize_file(ex + ".record.json", std::uintmax_t{30} << 30);
  int status = -1;
  const nlohmann::json j = VerifyJson({ex, "--source", src}, &status);
  EXPECT_EQ(status, 1);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["verified"], false);
  EXPECT_EQ(j["record"], "damaged");
  EXPECT_EQ(j["problems"][0]["what"],
            "the record is damaged: it has 32212254720 bytes, more than the 16777216 a record may have");
  EXPECT_EQ(j["provenance"], "proven");
}

// --- The engine the export chooses ------------------------------------------

// Nothing shown, nothing cancelled.
class SilentProgress : public extract::ExcerptProgress {
 public:
  void Progress(double, std::int32_t, std::int32_t) override {}
  void Yield() override {}
  void Message(const std::string&) override {}
  bool IsOpen() const override { return true; }
};

// The camera filter's own output for source blocks first..last and the
// cameras in mask, whatever engine the export would choose for them.
void Repack(const std::string& source, const std::string& target, std::int32_t first, std::int32_t last,
            std::uint32_t mask) {
  capture::mdlFileProcessing src(gFs);
  ASSERT_TRUE(capture::CheckSourceFile(src, source));
  extract::ImageTables tables;
  extract::IndexBlockImages(src, tables, source, first, last);
  SilentProgress view;
  bool running = true;
  const extract::SaveResult r = extract::WriteSelectedCameras(src, tables, mask, extract::CancelToken(running), view,
                                                              source, target, first, last);
  ASSERT_EQ(r.outcome, extract::SaveOutcome::Done);
}

struct Repacked {
  const char* name;
  std::vector<std::string> sample;  // trimora-cli sample SOURCE ...
  std::int32_t first, last;
  std::vector<std::string> cameras;  // --cameras
  std::uint32_t mask;
  std::string finding;
};

// Where the kept cameras are every camera present in the range, cut copies
// whole blocks: a faithful camera-filtered file of that range and those
// cameras is no excerpt the program writes, with or without a record that
// says camera filter.
TEST(VerifyTest, AFilteredFileWhereTheExportCopiesWholeBlocksIsNoProof) {
  const Repacked cases[] = {
      {"cameras 1-4 of six, all that blocks 5-6 hold", {"--blocks", "8", "--cameras", "6", "--seed", "4"}, 5, 6,
       {"--cameras", "1-4"}, 0x000F,
       "the program writes a block copy of source blocks 5-6 with cameras 1,2,3,4, not a camera-filtered file: they "
       "are every camera present in that range"},
      {"one block of one camera, kept alone", {"--blocks", "3", "--cameras", "1"}, 2, 2, {"--cameras", "1"}, 0x0001,
       "the program writes a block copy of source blocks 2-2 with cameras 1, not a camera-filtered file"},
  };
  for (const Repacked& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
    std::vector<std::string> sample{"sample", src};
    sample.insert(sample.end(), c.sample.begin(), c.sample.end());
    ASSERT_EQ(RunCli(sample).status, 0);
    std::vector<std::string> plan{"cut", src, dir.File("plan.60D"), "--first-block", std::to_string(c.first),
                                  "--last-block", std::to_string(c.last), "--dry-run", "--json"};
    plan.insert(plan.end(), c.cameras.begin(), c.cameras.end());
    const CliResult planned = RunCli(plan);
    ASSERT_EQ(planned.status, 0) << planned.err;
    ASSERT_EQ(nlohmann::json::parse(planned.out)["engine"], "block-copy");
    Repack(src, ex, c.first, c.last, c.mask);
    for (const bool withRecord : {false, true}) {
      SCOPED_TRACE(withRecord ? "with a record of a camera filter" : "without a record");
      if (withRecord) {
        std::vector<int> cameras;
        for (int k = 1; k <= 16; ++k)
          if (c.mask >> (k - 1) & 1u) cameras.push_back(k);
        testing::WriteRecord(ex, src, RecordFacts{"camera-filter", c.first, c.last, cameras});
      }
      int status = -1;
      const nlohmann::json j = VerifyJson({ex, "--source", src}, &status);
      EXPECT_EQ(status, 1) << j.dump();
      EXPECT_EQ(j["provenance"], "differs");
      EXPECT_EQ(j["structure"], "sound");
      EXPECT_TRUE(std::any_of(j["problems"].begin(), j["problems"].end(),
                              [&](const nlohmann::json& p) { return p["what"].get<std::string>().rfind(c.finding, 0) == 0; }))
          << j.dump(1);
    }
  }
}

// --- Options that would turn a check off ----------------------------------------

// An empty name (a script's unset variable) is a usage error, never a
// check left out: a forged excerpt is not "Verified." for want of a key or
// a source.
TEST(VerifyTest, AnEmptyNameIsAUsageError) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  Cut(src, ex, {"--cameras", "1,3"});
  FlipImageByte(ex);
  testing::WriteRecord(ex, src, RecordFacts{"camera-filter", 1, 5, {1, 3}});  // the record rewritten to match
  const std::vector<std::vector<std::string>> cases = {
      {"verify", ex, "--key", ""}, {"verify", ex, "--source", ""}, {"verify", ""}, {"verify", "", "--json"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back().empty() ? args[args.size() - 2] + " ''" : args.back());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out.find("Verified."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("an empty name names no file"), std::string::npos) << r.err;
  }
}

// --- The seal ------------------------------------------------------------------

struct SealCase {
  const char* name;
  std::function<void(const TempDir&, const std::string& excerpt)> change;
  const char* signature;  // the verdict
};

TEST(VerifyTest, TheSealIsGoodBadOrMissing) {
  auto sign = [](const TempDir& dir, const std::string& ex) {
    const platform::Error failed = evidence::SignRecordFile(gFs, dir.File("k.key"), ex + ".record.json");
    ASSERT_FALSE(failed) << failed.Reason();
  };
  const SealCase cases[] = {
      {"signed", sign, "good"},
      {"the record edited after signing",
       [sign](const TempDir& dir, const std::string& ex) {
         sign(dir, ex);
         EditRecord(ex, "{", "{ ");  // one byte more, the same claims
       },
       "bad"},
      {"another key's seal",
       [](const TempDir& dir, const std::string& ex) {
         ASSERT_EQ(RunCli({"keygen", dir.File("other")}).status, 0);
         ASSERT_FALSE(evidence::SignRecordFile(gFs, dir.File("other.key"), ex + ".record.json"));
       },
       "bad"},
      {"no seal", [](const TempDir&, const std::string&) {}, "missing"},
      {"no record",
       [sign](const TempDir& dir, const std::string& ex) {
         sign(dir, ex);
         std::filesystem::remove(ex + ".record.json");
       },
       "missing"},
  };
  for (const SealCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string src = dir.File("s.60D"), ex = dir.File("x.60D");
    WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
    ASSERT_EQ(RunCli({"cut", src, ex, "--record", "--cameras", "1,3"}).status, 0);
    ASSERT_EQ(RunCli({"keygen", dir.File("k")}).status, 0);
    c.change(dir, ex);
    int status = -1;
    const nlohmann::json j = VerifyJson({ex, "--key", dir.File("k.pub")}, &status);
    EXPECT_EQ(j["signature"], c.signature) << j.dump();
    EXPECT_EQ(status, std::string(c.signature) == "good" ? 0 : 1) << j.dump();
  }
}

// --- One read of each file -------------------------------------------------------

// A file that counts the bytes read through it.
class CountedFile : public platform::File {
 public:
  CountedFile(std::unique_ptr<platform::File> file, std::int64_t& count, std::function<void()> firstRead = {})
      : file_(std::move(file)), count_(count), firstRead_(std::move(firstRead)) {}
  std::size_t Read(std::span<std::uint8_t> buf) override {
    FirstRead();
    return Count(file_->Read(buf));
  }
  std::size_t Write(std::span<const std::uint8_t> buf) override { return file_->Write(buf); }
  bool Seek(std::int64_t position) override { return file_->Seek(position); }
  std::int64_t Size() override { return file_->Size(); }
  bool Sync() override { return file_->Sync(); }
  bool Truncate(std::int64_t size) override { return file_->Truncate(size); }
  bool ReadsAt() const override { return file_->ReadsAt(); }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buf) override {
    FirstRead();
    return Count(file_->ReadAt(offset, buf));
  }
  bool Close() override { return file_->Close(); }

 private:
  void FirstRead() {
    if (firstRead_) std::exchange(firstRead_, {})();
  }
  std::size_t Count(std::size_t n) {
    count_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::unique_ptr<platform::File> file_;
  std::int64_t& count_;
  std::function<void()> firstRead_;
};

// The real file system, counting the opens and the bytes read of each
// file; afterOpen runs once a file has been opened for reading, atFirstRead
// when a file opened for reading is first read (the file as the check
// measured it at its open).
class CountingFileSystem : public platform::FileSystemWrapper {
 public:
  CountingFileSystem() : FileSystemWrapper(gFs) {}
  std::unique_ptr<platform::File> OpenRead(const std::string& path) override {
    ++opens[path];
    auto file = target().OpenRead(path);
    if (afterOpen) afterOpen(path, opens[path]);
    if (!file) return nullptr;
    std::function<void()> first;
    if (atFirstRead) first = [this, path, n = opens[path]] { atFirstRead(path, n); };
    return std::make_unique<CountedFile>(std::move(file), bytesRead[path], std::move(first));
  }
  std::function<void(const std::string& path, int opens)> afterOpen, atFirstRead;
  std::map<std::string, int> opens;
  std::map<std::string, std::int64_t> bytesRead;
};

TEST(VerifyTest, EachFileIsReadOnceAndItsVerdictIsOverThoseBytes) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), ex = dir.File("x.60D"), record = ex + ".record.json";
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  ASSERT_EQ(RunCli({"cut", src, ex, "--record", "--first-block", "2", "--last-block", "4"}).status, 0);
  ASSERT_EQ(RunCli({"keygen", dir.File("k")}).status, 0);
  ASSERT_FALSE(evidence::SignRecordFile(gFs, dir.File("k.key"), record));
  evidence::VerifyRequest request;
  request.excerpt = ex;
  request.key = dir.File("k.pub");
  {
    CountingFileSystem fs;
    const evidence::VerifyReport v = evidence::Verify(fs, request);
    EXPECT_TRUE(v.ok()) << (v.problems.empty() ? "" : v.problems[0].what);
    EXPECT_EQ(v.record, "checked");
    EXPECT_EQ(v.signature, "good");
    for (const std::string& f : {ex, record, record + ".sig"}) {
      SCOPED_TRACE(f);
      EXPECT_EQ(fs.opens[f], 1);
      EXPECT_EQ(fs.bytesRead[f], static_cast<std::int64_t>(std::filesystem::file_size(f)));
    }
  }
  // A forged excerpt with a record rewritten to match it: the genuine,
  // signed record is what a second read of the record would find.
  const Bytes genuine = ReadAll(record), excerpt = ReadAll(ex);
  const RecordFacts facts{"block-copy", 2, 4, nlohmann::json::parse(genuine.begin(), genuine.end())["cameras"]};
  FlipImageByte(ex);
  testing::WriteRecord(ex, src, facts);
  const Bytes forged = ReadAll(record);
  {
    CountingFileSystem fs;
    fs.afterOpen = [&](const std::string& path, int opens) {
      if (path == record && opens == 1) WriteAll(record + ".new", genuine), std::filesystem::rename(record + ".new", record);
    };
    const evidence::VerifyReport v = evidence::Verify(fs, request);
    EXPECT_FALSE(v.ok());
    EXPECT_NE(v.signature, "good");
    WriteAll(record, forged);
  }
  // An excerpt that grows while it is checked.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"the excerpt has grown", [&] { std::ofstream(ex, std::ios::app) << 'x'; }},
  };
  request.key.clear();
  WriteAll(ex, excerpt);
  WriteAll(record, genuine);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    CountingFileSystem fs;
    fs.afterOpen = [&, change = change](const std::string& path, int opens) {
      if (path == ex && opens == 1) change();
    };
    EXPECT_TRUE(evidence::Verify(gFs, request).ok());
    const evidence::VerifyReport v = evidence::Verify(fs, request);
    EXPECT_FALSE(v.ok());
    ASSERT_FALSE(v.problems.empty());
    EXPECT_EQ(v.problems[0].what.rfind("the excerpt ", 0), 0u) << v.problems[0].what;
    WriteAll(ex, excerpt);
  }
}

// With its source, the source too is opened once and read through that
// descriptor, and a source that changes while it is read (grows, is
// written to, is replaced under its name) proves nothing.
TEST(VerifyTest, TheSourceIsOpenedOnceAndOneThatChangesWhileReadIsAFinding) {
  TempDir dir;
  const std::string src = dir.File("s.60D"), copy = dir.File("c.60D"), filtered = dir.File("f.60D");
  WriteSampleFile(src, {"s.60D", DirectoryLayout::FourByte, 0x30, 16});
  ASSERT_EQ(RunCli({"cut", src, copy, "--record", "--first-block", "2", "--last-block", "4"}).status, 0);
  Cut(src, filtered, {"--cameras", "2,4-6", "--last-block", "3"}, false);
  const Bytes source = ReadAll(src);
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"it grows", [&] { std::ofstream(src, std::ios::app) << 'x'; }},
      {"it is written to",
       [&] {
         std::fstream f(src, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(source.size() - 1));
         f.put(static_cast<char>(source.back() ^ 1));
       }},
      {"another file takes its name",
       [&] {
         WriteAll(src + ".new", source);
         std::filesystem::rename(src + ".new", src);
       }},
  };
  for (const std::string& ex : {copy, filtered}) {
    SCOPED_TRACE(ex);
    evidence::VerifyRequest request;
    request.excerpt = ex;
    request.source = src;
    {
      CountingFileSystem fs;
      const evidence::VerifyReport v = evidence::Verify(fs, request);
      EXPECT_TRUE(v.ok()) << (v.problems.empty() ? "" : v.problems[0].what);
      EXPECT_EQ(v.provenance, "proven");
      EXPECT_EQ(fs.opens[src], 1);
      EXPECT_LE(fs.bytesRead[src], static_cast<std::int64_t>(source.size()));
    }
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(name);
      // An hour old, so that a write in the same clock tick still shows.
      std::filesystem::last_write_time(src, std::filesystem::last_write_time(src) - std::chrono::hours(1));
      CountingFileSystem fs;
      fs.atFirstRead = [&, change = change](const std::string& path, int opens) {
        if (path == src && opens == 1) change();
      };
      const evidence::VerifyReport v = evidence::Verify(fs, request);
      EXPECT_FALSE(v.ok());
      EXPECT_EQ(v.provenance, "differs");
      EXPECT_EQ(fs.opens[src], 1);
      const std::string first = v.problems.empty() ? "" : v.problems[0].what;
      EXPECT_EQ(first.rfind("the source ", 0), 0u) << first;
      WriteAll(src, source);
    }
  }
}

// Checked against another source, an excerpt differs in every image; what
// says why comes first, one line each: the record naming another source
// file, the excerpt's times outside the source's. For a renamed copy of
// the true source that is the name alone: its times are the excerpt's.
TEST(VerifyTest, AWrongSourceIsSaidFirst) {
  TempDir dir;
  const std::string a = dir.File("a.60D"), b = dir.File("b.60D"), copy = dir.File("copy.60D"), x = dir.File("x.60D");
  ASSERT_EQ(RunCli({"sample", a, "--blocks", "8", "--seed", "1"}).status, 0);
  ASSERT_EQ(RunCli({"sample", b, "--blocks", "8", "--seed", "2", "--start", "2001-02-03 04:05:06"}).status, 0);
  std::filesystem::copy_file(a, copy);
  const std::string names = "the record names another source: 'a.60D' of 16777216 bytes, not 'b.60D' of 16777216 bytes";
  const std::string times = "the excerpt's times, ";
  struct Case {
    const char* what;
    std::vector<std::string> cut;
    std::string source;
    bool record;
    std::vector<std::string> first;  // the starts of the first problems
  };
  const Case cases[] = {
      {"camera filter, record", {"--first-block", "2", "--last-block", "5", "--cameras", "1-4"}, b, true, {names, times}},
      {"block copy, record", {"--first-block", "2", "--last-block", "5"}, b, true, {names, times}},
      {"block copy, no record", {"--first-block", "2", "--last-block", "5"}, b, false, {times}},
      {"renamed copy of the source", {"--first-block", "2", "--last-block", "5"}, copy, true,
       {"the record names another source: 'a.60D' of 16777216 bytes, not 'copy.60D' of 16777216 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(x);
    std::filesystem::remove(x + ".sha256");
    std::filesystem::remove(x + ".record.json");
    std::vector<std::string> cut{"cut", a, x, "--record"};
    cut.insert(cut.end(), c.cut.begin(), c.cut.end());
    ASSERT_EQ(RunCli(cut).status, 0);
    if (!c.record) std::filesystem::remove(x + ".record.json");
    std::vector<std::string> args{x, "--source", c.source};
    int status = -1;
    const nlohmann::json j = VerifyJson(args, &status);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["provenance"], "differs") << j.dump(1);
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      ASSERT_GT(j["problems"].size(), i) << j.dump(1);
      EXPECT_EQ(j["problems"][i]["what"].get<std::string>().rfind(c.first[i], 0), 0u) << j["problems"][i];
    }
    if (c.source == copy) {
      EXPECT_EQ(j.dump().find("lie outside"), std::string::npos) << j.dump(1);
    }
    // On stderr too, the one line of the reason.
    args.insert(args.begin(), "verify");
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.err.rfind("trimora-cli verify: " + c.first.front(), 0), 0u) << r.err;
  }
}

// What names the excerpt is checked too: the record's excerpt.name against
// the file's own name, the NAME.sha256 beside it against the excerpt's
// SHA-256 and name (what sha256sum -c trusts), and a record with a key
// twice in one object (which of the two a reader takes is its own choice)
// is no record the program writes, nor one that lists a camera twice or out
// of order; a block copy's record that claims a camera its blocks hold no
// images of does not hold.
TEST(VerifyTest, NamesTheSha256FileBesideAndTheCamerasClaimedAreChecked) {
  TempDir dir;
  const std::string a = dir.File("a.60D"), x = dir.File("x.60D"), y = dir.File("y.60D");
  ASSERT_EQ(RunCli({"sample", a, "--blocks", "3"}).status, 0);
  auto text = [](const std::string& path) {
    const Bytes b = ReadAll(path);
    return std::string(b.begin(), b.end());
  };
  auto write = [](const std::string& path, const std::string& t) { WriteAll(path, Bytes(t.begin(), t.end())); };
  struct Case {
    const char* what;
    std::function<std::string()> change;  // alters the export of x.60D; the excerpt to verify
    std::string record;                   // the verdict on the record
    std::string problem;                  // a part of the first problem ("": none)
  };
  const std::vector<Case> cases = {
      {"untouched", [&] { return x; }, "checked", ""},
      {"excerpt and record renamed",
       [&] {
         std::filesystem::rename(x, y);
         std::filesystem::rename(x + ".record.json", y + ".record.json");
         std::filesystem::rename(x + ".sha256", y + ".sha256");
         return y;
       },
       "differs", "the record names the excerpt 'x.60D', but this file is 'y.60D'"},
      {".sha256 with another hash",
       [&] {
         std::string t = text(x + ".sha256");
         t[0] = t[0] == '0' ? '1' : '0';
         write(x + ".sha256", t);
         return x;
       },
       "differs", "'x.60D.sha256' beside the excerpt is not its SHA-256 line"},
      {".sha256 naming another file",
       [&] {
         std::string t = text(x + ".sha256");
         write(x + ".sha256", t.substr(0, 66) + "z.60D\n");
         return x;
       },
       "differs", "'x.60D.sha256' beside the excerpt is not its SHA-256 line"},
      {"a key twice",
       [&] {
         std::string t = text(x + ".record.json");
         t.insert(t.find('{') + 1, "\n  \"format\": \"x\",");
         write(x + ".record.json", t);
         return x;
       },
       "damaged", "the record has the key \"format\" twice in one object"},
      {"a camera claimed that has no images",
       [&] {
         nlohmann::ordered_json j = nlohmann::ordered_json::parse(text(x + ".record.json"));
         j["cameras"].push_back(17);
         write(x + ".record.json", j.dump(2) + "\n");
         return x;
       },
       "differs", "the excerpt's blocks hold no images of cameras 17"},
      {"a camera listed twice",
       [&] {
         nlohmann::ordered_json j = nlohmann::ordered_json::parse(text(x + ".record.json"));
         j["cameras"].push_back(16);
         write(x + ".record.json", j.dump(2) + "\n");
         return x;
       },
       "damaged", "the key \"cameras\" is not a list of camera numbers in ascending order, each once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : dir.Entries())
      if (e != "a.60D") std::filesystem::remove(dir.File(e));
    ASSERT_EQ(RunCli({"cut", a, x, "--record"}).status, 0);
    const std::string excerpt = c.change();
    int status = -1;
    const nlohmann::json j = VerifyJson({excerpt}, &status);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["record"], c.record) << j.dump(1);
    EXPECT_EQ(status, c.problem.empty() ? 0 : 1) << j.dump(1);
    if (c.problem.empty()) continue;
    if (j["problems"].empty()) {
      ADD_FAILURE() << "no problem found";
      continue;
    }
    EXPECT_NE(j["problems"][0]["what"].get<std::string>().find(c.problem), std::string::npos) << j.dump(1);
  }
}

}  // namespace
}  // namespace trimora

// trimora-cli verify, run as a program on excerpts cut by trimora-cli cut:
// genuine excerpts of every layout are proven, and each kind of tampering is
// caught with a message that says what and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/format.h"
#include "evidence/seal.h"
#include "evidence/verify.h"
#include "platform/posix/posix_files.h"
#include "tests/cli/cli_run.h"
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
  EXPECT_EQ(r.err, "trimora-cli verify: the excerpt cannot be read\n");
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
    ASSERT_EQ(evidence::SignRecordFile(gFs, dir.File(prefix) + ".key", ex + ".record.json"), "");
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

}  // namespace
}  // namespace trimora

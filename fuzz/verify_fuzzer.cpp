// libFuzzer target: the excerpt checker (trimora-cli verify) on arbitrary
// excerpt, source and record bytes, held in memory.
//
// Input: byte 0 chooses kind and type byte (the capture fuzzer's five),
// byte 1 what there is (kTwoBlocks ... below), byte 2 by how many sectors
// the excerpt's last block is short (with kShortLast), bytes 3-5 a byte
// position of the excerpt and byte 6 what is added to it there (with
// kCopyOfSource), bytes 7-8 the length of the record's text, which
// follows. Then each block's directory, the excerpt's and then the
// source's, as many bytes as they hold (zeros where the input runs out),
// and what is left repeated over every data area of both files, so that
// the excerpt's images are often the source's. With kFilterOfSource two
// more bytes follow the header: the cameras 1-16 (bit c: camera c + 1) of a
// cut of the source that the excerpt then is, from source block 1 (2 when
// byte 2 is odd) to its last, with one byte changed as with kCopyOfSource.
//
// Besides the sanitizers, every verdict is checked against what the bytes
// are: a record "checked" holds the excerpt's true size and hashes, a block
// copy "proven" is byte for byte the source's blocks of the range it names,
// every excerpt "proven" is byte for byte what the export writes for the
// range and cameras it names with the engine its plan chooses for them (a
// camera-filtered file where the plan copies whole blocks is no proof), an
// unchanged cut of the source checked without its record is proven, and
// "Verified" has a sound
// structure, and every finding and every name can be printed as JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/file_processing.h"
#include "capture/format.h"
#include "evidence/record.h"
#include "evidence/sha256.h"
#include "evidence/verify.h"
#include "extract/engines.h"
#include "extract/excerpt.h"
#include "fuzz/capture_kinds.h"
#include "fuzz/null_view.h"
#include "platform/fake/memory_files.h"
#include "platform/utf8.h"

namespace {

using namespace trimora;
using capture::BlockSize;

using fuzz::Kind;
using fuzz::kKinds;

// Byte 1.
constexpr std::uint8_t kTwoBlocks = 0x01,       // the excerpt has two blocks (else one)
    kThreeSourceBlocks = 0x02,                    // the source has three blocks (else two)
    kShortLast = 0x04,                            // the excerpt's last block is short, as the filter writes it
    kWithRecord = 0x08,                           // NAME.record.json holds the record's text
    kTrueHashes = 0x10,                           // the record's size and hashes made the excerpt's
    kWithSource = 0x20,                           // --source
    kCopyOfSource = 0x40,                         // the excerpt is source blocks 2.. with one byte changed
    kFilterOfSource = 0x80;                       // the excerpt is a cut of some cameras, one byte changed
constexpr std::size_t kHeader = 9, kCameraBytes = 2;

void BrokenPromise(const char* what, int line) {
  std::fprintf(stderr, "verify_fuzzer.cpp:%d: check failed: %s\n", line, what);
  std::abort();
}
#define CHECK(ok) ((ok) ? void() : BrokenPromise(#ok, __LINE__))

// The bytes of a capture file laid out from the input: block b's directory
// is the last bytes of the block (of the file, for a short last block), the
// tile repeated over the rest by the position inside the block.
platform::Bytes LaidOut(bool is20D, std::int64_t size, const platform::Bytes& dirs, std::span<const std::uint8_t> tile) {
  const std::int64_t dirSize = capture::Geometry(is20D).directorySize;
  platform::Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 0);
  for (std::int64_t begin = 0, b = 0; begin < size; begin += BlockSize, ++b) {
    const std::int64_t end = std::min(size, begin + BlockSize), dataEnd = std::max(begin, end - dirSize);
    if (!tile.empty())
      for (std::int64_t at = begin; at < dataEnd; at += static_cast<std::int64_t>(tile.size()))
        std::copy_n(tile.begin(), std::min<std::int64_t>(static_cast<std::int64_t>(tile.size()), dataEnd - at),
                    out.begin() + at);
    for (std::int64_t at = dataEnd; at < end; ++at) {
      const auto i = static_cast<std::size_t>(b * dirSize + at - (end - dirSize));
      out[static_cast<std::size_t>(at)] = i < dirs.size() ? dirs[i] : 0;
    }
  }
  return out;
}

// The record's text with its size and hashes those of excerpt, when it is a
// JSON object with an "excerpt" object; else as it is.
std::string WithTrueHashes(const std::string& text, const platform::Bytes& excerpt) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("excerpt") || !j["excerpt"].is_object()) return text;
  auto& x = j["excerpt"];
  x["size"] = excerpt.size();
  x["sha256"] = evidence::HexText(evidence::Sha256Of(excerpt));
  x["block_size"] = BlockSize;
  auto hashes = nlohmann::ordered_json::array();
  for (std::size_t at = 0; at < excerpt.size(); at += BlockSize)
    hashes.push_back(evidence::HexText(
        evidence::Sha256Of(std::span(excerpt).subspan(at, std::min<std::size_t>(BlockSize, excerpt.size() - at)))));
  x["block_sha256"] = hashes;
  return j.dump(2);
}

// What the engines write for source blocks first..last keeping the cameras
// kept, over the source in memory: with byPlan, the engine the export's
// plan chooses for them (whole blocks when they are every camera present
// in the range), else the camera filter. nullopt when the source or the
// plan is refused, the range is none of it or no excerpt is written.
std::optional<platform::Bytes> CutOf(const std::string& sourcePath, const platform::Bytes& source,
                                     std::int32_t first, std::int32_t last, std::uint32_t kept, bool byPlan = false) {
  platform::MemoryFileSystem fs;
  fs.Put(sourcePath, std::make_shared<platform::BytesContent>(source));
  fs.AddFolder("/out");
  capture::mdlFileProcessing src(fs);
  if (!capture::CheckSourceFile(src, sourcePath) || first < 1 || first > last || last > src.gBlockCount)
    return std::nullopt;
  const std::string target = src.gIs20D ? "/out/cut.20D" : "/out/cut.60D";
  extract::ExcerptPlan plan;
  plan.cameraFilter = true;
  plan.cameraMaskLow = kept & 0xFFFFu;
  if (byPlan) {
    src.CheckCameraAvailability(sourcePath, first, last);
    extract::ExcerptRequest request;
    request.source = sourcePath;
    request.checkTarget = false;
    request.first = first;
    request.last = last;
    request.present = src.AvailableCameras();
    request.checked = kept;
    request.cameraSlots = capture::CameraSlots(src.gIs20D, src.gBlockType);
    plan = extract::PlanExcerpt(fs, request);
    if (!plan.ok()) return std::nullopt;
  }
  extract::ImageTables tables;
  extract::SaveFlags flags;
  flags.gSaveRunning = true;
  fuzz::NullView view(flags);
  extract::ExcerptJob job;
  job.source = sourcePath;
  job.target = target;
  job.first = first;
  job.last = last;
  const extract::SaveResult r = extract::RunExcerpt(src, tables, view, plan, job, extract::CancelToken(flags.gSaveRunning));
  const auto written = fs.files.find(platform::MemoryFileSystem::Key(target));
  if (r.outcome == extract::SaveOutcome::Failed || r.outcome == extract::SaveOutcome::Cancelled ||
      written == fs.files.end())
    return std::nullopt;
  return static_cast<const platform::BytesContent&>(*written->second).bytes();
}

// Adds add to the byte of excerpt at the position of the three bytes at.
void ChangeOneByte(platform::Bytes& excerpt, const std::uint8_t* at, std::uint8_t add) {
  if (excerpt.empty()) return;
  const std::int64_t i = (std::int64_t{at[0]} << 16 | std::int64_t{at[1]} << 8 | at[2]) * 3 %
                         static_cast<std::int64_t>(excerpt.size());
  excerpt[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(excerpt[static_cast<std::size_t>(i)] + add);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const Kind kind = kKinds[data[0] % 5];
  const std::uint8_t has = data[1];
  const capture::KindGeometry& g = capture::Geometry(kind.is20D);
  std::span<const std::uint8_t> input(data + kHeader, size - kHeader);
  std::uint32_t cutCameras = 0;
  if (has & kFilterOfSource) {
    if (input.size() < kCameraBytes) return 0;
    cutCameras = std::uint32_t{input[0]} << 8 | input[1];
    input = input.subspan(kCameraBytes);
  }
  const std::size_t recordLength = std::min<std::size_t>(input.size(), std::size_t{data[7]} << 8 | data[8]);
  const std::string recordText(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(recordLength));
  input = input.subspan(recordLength);

  const std::int32_t excerptBlocks = (has & kTwoBlocks) ? 2 : 1, sourceBlocks = (has & kThreeSourceBlocks) ? 3 : 2;
  auto take = [&](std::int32_t blocks) {
    const std::size_t n = std::min(input.size(), static_cast<std::size_t>(blocks) * g.directorySize);
    platform::Bytes dirs(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    input = input.subspan(n);
    return dirs;
  };
  platform::Bytes excerptDirs = take(excerptBlocks), sourceDirs = take(sourceBlocks);
  // The source's last block has a type byte of its kind, so that it is read.
  sourceDirs.resize(static_cast<std::size_t>(sourceBlocks) * g.directorySize, 0);
  sourceDirs[static_cast<std::size_t>(sourceBlocks - 1) * g.directorySize + capture::DirTypeByte] = kind.type;

  const std::string excerptPath = kind.is20D ? "/out/excerpt.20D" : "/out/excerpt.60D";
  const std::string sourcePath = kind.is20D ? "/in/s\xE9.20D" : "/in/s\xE9.60D";
  const platform::Bytes sourceBytes = LaidOut(kind.is20D, std::int64_t{sourceBlocks} * BlockSize, sourceDirs, input);
  platform::Bytes excerpt;
  std::optional<platform::Bytes> cut;
  if (has & kFilterOfSource) cut = CutOf(sourcePath, sourceBytes, 1 + (data[2] & 1), sourceBlocks, cutCameras);
  if (cut) {
    excerpt = *cut;
    ChangeOneByte(excerpt, data + 3, data[6]);
  } else if (has & kCopyOfSource) {
    excerpt.assign(sourceBytes.begin() + BlockSize, sourceBytes.end());
    ChangeOneByte(excerpt, data + 3, data[6]);
  } else {
    std::int64_t bytes = std::int64_t{excerptBlocks} * BlockSize;
    if (has & kShortLast) bytes -= std::int64_t{data[2]} * capture::SectorSize;
    excerpt = LaidOut(kind.is20D, bytes, excerptDirs, input);
  }

  platform::MemoryFileSystem fs;
  fs.Put(excerptPath, std::make_shared<platform::BytesContent>(excerpt));
  if (has & kWithSource) fs.Put(sourcePath, std::make_shared<platform::BytesContent>(sourceBytes));
  std::string record;
  if (has & kWithRecord) {
    record = (has & kTrueHashes) ? WithTrueHashes(recordText, excerpt) : recordText;
    fs.Put(evidence::RecordPathOf(excerptPath),
           std::make_shared<platform::BytesContent>(platform::Bytes(record.begin(), record.end())));
  }

  evidence::VerifyRequest q;
  q.excerpt = excerptPath;
  if (has & kWithSource) q.source = sourcePath;
  const evidence::VerifyReport v = evidence::Verify(fs, q);

  // What verify --json prints of it can be printed.
  nlohmann::ordered_json out;
  evidence::PutName(out, "excerpt", excerptPath);
  evidence::PutName(out, "source", sourcePath);
  for (const evidence::Finding& f : v.problems) out["problems"].push_back(platform::Utf8Escaped(f.what));
  (void)out.dump();

  if (v.record == "checked") {
    std::string why;
    const std::optional<evidence::Record> r = evidence::ParseRecord(record, &why);
    CHECK(r.has_value());
    CHECK(r->excerptSize == static_cast<std::int64_t>(excerpt.size()));
    CHECK(r->excerptSha256 == evidence::HexText(evidence::Sha256Of(excerpt)));
    CHECK(r->blockSha256.size() == (excerpt.size() + BlockSize - 1) / BlockSize);
  }
  if (v.ok()) CHECK(v.structureSound);
  if (v.provenance == "proven" && v.engine == evidence::Engine::BlockCopy) {
    CHECK(v.sourceFirst >= 1 && v.sourceLast <= sourceBlocks);
    CHECK(std::int64_t{v.sourceLast - v.sourceFirst + 1} * BlockSize == static_cast<std::int64_t>(excerpt.size()));
    CHECK(std::equal(excerpt.begin(), excerpt.end(), sourceBytes.begin() + std::int64_t{v.sourceFirst - 1} * BlockSize));
  }
  // "Proven" is what the export writes for the range and cameras named,
  // the engine its plan chooses included: every camera for a block copy.
  if (v.provenance == "proven") {
    const std::uint32_t kept = v.engine == evidence::Engine::BlockCopy ? ~0u : v.cameras;
    const std::optional<platform::Bytes> holds = CutOf(sourcePath, sourceBytes, v.sourceFirst, v.sourceLast, kept, true);
    CHECK(holds.has_value());
    CHECK(*holds == excerpt);
  }
  // And a cut of the source as the export writes it, checked with the
  // source and no record, is proven: the range it came from is found.
  if (cut && excerpt == *cut && (has & kWithSource) && !(has & kWithRecord) && v.structureSound) {
    if (v.provenance != "proven" && !v.problems.empty()) std::fprintf(stderr, "%s\n", v.problems[0].what.c_str());
    CHECK(v.provenance == "proven");
  }
  return 0;
}

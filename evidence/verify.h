// The excerpt checker: whether an excerpt is what its export record says
// (its hashes, whole and per block, and every claim the excerpt or the
// source can confirm), whether its structure is sound (every block
// directory consistent, every image inside its span), and, given its
// source, whether it came from that source unaltered: a block copy as a run
// of whole source blocks, a camera-filtered excerpt image for image and
// then byte for byte as the file builder writes those images.
//
// Everything is read through platform::FileSystem, so that the command line
// checks files on disk and the fuzzer checks files held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace trimora::evidence {

// One thing that does not hold, with where it was found: block (1-based, of
// the excerpt unless the text says otherwise; 0 when none), camera (1-based;
// 0 when none) and the recorder time "YYYY-MM-DD HH:MM:SS" ("" when none).
struct Finding {
  std::string what;
  std::int32_t block = 0;
  std::int32_t camera = 0;
  std::string time;
};

enum class Engine { BlockCopy, CameraFilter };

// The two long stages of a check: the excerpt read block by block (its
// structure and hashes), then the source compared with it.
enum class VerifyStage { Excerpt, Source };

// Told after each block a stage has read: the blocks done and the blocks
// the stage reads in all (a range found in the source is its length).
using VerifyProgress = std::function<void(VerifyStage stage, std::int32_t done, std::int32_t total)>;

struct VerifyRequest {
  std::string excerpt;
  std::string source;  // "" : the provenance is not checked
  // A public key (PEM) that the record's seal, excerpt + ".record.json.sig",
  // must hold for; "" : the seal is not checked.
  std::string key;
  // The record beside the excerpt (excerpt + ".record.json") is read when
  // present; with useRecord false it is ignored.
  bool useRecord = true;
  // Without a record: the engine, the source range and the kept cameras the
  // caller knows (the fuzzer does). Unset, they are worked out: the engine
  // from the excerpt's shape, the range from the source, the cameras from
  // the excerpt.
  std::optional<Engine> engine;
  std::int32_t firstBlock = 0, lastBlock = 0;  // 1-based source blocks; 0: not known
  std::optional<std::uint32_t> cameras;        // bit c = camera c + 1
  // The engine left out what the source could not deliver: the excerpt
  // need only hold its blocks (or images) in the source's order, none
  // changed, rather than all of them.
  bool allowLeftOut = false;
  // Where the check tells its progress; unset: nowhere. It only watches:
  // the verdict is the same with and without it.
  VerifyProgress progress;
};

struct VerifyReport {
  bool ok() const { return problems.empty(); }
  // "checked" (every hash matched, every claim that can be checked holds),
  // "absent", "damaged" (unreadable, too large or not by the schema),
  // "differs" (a hash, the size or a claim does not hold), "ignored".
  std::string record = "absent";
  // "not checked" (no key), "good" (the seal holds for the record's bytes
  // that were checked), "bad" (it does not), "missing" (no seal, or no
  // record to seal).
  std::string signature = "not checked";
  bool structureSound = false;
  std::int32_t blocks = 0, images = 0;  // of the excerpt
  std::optional<std::int32_t> firstBadBlock;  // the first block whose hash differs
  std::optional<Engine> engine;
  // "not checked", "proven", "differs".
  std::string provenance = "not checked";
  std::int32_t sourceFirst = 0, sourceLast = 0;  // the source blocks it was proved against
  std::uint32_t cameras = 0;                     // kept cameras it was proved for
  // Whether the excerpt and the source could be opened and measured (each
  // is opened once; the words for one that could not are the caller's).
  bool excerptOpened = false, sourceOpened = false;
  std::vector<Finding> problems;                 // in the order found; the first is the reason
  std::int64_t moreProblems = 0;                 // findings beyond those kept in problems
};

// Every file is opened once and read through that one descriptor: the
// record's claims, its hashes and its seal are checked over the same bytes,
// and the excerpt's hashes are taken from the bytes its structure check
// reads. An excerpt or record whose size or identity changes while it is
// checked is a finding.
// Never throws: a failure inside (memory, a file that changes) is a finding.
VerifyReport Verify(platform::FileSystem& fs, const VerifyRequest& request);

// "block-copy" or "camera-filter", as the record and cut --json name them.
const char* EngineName(Engine engine);

// Where each image of a capture file lies, as the checker reads it (for
// tests that alter one): file positions of its directory entry and of its
// bytes, its span and its fields.
struct ImagePlace {
  std::int32_t block = 0, index = 0;  // 1-based
  std::int32_t camera = 0;            // 0-based
  std::int64_t seconds = 0;
  std::int64_t entryAt = 0;           // file position of its directory entry
  std::int64_t begin = 0, end = 0;    // file positions of its span
  std::int64_t imageLength = 0;
  std::int64_t trailerAt = -1;        // file position of its trailer; -1: the layout has none
};
std::vector<ImagePlace> ListImages(platform::FileSystem& fs, const std::string& path);

}  // namespace trimora::evidence

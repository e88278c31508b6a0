// The export record's pieces: its JSON read back key for key, damaged
// records refused with the key named, the hashes taken while bytes stream
// in or are read back from a file (whole and per block, a short last block
// included, no hashes for bytes the file does not hold), and the block
// copy with a sink: still the kernel copy, the same bytes, hashes of what
// was written.
#include <gtest/gtest.h>
#include <sched.h>
#include <functional>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "capture/format.h"
#include "evidence/hashing.h"
#include "evidence/record.h"
#include "evidence/sha256.h"
#include "evidence/sums.h"
#include "export/export.h"
#include "extract/engines.h"
#include "extract/output_file.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/extract/extract_fixture.h"

namespace trimora::evidence {
namespace {

using testing::Bytes;
using testing::ReadAll;
using testing::TempDir;

std::string Hex(std::span<const std::uint8_t> bytes) { return HexText(Sha256Of(bytes)); }

Record SampleRecord() {
  Record r;
  r.programVersion = "4.0.0";
  r.exportedLocalTime = "2026-12-18T15:04:05+01:00";
  r.host = "dvr-desk";
  r.user = "operator";
  r.sourcePath = "/abs/path/recording.60D";
  r.sourceSize = 20971520;
  r.sourceModified = "2026-12-17T09:00:00+01:00";
  r.firstBlock = 3;
  r.lastBlock = 7;
  r.start = "2004-05-06 07:08:09";
  r.end = "2004-05-06 07:10:00";
  r.engine = kEngineBlockCopy;
  r.cameras = {1, 2, 5};
  r.excerptName = "Lobby.60D";
  r.excerptSize = 10485760;
  r.excerptSha256 = std::string(64, 'a');
  r.blockSize = 2097152;
  r.blockSha256 = {std::string(64, 'b'), std::string(64, 'c')};
  r.sourceRangeSha256 = std::string(64, 'a');
  r.damagedImages = 1;
  r.damagedBlocks = 2;
  r.readErrors = 3;
  r.unreadImages = 4;
  return r;
}

TEST(RecordJson, ReadsBackWhatWasWrittenWithTheKeysInTheirOrder) {
  const Record r = SampleRecord();
  const std::string text = RecordText(r);
  ASSERT_EQ(text.back(), '\n');
  std::string why;
  const std::optional<Record> back = ParseRecord(text, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(*back, r);

  std::vector<std::string> keys;
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "program", "exported", "source", "range", "engine", "cameras",
                                            "excerpt", "source_range_sha256", "damaged_images", "damaged_blocks",
                                            "read_errors", "unread_images"}));
  EXPECT_NE(text.find("\n  \"program\": {\n    \"name\": \"Trimora\",\n    \"version\": \"4.0.0\"\n  },"),
            std::string::npos)
      << text;
  EXPECT_EQ(Sha256Line(r), std::string(64, 'a') + "  Lobby.60D\n");

  // A camera-filtered record has no source range hash; unknown keys are ignored.
  Record filtered = r;
  filtered.engine = kEngineCameraFilter;
  filtered.sourceRangeSha256.reset();
  nlohmann::ordered_json j = ToJson(filtered);
  EXPECT_TRUE(j["source_range_sha256"].is_null());
  j["a_later_key"] = 1;
  const std::optional<Record> filteredBack = ParseRecord(j.dump(2), &why);
  ASSERT_TRUE(filteredBack) << why;
  EXPECT_EQ(*filteredBack, filtered);
}

TEST(RecordJson, NamesOfAnyBytesAreCarriedWholeAndReadBack) {
  struct Case {
    std::string name;
    std::string text;  // what the name's key holds
    std::string hex;   // what its "_hex" key holds, "" when there is none
  };
  const Case cases[] = {
      {"Lobby.60D", "Lobby.60D", ""},
      {"caf\xC3\xA9 \\ \"x\".60D", "caf\xC3\xA9 \\ \"x\".60D", ""},
      {"caf\xE9.60D", "caf\uFFFD.60D", "636166e92e363044"},
      {std::string("\xFF\n\0", 3), "\uFFFD\n" + std::string(1, '\0'), "ff0a00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Record r = SampleRecord();
    r.sourcePath = "/cases/" + c.name;
    r.excerptName = c.name;
    r.host = c.name;
    r.user = c.name;
    const std::string text = RecordText(r);
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["excerpt"]["name"], c.text);
    EXPECT_EQ(j["exported"]["user"], c.text);
    EXPECT_EQ(j["source"]["path"], "/cases/" + c.text);
    EXPECT_EQ(j["excerpt"].contains("name_hex"), !c.hex.empty());
    if (!c.hex.empty()) {
      EXPECT_EQ(j["excerpt"]["name_hex"], c.hex);
      EXPECT_EQ(j["exported"]["host_hex"], c.hex);
      EXPECT_EQ(j["source"]["path_hex"], "2f63617365732f" + c.hex);
    }
    std::string why;
    const std::optional<Record> back = ParseRecord(text, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, r);
    if (c.name.find_first_of("\\\n") == std::string::npos) {  // no escapes in the line
      EXPECT_EQ(Sha256Line(r), std::string(64, 'a') + "  " + c.name + "\n");
    }
  }

  // The bytes and their readable form must agree, and the bytes be hex.
  const std::pair<std::function<void(nlohmann::ordered_json&)>, std::string> damaged[] = {
      {[](auto& j) { j["excerpt"]["name_hex"] = "4c6f626279"; },
       "the key \"excerpt.name\" is not the readable form of \"excerpt.name_hex\""},
      {[](auto& j) { j["source"]["path_hex"] = "E9"; }, "the key \"source.path_hex\" is not bytes in lowercase hex digits"},
      {[](auto& j) { j["exported"]["user_hex"] = "e"; }, "the key \"exported.user_hex\" is not bytes in lowercase hex digits"},
      {[](auto& j) { j["exported"]["host_hex"] = 7; }, "the key \"exported.host_hex\" is not a text"},
  };
  for (const auto& [damage, message] : damaged) {
    nlohmann::ordered_json j = ToJson(SampleRecord());
    damage(j);
    std::string why;
    EXPECT_FALSE(ParseRecord(j.dump(2), &why));
    EXPECT_EQ(why, message);
  }
}

TEST(RecordJson, ADamagedRecordIsRefusedWithTheKeyNamed) {
  struct Case {
    std::function<void(nlohmann::ordered_json&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {[](auto& j) { j.erase("format"); }, "the key \"format\" is missing"},
      {[](auto& j) { j["format"] = "trimora-export-record/2"; }, "the record's format is not trimora-export-record/1"},
      {[](auto& j) { j["program"] = "Trimora"; }, "the key \"program\" is not an object"},
      {[](auto& j) { j["exported"].erase("host"); }, "the key \"exported.host\" is missing"},
      {[](auto& j) { j["source"]["size"] = "20971520"; }, "the key \"source.size\" is not a whole number 0 or more"},
      {[](auto& j) { j["range"]["first_block"] = -1; }, "the key \"range.first_block\" is not a whole number 0 or more"},
      {[](auto& j) { j["range"]["end"] = 7; }, "the key \"range.end\" is not a text"},
      // Times in forms the program never writes.
      {[](auto& j) { j["range"]["start"] = "2004-05-06T07:08:09"; },
       "the key \"range.start\" is not a recorder time YYYY-MM-DD HH:MM:SS"},
      {[](auto& j) { j["range"]["end"] = "2004-05-06 07:10"; },
       "the key \"range.end\" is not a recorder time YYYY-MM-DD HH:MM:SS"},
      {[](auto& j) { j["range"]["end"] = "2004-13-06 07:10:00"; },
       "the key \"range.end\" is not a recorder time YYYY-MM-DD HH:MM:SS"},
      {[](auto& j) { j["exported"]["local_time"] = "2026-12-18 15:04:05"; },
       "the key \"exported.local_time\" is not a local time YYYY-MM-DDTHH:MM:SS+HH:MM"},
      {[](auto& j) { j["source"]["modified"] = "2026-12-17T09:00:00Z"; },
       "the key \"source.modified\" is not a local time YYYY-MM-DDTHH:MM:SS+HH:MM"},
      {[](auto& j) { j["source"]["modified"] = "2026-12-17T09:00:99+01:00"; },
       "the key \"source.modified\" is not a local time YYYY-MM-DDTHH:MM:SS+HH:MM"},
      {[](auto& j) { j["engine"] = "copy"; }, "the key \"engine\" is neither \"block-copy\" nor \"camera-filter\""},
      {[](auto& j) { j["cameras"] = {1, 33}; }, "the key \"cameras\" is not a list of camera numbers"},
      {[](auto& j) { j["excerpt"]["sha256"] = std::string(64, 'A'); },
       "the key \"excerpt.sha256\" is not a SHA-256 in 64 lowercase hex digits"},
      {[](auto& j) { j["excerpt"]["block_sha256"][1] = "00"; },
       "the key \"excerpt.block_sha256\" is not a list of SHA-256 hashes"},
      {[](auto& j) { j.erase("source_range_sha256"); }, "the key \"source_range_sha256\" is missing"},
      {[](auto& j) { j["source_range_sha256"] = 0; }, "the key \"source_range_sha256\" is not a text"},
      {[](auto& j) { j.erase("unread_images"); }, "the key \"unread_images\" is missing"},
  };
  for (const Case& c : cases) {
    nlohmann::ordered_json j = ToJson(SampleRecord());
    c.damage(j);
    std::string why;
    EXPECT_FALSE(ParseRecord(j.dump(2), &why));
    EXPECT_EQ(why, c.message);
  }
  std::string why;
  EXPECT_FALSE(ParseRecord("{\"format\": ", &why));
  EXPECT_EQ(why, "the record is no JSON object");
  // An empty time is what the program writes where it had none.
  nlohmann::ordered_json j = ToJson(SampleRecord());
  j["source"]["modified"] = "";
  j["exported"]["local_time"] = "";
  j["range"]["start"] = "";
  EXPECT_TRUE(ParseRecord(j.dump(2), &why)) << why;
}

// Bytes that differ from block to block, so that a block hashed in the
// wrong place shows.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 12345;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

TEST(ExcerptHasher, GivesTheHashesOfTheWholeAndOfEveryBlockHoweverTheBytesArrive) {
  constexpr std::size_t kBlock = 4096;
  struct Case {
    std::size_t size, piece;
    int workers;
  };
  // More blocks than buffers, so buffers are reused; pieces that straddle
  // blocks; a short last block; nothing at all.
  const Case cases[] = {{0, 1, 1},          {1, 1, 1},           {kBlock, kBlock, 2}, {kBlock + 1, 7, 3},
                        {37 * kBlock + 100, 5000, 1}, {37 * kBlock + 100, 3 * kBlock, 4}, {20 * kBlock, 1000, 8}};
  for (const Case& c : cases) {
    const Bytes data = Pattern(c.size);
    ExcerptHasher hasher(kBlock, c.workers);
    for (std::size_t at = 0; at < data.size(); at += c.piece)
      hasher.Append(std::span(data).subspan(at, std::min(c.piece, data.size() - at)));
    std::string why;
    const std::optional<ExcerptHashes> h = hasher.Finish(&why);
    ASSERT_TRUE(h) << why;
    EXPECT_EQ(h->size, static_cast<std::int64_t>(c.size));
    EXPECT_EQ(h->sha256, Hex(data)) << c.size;
    ASSERT_EQ(h->blockSha256.size(), (c.size + kBlock - 1) / kBlock);
    for (std::size_t i = 0; i < h->blockSha256.size(); ++i)
      EXPECT_EQ(h->blockSha256[i], Hex(std::span(data).subspan(i * kBlock, std::min(kBlock, c.size - i * kBlock))))
          << "block " << i << " of size " << c.size;
  }
  EXPECT_EQ(Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The workers are sized by the processors the process may run on (its
// affinity, as taskset sets it), not by the machine's.
TEST(ExcerptHasher, TakesItsWorkersFromTheProcessorsItMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  for (std::size_t allowed : {std::size_t{1}, std::size_t{3}, std::size_t{4}, cpus.size()}) {
    if (allowed > cpus.size()) continue;
    int workers = -1;
    // On a thread of its own, whose affinity alone is narrowed.
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &some);
      if (::sched_setaffinity(0, sizeof some, &some) != 0) return;
      ExcerptHasher hasher(4096);
      workers = hasher.Workers();
    }).join();
    EXPECT_EQ(workers, std::clamp(static_cast<int>(allowed) - 2, 1, 4)) << allowed << " processors";
  }
}

// Blocks handed on from a file while the block buffers are all taken by
// bytes appended, and the other way round: every buffer goes to the blocks
// in their order, so that no mix of the two waits for ever.
TEST(ExcerptHasher, MixedReadBackAndAppendedBlocksAllArrive) {
  constexpr std::size_t kBlock = 4096;
  TempDir dir;
  const Bytes data = Pattern(200 * kBlock + 77);
  testing::WriteAll(dir.File("f"), data);
  platform::PosixFileSystem posix;
  std::unique_ptr<platform::File> file = posix.OpenRead(dir.File("f"));
  ASSERT_TRUE(file && file->ReadsAt());
  for (int workers : {1, 3}) {
    ExcerptHasher hasher(kBlock, workers);
    // Runs of read-back blocks (more than the buffers) between runs of
    // appended ones.
    std::size_t at = 0;
    for (int round = 0; at < data.size(); ++round) {
      const std::size_t n = std::min(data.size() - at, (round % 2 ? 11 : 23) * kBlock);
      if (round % 2) hasher.Append(std::span(data).subspan(at, n));
      else ASSERT_TRUE(hasher.AppendFrom(*file, static_cast<std::int64_t>(at), static_cast<std::int64_t>(n)));
      at += n;
    }
    std::string why;
    const std::optional<ExcerptHashes> h = hasher.Finish(&why);
    ASSERT_TRUE(h) << why;
    EXPECT_EQ(h->sha256, Hex(data));
    ASSERT_EQ(h->blockSha256.size(), 201u);
    for (std::size_t i = 0; i < h->blockSha256.size(); ++i)
      EXPECT_EQ(h->blockSha256[i], Hex(std::span(data).subspan(i * kBlock, std::min(kBlock, data.size() - i * kBlock))))
          << "block " << i;
  }
}

// Bytes handed on from a file are read back by the workers where the file
// reads at offsets, at once where it does not (the faulty file system's
// files); either way the hashes are of the file's bytes, and bytes the
// file does not hold give no hashes (HashFile: how many could be read).
TEST(ExcerptHasher, HashesWhatIsReadBackFromAFileAndNoHashesForBytesItDoesNotHold) {
  constexpr std::size_t kBlock = 4096;
  struct Case {
    const char* name;
    std::size_t fileSize;
    std::size_t appended;  // bytes handed on by Append before the file's
    std::size_t handed;    // then the file's [appended, appended + handed)
  };
  const Case cases[] = {
      {"whole blocks", 12 * kBlock, 0, 12 * kBlock},
      {"a short last block", 9 * kBlock + 700, 0, 9 * kBlock + 700},
      {"after bytes appended, ending inside a block", 5 * kBlock + 300, 100, 5 * kBlock + 200},
      {"a whole block the file does not hold", 2 * kBlock + 500, 0, 3 * kBlock},
      {"a short last block the file does not hold", kBlock + 100, 0, kBlock + 200},
  };
  TempDir dir;
  platform::PosixFileSystem posix;
  platform::FaultyFileSystem plain(posix);
  for (const Case& c : cases) {
    for (platform::FileSystem* fs : {static_cast<platform::FileSystem*>(&posix), static_cast<platform::FileSystem*>(&plain)}) {
      const std::string where = std::string(c.name) + (fs == &posix ? ", read at offsets" : ", read in order");
      const Bytes data = Pattern(c.fileSize);
      testing::WriteAll(dir.File("f"), data);
      const std::size_t end = c.appended + c.handed, held = std::min(end, c.fileSize);
      std::unique_ptr<platform::File> file = fs->OpenRead(dir.File("f"));
      ASSERT_TRUE(file);
      EXPECT_EQ(file->ReadsAt(), fs == &posix);
      std::string why;
      std::int64_t readable = -1;
      std::optional<ExcerptHashes> h;
      for (bool counted : {false, true}) {
        ExcerptHasher hasher(kBlock, 3);
        hasher.Append(std::span(data).first(c.appended));
        const bool read = hasher.AppendFrom(*file, static_cast<std::int64_t>(c.appended), static_cast<std::int64_t>(c.handed));
        // Read at once, a shortfall shows at once; read later, in Finish.
        if (end == held || fs == &plain) {
          EXPECT_EQ(read, end == held) << where;
        }
        hasher.Settle();
        h = hasher.Finish(&why, counted ? &readable : nullptr);
        if (!counted) {
          EXPECT_EQ(h.has_value(), end == held) << where << ": " << why;
        }
      }
      ASSERT_TRUE(h) << where << ": " << why;
      EXPECT_EQ(readable, static_cast<std::int64_t>(held)) << where;
      if (end != held) continue;
      EXPECT_EQ(h->sha256, Hex(data)) << where;
      ASSERT_EQ(h->blockSha256.size(), (end + kBlock - 1) / kBlock) << where;
      for (std::size_t i = 0; i < h->blockSha256.size(); ++i)
        EXPECT_EQ(h->blockSha256[i], Hex(std::span(data).subspan(i * kBlock, std::min(kBlock, end - i * kBlock))))
            << where << ", block " << i;
    }
  }
}

// Counts the kernel copies the engine asks for.
class CountingFileSystem : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::size_t CopyRange(platform::File& from, platform::File& to, std::size_t n) override {
    ++copies;
    return FileSystemWrapper::CopyRange(from, to, n);
  }
  int copies = 0;
};

class EngineSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = testing::MakeSample(dir_, "src.60D",
                                  testing::SampleOf(false, capture::DirectoryLayout::FourByte, 0x30, 5, 8));
    ASSERT_TRUE(capture::CheckSourceFile(src_, sample_.path));
  }
  extract::SaveResult Copy(const std::string& target, extract::OutputSink* sink) {
    return CopyFrom(src_, target, sink, 4);
  }
  // Blocks 2 to last of the sample, read and written through fs.
  extract::SaveResult CopyThrough(platform::FileSystem& fs, const std::string& target, extract::OutputSink* sink,
                                  int last) {
    capture::mdlFileProcessing src(fs);
    EXPECT_TRUE(capture::CheckSourceFile(src, sample_.path));
    return CopyFrom(src, target, sink, last);
  }
  extract::SaveResult CopyFrom(capture::mdlFileProcessing& src, const std::string& target, extract::OutputSink* sink,
                               int last) {
    flags_.gSaveRunning = true;
    extract::EngineOptions o;
    o.sink = sink;
    return extract::CopyBlockRange(src, running_, view_, sample_.path, target, 2, last, o);
  }

  TempDir dir_;
  platform::PosixFileSystem posix_;
  CountingFileSystem fs_{posix_};
  capture::mdlFileProcessing src_{fs_};
  extract::SaveFlags flags_;
  extract::CancelToken running_{flags_.gSaveRunning};  // cleared by the view's Cancel
  testing::RecordingView view_{flags_};
  testing::LoadedSample sample_;
};

TEST_F(EngineSinkTest, ABlockCopyWithASinkCopiesInTheKernelAndHashesWhatTheFileHolds) {
  ASSERT_EQ(Copy(dir_.File("kernel.60D"), nullptr).outcome, extract::SaveOutcome::Done);
  EXPECT_GT(fs_.copies, 0);
  fs_.copies = 0;
  ExcerptHasher hasher(capture::BlockSize);
  ASSERT_EQ(Copy(dir_.File("hashed.60D"), &hasher).outcome, extract::SaveOutcome::Done);
  EXPECT_EQ(fs_.copies, 3);
  const Bytes kernel = ReadAll(dir_.File("kernel.60D")), hashed = ReadAll(dir_.File("hashed.60D"));
  EXPECT_EQ(hashed, kernel);
  const Bytes source = ReadAll(sample_.path);
  EXPECT_EQ(hashed, Bytes(source.begin() + capture::BlockSize, source.begin() + 4 * capture::BlockSize));
  std::string why;
  const std::optional<ExcerptHashes> h = hasher.Finish(&why);
  ASSERT_TRUE(h) << why;
  EXPECT_EQ(h->sha256, Hex(kernel));
  ASSERT_EQ(h->blockSha256.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(h->blockSha256[i], Hex(std::span(kernel).subspan(i * capture::BlockSize, capture::BlockSize)));
}

// A kernel copy that, once it has copied, does something more to the
// output (given its descriptor and where the copy ended).
class MiscopyingFileSystem : public platform::FileSystemWrapper {
 public:
  MiscopyingFileSystem(platform::FileSystem& target, std::function<void(int fd, off_t end)> after)
      : FileSystemWrapper(target), after_(std::move(after)) {}
  std::size_t CopyRange(platform::File& from, platform::File& to, std::size_t n) override {
    const std::size_t done = FileSystemWrapper::CopyRange(from, to, n);
    if (done > 0) after_(to.Descriptor(), ::lseek(to.Descriptor(), 0, SEEK_CUR));
    return done;
  }

 private:
  std::function<void(int, off_t)> after_;
};

// Another byte in the output than the source has.
TEST_F(EngineSinkTest, TheHashesAreOfTheBytesInTheFileNotOfTheBytesMeantForIt) {
  MiscopyingFileSystem fs(posix_, [](int fd, off_t end) {
    const std::uint8_t flipped = 0x5A;
    EXPECT_EQ(::pwrite(fd, &flipped, 1, end - 1), 1);
  });
  ExcerptHasher hasher(capture::BlockSize);
  ASSERT_EQ(CopyThrough(fs, dir_.File("o.60D"), &hasher, 3).outcome, extract::SaveOutcome::Done);
  const Bytes written = ReadAll(dir_.File("o.60D")), source = ReadAll(sample_.path);
  ASSERT_NE(written, Bytes(source.begin() + capture::BlockSize, source.begin() + 3 * capture::BlockSize));
  std::string why;
  const std::optional<ExcerptHashes> h = hasher.Finish(&why);
  ASSERT_TRUE(h) << why;
  EXPECT_EQ(h->sha256, Hex(written));
  EXPECT_EQ(h->blockSha256[1], Hex(std::span(written).subspan(capture::BlockSize)));
}

// Bytes that cannot be read back from the output, read back after the copy
// on the hasher's threads (a kernel copy that says it copied a whole block
// but leaves the file a byte short of it): the run fails and the target's
// name stays free.
TEST_F(EngineSinkTest, BytesThatCannotBeReadBackFailTheRunAndLeaveNoExcerpt) {
  MiscopyingFileSystem fs(posix_, [](int fd, off_t end) { EXPECT_EQ(::ftruncate(fd, end - 1), 0); });
  ExcerptHasher hasher(capture::BlockSize);
  const extract::SaveResult r = CopyThrough(fs, dir_.File("o.60D"), &hasher, 3);
  EXPECT_EQ(r.outcome, extract::SaveOutcome::Failed);
  EXPECT_EQ(r.message, extract::kErrorWritingMessage);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("o.60D")));
}

TEST_F(EngineSinkTest, OutputWrittenAgainBelowWhatWasHashedLosesTheHashes) {
  struct Case {
    const char* name;
    std::function<void(platform::File&)> write;
    bool kept;
  };
  const Bytes four{1, 2, 3, 4};
  const Case cases[] = {
      {"in order, with a gap that reads as zeros", [&](platform::File& f) {
         f.Write(four);
         f.Seek(10);
         f.Write(four);
       }, true},
      {"back over written bytes", [&](platform::File& f) {
         f.Write(four);
         f.Seek(2);
         f.Write(four);
       }, false},
      {"cut below written bytes", [&](platform::File& f) {
         f.Write(four);
         f.Truncate(2);
       }, false},
  };
  for (const Case& c : cases) {
    ExcerptHasher hasher(8);
    extract::EngineOptions o;
    o.sink = &hasher;
    extract::OutputFile out(posix_, dir_.File("o.60D"), o);
    const platform::Error failed = out.Create();
    ASSERT_FALSE(failed) << failed.Reason();
    std::string why;
    c.write(out.file());
    EXPECT_EQ(out.file().Descriptor(), -1) << "a kernel copy would bypass the sink";
    const std::optional<ExcerptHashes> h = hasher.Finish(&why);
    EXPECT_EQ(h.has_value(), c.kept) << c.name;
    if (h) {
      const Bytes expected{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
      EXPECT_EQ(h->sha256, Hex(expected)) << c.name;
      EXPECT_EQ(h->blockSha256, (std::vector<std::string>{Hex(std::span(expected).first(8)),
                                                          Hex(std::span(expected).subspan(8))}));
    }
  }
}

// The whole step as Save File and cut take it, on a source that ends inside
// block 4 of 5 and on a volume that fails where a test says.
class ExportRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = testing::MakeSample(dir_, "src.60D",
                                  testing::SampleOf(false, capture::DirectoryLayout::FourByte, 0x30, 5, 8));
    ASSERT_TRUE(capture::CheckSourceFile(src_, sample_.path));
    job_ = {sample_.path, dir_.File("out.60D"), 1, 5, {}, extract::ReadMode::PerImage};
    plan_.keptCameras = 0xFFu;
  }
  // Exports the block copy with its record into the folder; "" or why no
  // record was written.
  std::string CutAndRecord() {
    exports::ExportPlan plan{plan_, job_, true, "", {}};
    exports::FolderMedium folder;
    const exports::ExportResult exported = exports::Export(src_, plan, folder, view_);
    result_ = exported.run;
    return exports::RecordProblem(exported, folder);
  }
  std::optional<Record> ReadRecord() {
    const Bytes text = ReadAll(RecordPathOf(job_.target));
    std::string why;
    return ParseRecord(std::string(text.begin(), text.end()), &why);
  }

  TempDir dir_;
  platform::PosixFileSystem posix_;
  platform::FaultyFileSystem fs_{posix_};
  capture::mdlFileProcessing src_{fs_};
  extract::SaveFlags flags_;
  testing::RecordingView view_{flags_};
  testing::LoadedSample sample_;
  extract::ExcerptJob job_;
  extract::ExcerptPlan plan_;
  extract::SaveResult result_;
};

TEST_F(ExportRecordTest, ABlockCopyThatLeftBlocksOutHasNoSourceRangeHash) {
  fs_.applies_to = [this](const std::string& path) { return path == sample_.path; };
  fs_.read_limit = 3 * capture::BlockSize + 1000;
  ASSERT_EQ(CutAndRecord(), "");
  ASSERT_EQ(result_.outcome, extract::SaveOutcome::Incomplete);
  const std::optional<Record> rec = ReadRecord();
  ASSERT_TRUE(rec);
  const Bytes excerpt = ReadAll(job_.target);
  EXPECT_EQ(excerpt, Bytes(sample_.bytes.begin(), sample_.bytes.begin() + 3 * capture::BlockSize));
  EXPECT_EQ(rec->excerptSha256, Hex(excerpt));
  EXPECT_EQ(rec->blockSha256.size(), 3u);
  EXPECT_EQ(rec->readErrors, 2);
  EXPECT_EQ(rec->firstBlock, 1);
  EXPECT_EQ(rec->lastBlock, 5);
  EXPECT_FALSE(rec->sourceRangeSha256) << "the source could not deliver its range";
}

TEST_F(ExportRecordTest, ARecordFileThatCannotBeWrittenIsTakenBackAndSaid) {
  struct Case {
    std::string failing;  // the file whose writes fail
    bool sumsKept;        // NAME.sha256, written in full before, stays
  };
  const Case cases[] = {{".sha256", false}, {".record.json", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    std::filesystem::remove(job_.target);
    std::filesystem::remove(Sha256PathOf(job_.target));
    const std::string failing = job_.target + c.failing;
    fs_.applies_to = [failing](const std::string& path) {
      return path == failing || path == platform::FolderOf(failing) + WorkingPrefixOf(failing);
    };
    fs_.write_limit = 10;
    EXPECT_EQ(CutAndRecord(), "'" + failing + "' could not be written");
    EXPECT_EQ(result_.outcome, extract::SaveOutcome::Done);
    EXPECT_EQ(ReadAll(job_.target), sample_.bytes) << "the excerpt stands";
    EXPECT_FALSE(std::filesystem::exists(failing));
    EXPECT_FALSE(std::filesystem::exists(RecordPathOf(job_.target)));
    EXPECT_EQ(std::filesystem::exists(Sha256PathOf(job_.target)), c.sumsKept);
  }
}

}  // namespace
}  // namespace trimora::evidence

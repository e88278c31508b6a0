// trimora-cli cut run in this process on a file system that fails as a test
// says: a failure keeps the operator's words on stderr and says in --json,
// as its "reason", what the system answered, a different reason for each
// thing that went wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "evidence/seal.h"
#include "evidence/sums.h"
#include "export/naming.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "platform/utf8.h"
#include "tests/extract/extract_fixture.h"

namespace trimora {
namespace {

using capture::BlockSize;
using testing::TempDir;

struct CutRun {
  int status = -1;
  std::string out, err;
  nlohmann::json json;  // the --json object (null when none was printed)
};

// Runs "trimora-cli cut ARGS... --json" on fs, its stdout and stderr caught.
CutRun Cut(platform::FileSystem& fs, std::vector<std::string> args) {
  CutRun run;
  args.insert(args.begin(), {"trimora-cli", "cut"});
  args.push_back("--json");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  run.status = cli::RunCommandLine(static_cast<int>(argv.size()), argv.data(), fs);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.out = out.str();
  run.err = err.str();
  run.json = nlohmann::json::parse(run.out, nullptr, false);
  return run;
}

// Cuts the source short to one block when the cut creates its excerpt: the
// source is open then, and every later block of it is gone.
class ShrinkingSource : public platform::FileSystemWrapper {
 public:
  ShrinkingSource(platform::FileSystem& target, std::string source)
      : FileSystemWrapper(target), source_(std::move(source)) {}
  std::unique_ptr<platform::NewFile> CreateNew(const std::string& folder, const std::string& prefix) override {
    EXPECT_EQ(::truncate(source_.c_str(), BlockSize), 0);
    return FileSystemWrapper::CreateNew(folder, prefix);
  }

 private:
  std::string source_;
};

// True when a file can be made in folder whatever its mode says (root).
bool ModeIsIgnored(const std::string& folder) {
  const std::string probe = folder + "/probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

TEST(CutReasonTest, AFullDiskARefusedFolderAndAShrunkSourceEachSayTheirOwnReason) {
  TempDir dir;
  const testing::LoadedSample sample =
      testing::MakeSample(dir, "s.60D", testing::SampleOf(false, capture::DirectoryLayout::FourByte, 0x30, 3, 8));
  platform::PosixFileSystem posix;

  // A volume that has room for one block of the excerpt.
  platform::FaultyFileSystem full(posix);
  full.applies_to = [&](const std::string& path) { return path != sample.path; };
  full.write_limit = BlockSize;
  const CutRun onFull = Cut(full, {sample.path, dir.File("full.60D")});

  // A folder the user may not write to: its mode where the mode counts, the
  // same refusal from the file system where it does not (as root).
  const std::string locked = dir.File("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  platform::FaultyFileSystem refusing(posix);
  refusing.fail_create = ModeIsIgnored(locked);
  const CutRun onLocked = Cut(refusing, {sample.path, locked + "/o.60D"});
  ::chmod(locked.c_str(), 0755);

  // The source loses its last two blocks while the cut runs.
  ShrinkingSource shrinking(posix, sample.path);
  const CutRun onShrunk = Cut(shrinking, {sample.path, dir.File("shrunk.60D")});

  struct Case {
    const char* what;
    const CutRun& run;
    const char* outcome;
    std::string err;       // the operator's words; of a write error, up to its reason
    std::string reason;    // what the reason must say
  };
  const Case cases[] = {
      {"full disk", onFull, "failed", "Error writing file ...\n  " + dir.File("full.60D") + " could not be written: ",
       "No space left on device"},
      {"refused folder", onLocked, "failed", "Error writing file ...\n  " + locked + "/o.60D could not be written: ",
       "'" + locked + "/': Permission denied"},
      {"shrunk source", onShrunk, "incomplete", "Error reading file ...\nError reading file ...\n",
       "read a whole block of '" + sample.path + "': the file ends at byte 2097152"},
  };
  std::vector<std::string> reasons;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run.status, 1);
    if (c.err.rfind("Error writing file", 0) == 0) {
      // The second line names the target and ends with the system's reason.
      EXPECT_EQ(c.run.err.substr(0, c.err.size()), c.err);
      EXPECT_NE(c.run.err.find(c.reason), std::string::npos) << c.run.err;
      EXPECT_TRUE(c.run.err.ends_with('\n')) << c.run.err;
    } else {
      EXPECT_EQ(c.run.err, c.err);
    }
    ASSERT_TRUE(c.run.json.is_object()) << c.run.out;
    EXPECT_EQ(c.run.json.value("outcome", ""), c.outcome);
    const std::string reason = c.run.json.value("reason", "");
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    reasons.push_back(reason);
  }
  EXPECT_NE(reasons[0], reasons[1]);
  EXPECT_NE(reasons[0], reasons[2]);
  EXPECT_NE(reasons[1], reasons[2]);
  // Nothing under a failed target's name, nothing left in the locked folder;
  // the shrunk source's excerpt holds the one block it still had.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"locked", "s.60D", "shrunk.60D"}));
  EXPECT_TRUE(std::filesystem::is_empty(locked));
  EXPECT_EQ(testing::ReadAll(dir.File("shrunk.60D")),
            std::vector<std::uint8_t>(sample.bytes.begin(), sample.bytes.begin() + BlockSize));
}

// A reason that names a file whose name is no UTF-8 still makes a JSON
// object, its bytes escaped.
TEST(CutReasonTest, AReasonNamingAFileOfAnyBytesIsValidJson) {
  TempDir dir;
  platform::PosixFileSystem posix;
  const std::string gone = dir.File("gone\xE9.60D");
  const CutRun run = Cut(posix, {gone, dir.File("o.60D")});
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(run.json.is_object()) << run.out << run.err;
  EXPECT_EQ(run.json.value("reason", ""), "open '" + platform::Utf8Escaped(gone) + "': No such file or directory");
}

// A record or seal that cannot be written keeps the operator's words on
// stderr and the excerpt, and says in --json, as its "reason", what the
// system answered: a refused create (a folder made read-only), a disk that
// fills up, a record that cannot be read back to be sealed.
TEST(CutReasonTest, ARecordOrSealThatFailsSaysTheSystemsReason) {
  TempDir dir;
  const testing::LoadedSample sample =
      testing::MakeSample(dir, "s.60D", testing::SampleOf(false, capture::DirectoryLayout::FourByte, 0x30, 2, 8));
  std::string privatePem, publicPem;
  ASSERT_TRUE(evidence::MakeKeyPair(&privatePem, &publicPem));
  const std::string key = dir.File("k.key");
  testing::WriteAll(key, std::vector<std::uint8_t>(privatePem.begin(), privatePem.end()));
  platform::PosixFileSystem posix;

  struct Case {
    const char* what;
    const char* suffix;  // the file beside the excerpt that fails
    bool sign;
    std::function<void(platform::FaultyFileSystem&)> fault;
    std::string words;   // after the operator's message, unchanged
    std::string reason;  // the JSON's reason, with the failing file's path before its first ':'
    bool written;        // the record stands (only its seal failed)
  };
  const std::string unsealed = "The excerpt and its record are complete, but the record was not signed: ";
  const std::string unrecorded = "The excerpt is complete, but its record was not written: ";
  const Case cases[] = {
      {"record refused", ".sha256", false, [](auto& fs) { fs.fail_create = true; },
       unrecorded + "'@' could not be created", "create '@': Permission denied", false},
      {"record on a full disk", ".record.json", false, [](auto& fs) { fs.write_limit = 10; },
       unrecorded + "'@' could not be written", "write '@': No space left on device", false},
      {"seal refused", ".record.json.sig", true, [](auto& fs) { fs.fail_create = true; },
       unsealed + "@ cannot be created", "create the seal '@': Permission denied", true},
      {"seal on a full disk", ".record.json.sig", true, [](auto& fs) { fs.write_limit = 10; },
       unsealed + "@ cannot be written", "write the seal '@': No space left on device", true},
      {"record unreadable for its seal", ".record.json", true, [](auto& fs) { fs.fail_open_read = true; },
       unsealed + "the record @ cannot be read", "read the record '@': No such file or directory", true},
  };
  auto at = [](std::string text, const std::string& path) { return text.replace(text.find('@'), 1, path); };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.File("o" + std::to_string(++n) + ".60D"), failing = target + c.suffix;
    platform::FaultyFileSystem fs(posix);
    // The file, its working name, and the name it has beside the excerpt's
    // working file until the export is named.
    fs.applies_to = [&](const std::string& path) {
      return path == failing || path == platform::FolderOf(failing) + evidence::WorkingPrefixOf(failing) ||
             (platform::LastPathPart(path).starts_with(exports::kExportWorkingPrefix) && path.ends_with(c.suffix));
    };
    c.fault(fs);
    std::vector<std::string> args{sample.path, target, "--record"};
    if (c.sign) args.insert(args.end(), {"--sign", key});
    const CutRun run = Cut(fs, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, at(c.words, failing) + "\n");
    ASSERT_TRUE(run.json.is_object()) << run.out;
    EXPECT_EQ(run.json.value("outcome", ""), "done");
    EXPECT_EQ(run.json["record"]["written"], c.written);
    EXPECT_EQ(run.json.value("reason", ""), at(c.reason, failing));
    EXPECT_EQ(testing::ReadAll(target), sample.bytes) << "the excerpt stands";
    EXPECT_FALSE(std::filesystem::exists(c.sign ? target + ".record.json.sig" : failing)) << "nothing partial";
  }
}

}  // namespace
}  // namespace trimora

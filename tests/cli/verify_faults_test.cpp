// trimora-cli verify and info run in this process on a file system that
// fails as a test says: a read that fails, a file cut short, a file that
// shrinks or loses its name while it is read. Each is a clear finding or
// message and exit status 1, never "Verified.".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/format.h"
#include "cli/command_line.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/temp_dir.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using capture::BlockSize;
using testing::TempDir;

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs "trimora-cli ARGS..." on fs, its stdout and stderr caught.
Ran RunOn(platform::FileSystem& fs, std::vector<std::string> args) {
  args.insert(args.begin(), "trimora-cli");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  Ran run;
  run.status = cli::RunCommandLine(static_cast<int>(argv.size()), argv.data(), fs);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The real file system that runs change on a file's first read after it
// was opened for reading: the file as the command measured it at its open
// then shrinks, vanishes or is replaced.
class ChangingFileSystem : public platform::FileSystemWrapper {
 public:
  ChangingFileSystem(platform::FileSystem& target, std::string path, std::function<void()> change)
      : FileSystemWrapper(target), path_(std::move(path)), change_(std::move(change)) {}
  std::unique_ptr<platform::File> OpenRead(const std::string& path) override {
    auto file = target().OpenRead(path);
    if (!file || path != path_ || !change_) return file;
    return std::make_unique<ChangedAtFirstRead>(std::move(file), std::exchange(change_, {}));
  }

 private:
  class ChangedAtFirstRead : public platform::File {
   public:
    ChangedAtFirstRead(std::unique_ptr<platform::File> file, std::function<void()> change)
        : file_(std::move(file)), change_(std::move(change)) {}
    std::size_t Read(std::span<std::uint8_t> buf) override {
      if (change_) std::exchange(change_, {})();
      return file_->Read(buf);
    }
    std::size_t Write(std::span<const std::uint8_t> buf) override { return file_->Write(buf); }
    bool Seek(std::int64_t position) override { return file_->Seek(position); }
    std::int64_t Size() override { return file_->Size(); }
    bool Sync() override { return file_->Sync(); }
    bool Truncate(std::int64_t size) override { return file_->Truncate(size); }
    bool Close() override { return file_->Close(); }

   private:
    std::unique_ptr<platform::File> file_;
    std::function<void()> change_;
  };
  std::string path_;
  std::function<void()> change_;
};

class VerifyFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::SampleOptions o;
    o.blocks = 5;
    tools::WriteSample(src_, o);
    // A block copy with its record, and a camera-filtered excerpt.
    ASSERT_EQ(RunOn(real_, {"cut", src_, copy_, "--record", "--first-block", "2", "--last-block", "4"}).status, 0);
    ASSERT_EQ(RunOn(real_, {"cut", src_, filtered_, "--record", "--cameras", "2,4-6", "--last-block", "3"}).status, 0);
    for (const std::string& ex : {copy_, filtered_}) {
      const Ran sound = RunOn(real_, {"verify", ex, "--source", src_});
      ASSERT_EQ(sound.status, 0) << sound.out;
    }
  }
  // verify --json of excerpt on fs: exit status 1, not verified, a reason
  // that says what; the text form says "NOT verified." and never
  // "Verified.".
  void ExpectNotVerified(platform::FileSystem& fs, const std::string& excerpt, const std::string& said) {
    const Ran json = RunOn(fs, {"verify", excerpt, "--source", src_, "--json"});
    EXPECT_EQ(json.status, 1) << json.out;
    const nlohmann::json j = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << json.out;
    EXPECT_EQ(j["verified"], false);
    EXPECT_NE(j.value("reason", std::string()).find(said), std::string::npos) << j.dump(2);
    EXPECT_NE(json.err.find(said), std::string::npos) << json.err;
  }

  TempDir dir_;
  platform::PosixFileSystem real_;
  const std::string src_ = dir_.File("s.60D"), copy_ = dir_.File("c.60D"), filtered_ = dir_.File("f.60D");
};

TEST_F(VerifyFaultsTest, AReadThatFailsIsAFindingNeverVerified) {
  struct Case {
    const char* name;
    bool excerpt;  // the fault is the excerpt's, else the source's
    std::function<void(platform::FaultyFileSystem&, std::int64_t size)> fault;
    std::string said;  // in the reason
  };
  const Case cases[] = {
      {"the excerpt cannot be opened", true, [](auto& fs, auto) { fs.fail_open_read = true; }, "cannot be read"},
      {"the excerpt ends halfway", true, [](auto& fs, auto size) { fs.read_limit = size / 2; }, "cannot be read"},
      {"its last byte cannot be read", true, [](auto& fs, auto size) { fs.read_limit = size - 1; }, "cannot be read"},
      {"the source cannot be opened", false, [](auto& fs, auto) { fs.fail_open_read = true; }, "s.60D"},
      {"the source ends after its first block", false, [](auto& fs, auto) { fs.read_limit = BlockSize; },
       "cannot be read"},
  };
  for (const std::string& ex : {copy_, filtered_}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ex + ": " + c.name);
      platform::FaultyFileSystem fs(real_);
      const std::string faulty = c.excerpt ? ex : src_;
      fs.applies_to = [faulty](const std::string& path) { return path == faulty; };
      c.fault(fs, static_cast<std::int64_t>(std::filesystem::file_size(faulty)));
      ExpectNotVerified(fs, ex, c.said);
      const Ran text = RunOn(fs, {"verify", ex, "--source", src_});
      EXPECT_EQ(text.status, 1);
      EXPECT_NE(text.out.find("\nNOT verified.\n"), std::string::npos) << text.out;
      EXPECT_EQ(text.out.find("\nVerified."), std::string::npos) << text.out;
    }
  }
}

TEST_F(VerifyFaultsTest, AFileThatShrinksVanishesOrIsReplacedWhileReadIsAFinding) {
  for (const std::string& ex : {copy_, filtered_}) {
    const std::string keep = ex + ".keep";
    std::filesystem::copy_file(ex, keep);
    const std::string src = src_;
    struct Case {
      const char* name;
      std::string path;  // the file that changes
      std::function<void()> change;
      std::string said;
    };
    const Case cases[] = {
        {"the excerpt shrinks", ex, [ex] { std::filesystem::resize_file(ex, BlockSize); }, "the excerpt "},
        {"the excerpt vanishes", ex, [ex] { std::filesystem::remove(ex); }, "the excerpt "},
        {"the excerpt is replaced", ex,
         [ex, keep] {
           std::filesystem::copy_file(keep, ex + ".new");
           std::filesystem::rename(ex + ".new", ex);
         },
         "the excerpt its name leads to another file"},
        {"the source shrinks", src, [src] { std::filesystem::resize_file(src, BlockSize * 4); }, "the source "},
        {"the source vanishes", src, [src] { std::filesystem::remove(src); }, "the source "},
    };
    const std::string srcKeep = src_ + ".keep";
    std::filesystem::copy_file(src_, srcKeep, std::filesystem::copy_options::overwrite_existing);
    for (const Case& c : cases) {
      SCOPED_TRACE(ex + ": " + c.name);
      ChangingFileSystem fs(real_, c.path, c.change);
      ExpectNotVerified(fs, ex, c.said);
      std::filesystem::copy_file(keep, ex, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(srcKeep, src_, std::filesystem::copy_options::overwrite_existing);
    }
  }
}

// info on the fault double: a capture file that cannot be opened or read
// is a clear message and exit status 1, alone and in a folder.
TEST_F(VerifyFaultsTest, InfoOfAFileThatCannotBeReadSaysSo) {
  struct Case {
    const char* name;
    std::function<void(platform::FaultyFileSystem&)> fault;
  };
  const Case cases[] = {
      {"it cannot be opened", [](auto& fs) { fs.fail_open_read = true; }},
      {"nothing of it can be read", [](auto& fs) { fs.read_limit = 0; }},
      {"its last block cannot be read", [](auto& fs) { fs.read_limit = BlockSize * 4; }},
  };
  const Ran sound = RunOn(real_, {"info", src_});
  ASSERT_EQ(sound.status, 0) << sound.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FaultyFileSystem fs(real_);
    fs.applies_to = [this](const std::string& path) { return path == src_; };
    c.fault(fs);
    const Ran alone = RunOn(fs, {"info", src_});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("s.60D"), std::string::npos) << alone.err;
    EXPECT_EQ(alone.out, "");
    const Ran json = RunOn(fs, {"info", src_, "--json"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json j = nlohmann::json::parse(json.out, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("reason")) << json.out;
    // In a folder, beside a file that can be read: named, and left out.
    const Ran listed = RunOn(fs, {"info", dir_.path()});
    EXPECT_NE(listed.err.find("s.60D"), std::string::npos) << listed.err;
    EXPECT_EQ(listed.out.find("s.60D"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("c.60D"), std::string::npos) << listed.out;
  }
}

}  // namespace
}  // namespace trimora

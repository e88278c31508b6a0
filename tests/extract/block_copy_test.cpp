// CopyBlockRange: byte-identical runs of blocks, the progress protocol, cancel
// at any block, and the failures that must never end as "done".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "extract/engines.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/extract/extract_fixture.h"

namespace trimora::extract {
namespace {

using capture::BlockSize;
using capture::DirectoryLayout;
using testing::Bytes;
using testing::EntriesExcept;
using testing::ReadAll;
using testing::RecordingView;
using testing::TempDir;
using capture::mdlFileProcessing;

bool IsTemp(const std::string& path) { return platform::LastPathPart(path).rfind("WAV", 0) == 0; }

class BlockCopyTest : public ::testing::Test {
 protected:
  void Load(bool is20D, std::int32_t blocks) {
    const char* name = is20D ? "src.20D" : "src.60D";
    sample_ = testing::MakeSample(dir_, name, testing::SampleOf(is20D, DirectoryLayout::FourByte,
                                                                  is20D ? 0x60 : 0x30, blocks, 8));
    ASSERT_TRUE(capture::CheckSourceFile(src_, sample_.path));
    target_ = dir_.File(is20D ? "out.20D" : "out.60D");
  }
  SaveResult Copy(std::int32_t first, std::int32_t last) {
    flags_.gSaveRunning = true;
    return CopyBlockRange(src_, running_, view_, sample_.path, target_, first, last);
  }
  // As Save File runs it: an existing excerpt under the target's name is
  // replaced when the new one is complete.
  static EngineOptions Replacing() {
    EngineOptions o;
    o.replace = true;
    return o;
  }
  // Nothing but the source (and what a test names) is left in the folder.
  void ExpectOnly(std::vector<std::string> names) {
    names.push_back(platform::LastPathPart(sample_.path));
    EXPECT_TRUE(EntriesExcept(dir_, names).empty()) << EntriesExcept(dir_, names).front();
  }
  void ExpectFailedOnce(const SaveResult& r) { ExpectFailedOnce(r, view_); }
  // Failed with one write message; the folder holds the source and, when
  // there was one, the older file under the target's name, unchanged.
  void ExpectFailedOnce(const SaveResult& r, const RecordingView& view, const Bytes* older = nullptr) {
    EXPECT_EQ(r.outcome, SaveOutcome::Failed);
    EXPECT_EQ(view.messages, std::vector<std::string>{kErrorWritingMessage});
    EXPECT_EQ(r.message, kErrorWritingMessage);
    EXPECT_FALSE(view.Done());
    EXPECT_FALSE(flags_.gSaveRunning);
    EXPECT_FALSE(view.waitPointer);
    if (older) {
      EXPECT_EQ(ReadAll(target_), *older);
      ExpectOnly({platform::LastPathPart(target_)});
    } else {
      ExpectOnly({});
    }
  }

  TempDir dir_;
  platform::PosixFileSystem posix_;
  platform::FaultyFileSystem faulty_{posix_};
  capture::mdlFileProcessing src_{posix_};
  SaveFlags flags_;
  CancelToken running_{flags_.gSaveRunning};  // cleared by the view's Cancel
  RecordingView view_{flags_};
  testing::LoadedSample sample_;
  std::string target_;
};

// The kernel's copy and the read/write path give the same bytes.
class BlockCopyPaths : public BlockCopyTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(BlockCopyPaths, FullRangeIsByteIdenticalToTheSource) {
  const auto [is20D, kernel] = GetParam();
  // The real file system copies in the kernel; the fault injector's files
  // only through reads and writes.
  capture::mdlFileProcessing src(kernel ? static_cast<platform::FileSystem&>(posix_) : faulty_);
  Load(is20D, 4);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  flags_.gSaveRunning = true;
  SaveResult r = CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 4);
  EXPECT_EQ(r.outcome, SaveOutcome::Done);
  EXPECT_EQ(ReadAll(target_), sample_.bytes);
  EXPECT_TRUE(view_.messages.empty());
  ExpectOnly({platform::LastPathPart(target_)});
}

INSTANTIATE_TEST_SUITE_P(KindAndPath, BlockCopyPaths,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "20D" : "60D") +
                                  (std::get<1>(info.param) ? "KernelCopy" : "ReadWrite");
                         });

TEST_F(BlockCopyTest, SubRangeHoldsExactlyThoseBlocksAndFollowsTheProgressProtocol) {
  Load(false, 5);
  SaveResult r = Copy(2, 5);
  EXPECT_EQ(r.outcome, SaveOutcome::Done);
  Bytes want(sample_.bytes.begin() + BlockSize, sample_.bytes.end());
  EXPECT_EQ(ReadAll(target_), want);
  // 1/4 x 95 = 23.75, 2/4 x 95 = 47.5 (rounds up), then 71.25, 95, and 100
  // after the move.
  EXPECT_EQ(view_.percents, (std::vector<std::string>{"24%", "48%", "71%", "95%", "100%"}));
  EXPECT_FLOAT_EQ(view_.progress.front(), 23.75f);
  EXPECT_FLOAT_EQ(view_.progress.back(), 100.0f);
  EXPECT_TRUE(view_.Done());
  EXPECT_FALSE(view_.waitPointer);
  EXPECT_FALSE(flags_.gSaveRunning);
}

TEST_F(BlockCopyTest, OneBlockShows95Then100) {
  Load(false, 3);
  EXPECT_EQ(Copy(3, 3).outcome, SaveOutcome::Done);
  EXPECT_EQ(view_.percents, (std::vector<std::string>{"95%", "100%"}));
  EXPECT_EQ(ReadAll(target_), Bytes(sample_.bytes.begin() + 2 * BlockSize, sample_.bytes.end()));
}

// A redo cancelled part-way leaves the older excerpt as it was, and no
// other file behind.
TEST_F(BlockCopyTest, CancelAtAnyBlockLeavesTheOlderTargetUntouchedAndNoTemporaryFile) {
  Load(false, 4);
  const Bytes older = {1, 2, 3};
  for (std::int32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE("cancel at block " + std::to_string(k));
    testing::WriteAll(target_, older);
    RecordingView view(flags_);
    view.cancelAt = k;
    flags_.gSaveRunning = true;
    SaveResult r = CopyBlockRange(src_, running_, view, sample_.path, target_, 1, 4, Replacing());
    // Cancelling at the last block's yield comes too late: the copy is done.
    EXPECT_EQ(r.outcome, k < 4 ? SaveOutcome::Cancelled : SaveOutcome::Done);
    if (k < 4) {
      EXPECT_EQ(ReadAll(target_), older);
      EXPECT_FALSE(view.Done());
      EXPECT_EQ(view.percents.size(), static_cast<std::size_t>(k));
    } else {
      EXPECT_EQ(ReadAll(target_), sample_.bytes);
    }
    ExpectOnly({platform::LastPathPart(target_)});
    EXPECT_FALSE(flags_.gSaveRunning);
    std::remove(target_.c_str());
  }
}

TEST_F(BlockCopyTest, AClosedWindowIsNotTouchedAgain) {
  Load(false, 4);
  for (std::int32_t k : {1, 4}) {
    RecordingView view(flags_);
    view.cancelAt = k;
    view.closeOnCancel = true;
    flags_.gSaveRunning = true;
    SaveResult r = CopyBlockRange(src_, running_, view, sample_.path, target_, 1, 4);
    EXPECT_EQ(view.callsAfterClose, 0) << "closed at block " << k;
    // Closed during the last block's yield: the file is complete all the same.
    EXPECT_EQ(r.outcome, k == 4 ? SaveOutcome::Done : SaveOutcome::Cancelled);
    EXPECT_EQ(access(target_.c_str(), F_OK) == 0, k == 4);
    std::remove(target_.c_str());
  }
}

TEST_F(BlockCopyTest, FullDiskStopsTheCopyWithOneMessage) {
  Load(false, 4);
  faulty_.applies_to = IsTemp;
  faulty_.write_limit = BlockSize + BlockSize / 2;  // half-way through block 2
  capture::mdlFileProcessing src(faulty_);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  const Bytes older = {9};
  testing::WriteAll(target_, older);
  flags_.gSaveRunning = true;
  SaveResult r = CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 4, Replacing());
  ExpectFailedOnce(r, view_, &older);
  EXPECT_EQ(view_.percents, std::vector<std::string>{"24%"});  // block 1 only
}

TEST_F(BlockCopyTest, EveryFinalStepThatFailsIsAWriteFailure) {
  Load(false, 3);
  for (const testing::FinalStepFault& f : testing::kFinalStepFaults) {
    SCOPED_TRACE(f.name);
    platform::FaultyFileSystem faulty(posix_);
    faulty.*f.flag = true;
    capture::mdlFileProcessing src(faulty);
    ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
    RecordingView view(flags_);
    flags_.gSaveRunning = true;
    ExpectFailedOnce(CopyBlockRange(src, running_, view, sample_.path, target_, 1, 3), view);
  }
}

// The folder's flush fails after the new excerpt replaced an older one: the
// run fails (the name may not survive a crash), but the complete new excerpt
// stays under the name rather than nothing at all.
TEST_F(BlockCopyTest, FailedFolderFlushAfterReplacingKeepsTheCompleteNewExcerpt) {
  Load(false, 2);
  platform::FaultyFileSystem faulty(posix_);
  faulty.fail_folder_sync = true;
  capture::mdlFileProcessing src(faulty);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  testing::WriteAll(target_, {3});
  flags_.gSaveRunning = true;
  SaveResult r = CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 2, Replacing());
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_EQ(view_.messages, std::vector<std::string>{kErrorWritingMessage});
  EXPECT_EQ(ReadAll(target_), sample_.bytes);
  ExpectOnly({platform::LastPathPart(target_)});
}

// A file that appeared under the target's name during the copy is never
// replaced unless replacing was asked for; a folder, a device or a link under
// the name never is.
TEST_F(BlockCopyTest, TheTargetNameIsOnlyTakenWhenItMayBe) {
  Load(false, 2);
  struct Case {
    const char* name;
    platform::PublishStatus fault;
    const char* message;
  };
  for (const Case& c : {Case{"appeared", platform::PublishStatus::TargetExists, "File '%' already exists."},
                        Case{"not regular", platform::PublishStatus::TargetNotRegular, kTargetNotRegularMessage}}) {
    SCOPED_TRACE(c.name);
    platform::FaultyFileSystem faulty(posix_);
    faulty.publish_fault = c.fault;
    capture::mdlFileProcessing src(faulty);
    ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
    RecordingView view(flags_);
    flags_.gSaveRunning = true;
    SaveResult r = CopyBlockRange(src, running_, view, sample_.path, target_, 1, 2);
    std::string want = c.message;
    if (auto at = want.find('%'); at != std::string::npos) want.replace(at, 1, target_);
    EXPECT_EQ(r.outcome, SaveOutcome::Failed);
    EXPECT_EQ(r.message, want);
    EXPECT_EQ(view.messages, std::vector<std::string>{want});
    ExpectOnly({});
  }
}

// The new file is made in the target's folder, so that naming it is a rename
// on one volume, and the folder is flushed once the name is there: "done"
// is never reported for a name a crash could still take away.
TEST_F(BlockCopyTest, NewFileLivesBesideTheTargetAndItsNameIsFlushedBeforeDone) {
  struct Spy : platform::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    std::string folder, prefix, synced;
    bool namedWhenSynced = false;
    std::string target;
    std::unique_ptr<platform::NewFile> CreateNew(const std::string& f, const std::string& p) override {
      folder = f;
      prefix = p;
      return target_fs().CreateNew(f, p);
    }
    bool SyncFolder(const std::string& f) override {
      synced = f;
      namedWhenSynced = access(target.c_str(), F_OK) == 0;
      return target_fs().SyncFolder(f);
    }
    platform::FileSystem& target_fs() { return FileSystemWrapper::target(); }
  } spy(posix_);
  Load(false, 2);
  TempDir other;
  target_ = other.File("x.60D");
  spy.target = target_;
  capture::mdlFileProcessing src(spy);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  flags_.gSaveRunning = true;
  EXPECT_EQ(CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 2).outcome, SaveOutcome::Done);
  EXPECT_EQ(spy.folder, other.path() + "/");
  EXPECT_EQ(spy.prefix, "WAV");
  EXPECT_EQ(spy.synced, other.path() + "/");
  EXPECT_TRUE(spy.namedWhenSynced);
  EXPECT_EQ(other.Entries(), std::vector<std::string>{"x.60D"});
}

// Blocks the source cannot deliver in full are left out, never zero-filled:
// a zero-filled last block would make the whole excerpt read as another
// layout. The run is incomplete, not done.
TEST_P(BlockCopyPaths, TruncatedSourceLeavesOutEachMissingBlockWithOneReadError) {
  const auto [is20D, kernel] = GetParam();
  Load(is20D, 4);
  capture::mdlFileProcessing src(kernel ? static_cast<platform::FileSystem&>(posix_) : faulty_);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  // Cut after the scan, in the middle of block 3: blocks 3 and 4 read short.
  const std::int64_t cut = 2 * std::int64_t{BlockSize} + 1000;
  ASSERT_EQ(truncate(sample_.path.c_str(), cut), 0);
  flags_.gSaveRunning = true;
  SaveResult r = CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 4);
  EXPECT_EQ(r.outcome, SaveOutcome::Incomplete);
  EXPECT_EQ(r.readErrors, 2);
  EXPECT_EQ(r.blocksWritten, 2);
  EXPECT_EQ(view_.messages, (std::vector<std::string>{kErrorReadingMessage, kErrorReadingMessage}));
  EXPECT_EQ(ReadAll(target_), Bytes(sample_.bytes.begin(), sample_.bytes.begin() + 2 * std::int64_t{BlockSize}));
  mdlFileProcessing check(posix_);
  EXPECT_TRUE(capture::CheckSourceFile(check, target_));
  EXPECT_EQ(check.gBlockType, src.gBlockType);
}

// Written in place (the CD wizard's way): straight into the target, which a
// cancel or a failure removes again; only a regular file is ever opened, and
// an existing one only when replacing was asked for.
TEST_F(BlockCopyTest, InPlaceWritesTheTargetItselfAndRemovesItOnFailure) {
  Load(false, 3);
  EngineOptions inPlace;
  inPlace.output = OutputMode::InPlace;
  inPlace.replace = true;
  inPlace.progressFrom = 16;
  inPlace.progressTo = 100;
  testing::WriteAll(target_, Bytes(5 * BlockSize, 7));  // longer than the excerpt
  const CancelToken nobody;  // a run nobody can stop: no flag is looked at
  SaveResult r = CopyBlockRange(src_, nobody, view_, sample_.path, target_, 1, 3, inPlace);
  EXPECT_EQ(r.outcome, SaveOutcome::Done);
  EXPECT_EQ(ReadAll(target_), sample_.bytes);
  // 16 + 1/3 x 84 = 44, then 72 and 100, and the closing 100.
  EXPECT_EQ(view_.percents, (std::vector<std::string>{"44%", "72%", "100%", "100%"}));
  ExpectOnly({platform::LastPathPart(target_)});

  faulty_.applies_to = [this](const std::string& p) { return p == target_; };
  faulty_.write_limit = BlockSize;
  capture::mdlFileProcessing src(faulty_);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  RecordingView view(flags_);
  EXPECT_EQ(CopyBlockRange(src, nobody, view, sample_.path, target_, 1, 3, inPlace).outcome, SaveOutcome::Failed);
  ExpectOnly({});

  inPlace.replace = false;
  testing::WriteAll(target_, {4});
  RecordingView refused(flags_);
  r = CopyBlockRange(src_, nobody, refused, sample_.path, target_, 1, 3, inPlace);
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_EQ(r.message, "File '" + target_ + "' already exists.");
  EXPECT_EQ(ReadAll(target_), (Bytes{4}));
  ASSERT_EQ(std::remove(target_.c_str()), 0);
  ASSERT_EQ(mkfifo(target_.c_str(), 0600), 0);
  inPlace.replace = true;
  r = CopyBlockRange(src_, nobody, refused, sample_.path, target_, 1, 3, inPlace);
  EXPECT_EQ(r.message, kTargetNotRegularMessage);
  EXPECT_EQ(platform::PosixFileSystem().KindOf(target_), platform::NameKind::Other);
}

// Not one block could be read: there is nothing to name.
TEST_F(BlockCopyTest, NoReadableBlockGivesNoExcerpt) {
  Load(false, 3);
  ASSERT_EQ(truncate(sample_.path.c_str(), 1000), 0);
  SaveResult r = Copy(1, 3);
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_EQ(r.readErrors, 3);
  EXPECT_EQ(view_.messages.size(), 3u);
  ExpectOnly({});
}

// An unreadable stretch inside block 2 of the source (a bad sector): reads
// stop before it, as a real read does, and fail when they start in it.
class BadStretchFileSystem : public platform::FileSystemWrapper {
 public:
  BadStretchFileSystem(platform::FileSystem& fs, std::int64_t begin, std::int64_t end)
      : FileSystemWrapper(fs), begin_(begin), end_(end) {}
  std::unique_ptr<platform::File> OpenRead(const std::string& path) override {
    auto inner = target().OpenRead(path);
    if (!inner) return inner;
    return std::make_unique<BadStretchFile>(std::move(inner), begin_, end_);
  }

 private:
  class BadStretchFile : public platform::File {
   public:
    BadStretchFile(std::unique_ptr<platform::File> inner, std::int64_t begin, std::int64_t end)
        : inner_(std::move(inner)), begin_(begin), end_(end) {}
    std::size_t Read(std::span<std::uint8_t> buf) override {
      if (at_ >= begin_ && at_ < end_) return 0;
      std::size_t n = buf.size();
      if (at_ < begin_)
        n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), begin_ - at_));
      std::size_t got = inner_->Read(buf.first(n));
      at_ += static_cast<std::int64_t>(got);
      return got;
    }
    std::size_t Write(std::span<const std::uint8_t>) override { return 0; }
    bool Seek(std::int64_t position) override {
      if (!inner_->Seek(position)) return false;
      at_ = position;
      return true;
    }
    std::int64_t Size() override { return inner_->Size(); }
    bool Sync() override { return true; }
    bool Truncate(std::int64_t) override { return false; }
    bool Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<platform::File> inner_;
    std::int64_t begin_, end_, at_ = 0;
  };
  std::int64_t begin_, end_;
};

TEST_F(BlockCopyTest, UnreadableStretchCostsOnlyItsOwnBlock) {
  Load(false, 4);
  const std::int64_t bad = BlockSize + 4096;
  BadStretchFileSystem fs(posix_, bad, bad + 512);
  capture::mdlFileProcessing src(fs);
  ASSERT_TRUE(capture::CheckSourceFile(src, sample_.path));
  flags_.gSaveRunning = true;
  SaveResult r = CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 4);
  EXPECT_EQ(r.outcome, SaveOutcome::Incomplete);
  EXPECT_EQ(r.readErrors, 1);
  EXPECT_EQ(view_.messages, std::vector<std::string>{kErrorReadingMessage});
  // Block 2 left out; blocks 1, 3 and 4 whole.
  Bytes want(sample_.bytes.begin(), sample_.bytes.begin() + BlockSize);
  want.insert(want.end(), sample_.bytes.begin() + 2 * std::int64_t{BlockSize}, sample_.bytes.end());
  EXPECT_EQ(ReadAll(target_), want);
}

// A source that vanished after it was loaded: one message, no excerpt of
// zeros reported as done, nothing left behind.
TEST_F(BlockCopyTest, SourceThatCannotBeOpenedFailsWithOneMessageAndNoFile) {
  Load(false, 2);
  faulty_.fail_open_read = true;
  capture::mdlFileProcessing src(faulty_);
  src.gIs20D = false;
  flags_.gSaveRunning = true;
  SaveResult r = CopyBlockRange(src, running_, view_, sample_.path, target_, 1, 2);
  EXPECT_EQ(r.outcome, SaveOutcome::Failed);
  EXPECT_FALSE(flags_.gSaveRunning);
  EXPECT_EQ(view_.messages, std::vector<std::string>{kErrorReadingMessage});
  EXPECT_EQ(testing::EntriesExcept(dir_, {platform::LastPathPart(sample_.path)}), std::vector<std::string>{});
}

}  // namespace
}  // namespace trimora::extract

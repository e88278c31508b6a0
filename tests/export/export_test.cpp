// Export on a medium of the test's own: the steps come in their order (the
// medium's preparation, the excerpt, its record, what the medium writes
// beside it), and a medium that cannot stand an excerpt without its record
// has it taken off again.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "evidence/record.h"
#include "evidence/sums.h"
#include "export/export.h"
#include "export/medium.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/extract/extract_fixture.h"

namespace trimora::exports {
namespace {

using testing::TempDir;

// Says what it was asked, in order, and what it found on disk then.
class ListeningMedium : public Medium {
 public:
  bool prepares = true;
  std::string beside;  // the words of WriteBeside's failure ("": none)
  bool keeps = true;
  std::vector<std::string> calls;

  extract::OutputMode Output() const override { return extract::OutputMode::NewFile; }
  platform::Error Prepare(const std::string& target) override {
    calls.push_back(std::string("prepare, excerpt ") + Present(target));
    return prepares ? platform::Error{} : platform::Error{"remove", target + ".sha256", EACCES};
  }
  platform::Error WriteBeside(const std::string& target, const std::string& sha256) override {
    calls.push_back(std::string("beside, excerpt ") + Present(target) + ", record " +
                    Present(evidence::RecordPathOf(target)) + ", hash " + (sha256.size() == 64 ? "given" : "none"));
    return beside.empty() ? platform::Error{} : platform::Error{"write", target + ".index", EIO};
  }
  std::string BesideProblem(const platform::Error&) const override { return beside; }
  bool NamesAtTheEnd() const override { return false; }
  bool KeepsExcerptWithoutRecord() const override { return keeps; }
  platform::Error Withdraw(const std::string& target) override {
    calls.push_back("withdraw");
    std::filesystem::remove(target);
    std::filesystem::remove(evidence::RecordPathOf(target));
    std::filesystem::remove(evidence::Sha256PathOf(target));
    return {};
  }

 private:
  static const char* Present(const std::string& path) { return std::filesystem::exists(path) ? "there" : "missing"; }
};

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = testing::MakeSample(dir_, "src.60D",
                                  testing::SampleOf(false, capture::DirectoryLayout::FourByte, 0x30, 3, 8));
    ASSERT_TRUE(capture::CheckSourceFile(src_, sample_.path));
    plan_.excerpt.keptCameras = 0xFFu;
    plan_.job = {sample_.path, dir_.File("out.60D"), 1, 3, {}, extract::ReadMode::PerImage};
    plan_.record = true;
  }
  ExportResult Run() { return Export(src_, plan_, medium_, view_); }

  TempDir dir_;
  platform::PosixFileSystem fs_;
  capture::mdlFileProcessing src_{fs_};
  extract::SaveFlags flags_;
  testing::RecordingView view_{flags_};
  testing::LoadedSample sample_;
  ExportPlan plan_;
  ListeningMedium medium_;
};

TEST_F(ExportTest, TheStepsComeInTheirOrder) {
  const ExportResult r = Run();
  EXPECT_TRUE(r.Stands());
  EXPECT_EQ(r.record, RecordState::Written);
  EXPECT_EQ(RecordProblem(r, medium_), "");
  EXPECT_EQ(medium_.calls, (std::vector<std::string>{"prepare, excerpt missing",
                                                     "beside, excerpt there, record there, hash given"}));
  EXPECT_EQ(testing::ReadAll(plan_.job.target), sample_.bytes);
}

TEST_F(ExportTest, WithoutARecordNothingIsWrittenBeside) {
  plan_.record = false;
  const ExportResult r = Run();
  EXPECT_TRUE(r.Stands());
  EXPECT_EQ(r.record, RecordState::NotAsked);
  EXPECT_EQ(medium_.calls, std::vector<std::string>{"prepare, excerpt missing"});
  EXPECT_FALSE(std::filesystem::exists(evidence::RecordPathOf(plan_.job.target)));
}

TEST_F(ExportTest, AMediumThatCannotPrepareGetsNothingWritten) {
  medium_.prepares = false;
  const ExportResult r = Run();
  EXPECT_EQ(r.run.outcome, extract::SaveOutcome::Failed);
  EXPECT_FALSE(r.Stands());
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"src.60D"});
  // The system's answer about what stayed is the run's reason.
  EXPECT_EQ(r.run.error.Reason(), "remove '" + plan_.job.target + ".sha256': Permission denied");
  EXPECT_EQ(r.run.message, "Error writing file ...");
  EXPECT_TRUE(view_.messages.empty());  // said by the caller, in its words
}

TEST_F(ExportTest, WhatFailsBesideTheExcerptIsTakenOffOnlyWhereTheMediumSaysSo) {
  for (const bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "keeps" : "withdraws");
    std::filesystem::remove(plan_.job.target);
    std::filesystem::remove(evidence::RecordPathOf(plan_.job.target));
    std::filesystem::remove(evidence::Sha256PathOf(plan_.job.target));
    medium_.calls.clear();
    medium_.beside = "the index could not be written";
    medium_.keeps = keeps;
    const ExportResult r = Run();
    EXPECT_EQ(RecordProblem(r, medium_), "the index could not be written");
    EXPECT_EQ(r.error.Reason(), "write '" + plan_.job.target + ".index': Input/output error");
    EXPECT_EQ(r.withdrawn, !keeps);
    EXPECT_EQ(r.Stands(), keeps);
    EXPECT_EQ(std::filesystem::exists(plan_.job.target), keeps);
    EXPECT_EQ(medium_.calls.back(), keeps ? "beside, excerpt there, record there, hash given" : "withdraw");
  }
}

// A disc folder whose sums cannot be written takes the excerpt off again; an
// excerpt that cannot be removed is not said to be withdrawn: it stands, the
// file that stayed is the result's withdrawal, and its record still goes.
TEST_F(ExportTest, ADiscExcerptThatCannotBeTakenOffIsNotSaidToBeWithdrawn) {
  const std::string sums = dir_.File("SHA256SUMS");
  for (const bool removes : {true, false}) {
    SCOPED_TRACE(removes ? "removes" : "cannot remove");
    std::filesystem::remove(plan_.job.target);
    platform::FaultyFileSystem faulty(fs_);
    faulty.applies_to = [&](const std::string& path) {
      return path == sums || path == platform::FolderOf(sums) + evidence::WorkingPrefixOf(sums) ||
             path == plan_.job.target;
    };
    faulty.fail_create = true;
    faulty.fail_remove = !removes;
    DiscFolderMedium disc(faulty, dir_.path());
    const ExportResult r = Export(src_, plan_, disc, view_);
    EXPECT_EQ(r.record, RecordState::Written);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.withdrawn, removes);
    EXPECT_EQ(r.Stands(), !removes);
    EXPECT_EQ(std::filesystem::exists(plan_.job.target), !removes);
    EXPECT_FALSE(std::filesystem::exists(evidence::RecordPathOf(plan_.job.target)));
    if (removes) {
      EXPECT_FALSE(r.withdrawal);
    } else {
      EXPECT_EQ(r.withdrawal.Kind(), platform::ErrorKind::NotPermitted);
      EXPECT_EQ(r.withdrawal.path, plan_.job.target);
    }
  }
}

}  // namespace
}  // namespace trimora::exports

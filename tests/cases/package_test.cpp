// A case exported as one package: every excerpt a faithful cut of its
// source with a record that carries the custody details, the manifest, the
// seal and SHA256SUMS over every file; a failure or cancel leaves no
// package and no working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cases/package.h"
#include "evidence/record.h"
#include "evidence/seal.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/cases/case_fixture.h"

namespace trimora::cases {
namespace {

using testing::Item;
using testing::TempDir;

class Quiet : public CaseProgress {
 public:
  explicit Quiet(bool* running = nullptr, std::size_t cancelAt = 0) : running_(running), cancelAt_(cancelAt) {}
  void Progress(std::int64_t done, std::int64_t total, std::size_t excerpt, std::size_t) override {
    EXPECT_LE(done, total);
    EXPECT_GE(done, last_);
    last_ = done;
    excerpt_ = excerpt;
  }
  void Yield() override {
    if (running_ && excerpt_ == cancelAt_) *running_ = false;
  }

 private:
  bool* running_;
  std::size_t cancelAt_;
  std::size_t excerpt_ = 0;
  std::int64_t last_ = 0;
};

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("rec"));
    a_ = testing::WriteCapture(dir_.File("rec/a.60D"), testing::kCaseDay, 4, 1);
    b_ = testing::WriteCapture(dir_.File("rec/b.60D"), static_cast<std::int32_t>(a_.End().seconds + 1), 4, 2);
    c_ = testing::WriteCapture(dir_.File("rec/c.60D"), static_cast<std::int32_t>(b_.End().seconds + 900), 3, 3);
    case_.custody = {"R-17", "Op", "Det. X", "notes"};
    case_.items = {Item({dir_.File("rec")}, a_.BlockStart(3), b_.BlockEnd(2)),
                   Item({dir_.File("rec")}, {}, {}, 0b1010u), Item({c_.path})};
    plan_ = PlanCase(fs_, case_);
    ASSERT_TRUE(plan_.Problems().empty());
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempDir dir_;
  platform::PosixFileSystem fs_;
  testing::WrittenCapture a_, b_, c_;
  Case case_;
  CasePlan plan_;
};

TEST_F(PackageTest, OnePackageWithRecordsManifestSealAndSums) {
  std::string priv, pub;
  ASSERT_TRUE(evidence::MakeKeyPair(&priv, &pub));
  std::ofstream(dir_.File("k.key")) << priv;
  std::ofstream(dir_.File("k.pub")) << pub;
  bool running = true;
  Quiet view(&running);
  const std::string package = dir_.File("out/R-17");
  std::filesystem::create_directory(dir_.File("out"));
  const PackageResult r =
      ExportPackage(fs_, case_, plan_, package, dir_.File("k.key"), view, extract::CancelToken(running));
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(testing::EntriesOf(dir_.File("out")), std::vector<std::string>{"R-17"});

  // Every file is in SHA256SUMS and holds what it says.
  const int sums = std::system(("cd '" + package + "' && sha256sum --quiet -c SHA256SUMS").c_str());
  EXPECT_EQ(sums, 0);
  const std::string list = Read(package + "/SHA256SUMS");
  for (const auto& e : std::filesystem::directory_iterator(package)) {
    if (e.path().filename() != "SHA256SUMS") {
      EXPECT_NE(list.find("  " + e.path().filename().string() + "\n"), std::string::npos) << e.path();
    }
  }

  const auto manifest = nlohmann::json::parse(Read(package + "/" + kManifestName));
  EXPECT_EQ(manifest["format"], kManifestFormat);
  EXPECT_EQ(manifest["custody"]["reference"], "R-17");
  EXPECT_EQ(manifest["custody"]["requested_by"], "Det. X");
  EXPECT_EQ(manifest["sealed"], true);
  ASSERT_EQ(manifest["items"].size(), 3u);
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), package + "/" + kManifestName), "");
  std::size_t excerpts = 0;
  for (std::size_t i = 0; i < plan_.items.size(); ++i)
    for (std::size_t k = 0; k < plan_.items[i].excerpts.size(); ++k, ++excerpts) {
      const PlannedExcerpt& e = plan_.items[i].excerpts[k];
      const auto& x = manifest["items"][i]["excerpts"][k];
      EXPECT_EQ(x["name"], e.name);
      const std::string path = package + "/" + e.name;
      std::string message;
      const auto record = evidence::ParseRecord(Read(evidence::RecordPathOf(path)), &message);
      ASSERT_TRUE(record) << message;
      ASSERT_TRUE(record->caseFacts);
      EXPECT_EQ(*record->caseFacts, (evidence::CaseFacts{"R-17", "Op", "Det. X", "notes", std::int32_t(i + 1)}));
      EXPECT_EQ(x["sha256"], record->excerptSha256);
      EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), evidence::RecordPathOf(path)), "");
      // A block copy is the source's blocks, byte for byte.
      if (!e.plan.cameraFilter) {
        const std::string source = Read(plan_.sources.files[e.file].path);
        EXPECT_EQ(Read(path), source.substr(static_cast<std::size_t>(e.first - 1) * capture::BlockSize,
                                            static_cast<std::size_t>(e.last - e.first + 1) * capture::BlockSize))
            << e.name;
      }
    }
  EXPECT_EQ(excerpts, 6u);  // a and b; a, b and c with cameras 2 and 4; c whole

  // A package is never written over.
  EXPECT_FALSE(ExportPackage(fs_, case_, plan_, package, "", view).done);
}

TEST_F(PackageTest, AFailureOrCancelLeavesNoPackage) {
  std::filesystem::create_directory(dir_.File("out"));
  const std::string package = dir_.File("out/P");
  {
    bool running = true;
    Quiet view(&running, 6);  // the last excerpt
    const PackageResult r = ExportPackage(fs_, case_, plan_, package, "", view, extract::CancelToken(running));
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(testing::EntriesOf(dir_.File("out")).empty());
  }
  for (const std::int64_t limit : {std::int64_t{1000}, std::int64_t{1} * capture::BlockSize}) {
    platform::FaultyFileSystem full(fs_);
    full.applies_to = [&](const std::string& path) { return path.find("/out/") != std::string::npos; };
    full.write_limit = limit;
    Quiet view;
    const PackageResult r = ExportPackage(full, case_, plan_, package, "", view);
    EXPECT_FALSE(r.done);
    EXPECT_NE(r.message.find("item 1, '" + plan_.items[0].excerpts[0].name + "'"), std::string::npos) << r.message;
    EXPECT_TRUE(testing::EntriesOf(dir_.File("out")).empty()) << limit;
  }
}

// A folder made under the package's name in the moment the package takes
// it, even an empty one (which a plain rename of a folder replaces), is
// never replaced: the export fails naming it, and the folder stays as it
// was made.
TEST_F(PackageTest, AFolderThatTakesTheNameInTheLastMomentIsNeverReplaced) {
  class Racing : public platform::FaultyFileSystem {
   public:
    using FaultyFileSystem::FaultyFileSystem;
    bool MoveNoReplace(const std::string& from, const std::string& to) override {
      std::filesystem::create_directory(to);
      return FaultyFileSystem::MoveNoReplace(from, to);
    }
  } racing(fs_);
  std::filesystem::create_directory(dir_.File("out"));
  const std::string package = dir_.File("out/P");
  Quiet view;
  const PackageResult r = ExportPackage(racing, case_, plan_, package, "", view);
  EXPECT_FALSE(r.done);
  EXPECT_NE(r.message.find("appeared while the package was written"), std::string::npos) << r.message;
  EXPECT_EQ(testing::EntriesOf(dir_.File("out")), std::vector<std::string>{"P"});
  EXPECT_TRUE(testing::EntriesOf(package).empty());
}

}  // namespace
}  // namespace trimora::cases

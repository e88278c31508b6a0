// The hand-over report of a case package: made from the package's manifest,
// it shows the custody details, each item's range, cameras, sources,
// coverage, gaps and excerpts with their sizes and hashes, the seal's key
// fingerprint and the receiver's commands; the PDF is Qt's, and its pages
// render.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cases/package.h"
#include "cases/report_pdf.h"
#include "evidence/seal.h"
#include "platform/posix/posix_files.h"
#include "tests/cases/case_fixture.h"

namespace trimora::cases {
namespace {

using testing::Item;
using testing::TempDir;

class Silent : public CaseProgress {
 public:
  void Progress(std::int64_t, std::int64_t, std::size_t, std::size_t) override {}
  void Yield() override {}
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReportTest, ShowsTheManifestAndRendersAsPdf) {
  TempDir dir;
  platform::PosixFileSystem fs;
  std::filesystem::create_directory(dir.File("rec"));
  const auto a = testing::WriteCapture(dir.File("rec/a.60D"), testing::kCaseDay, 4, 1);
  const auto b = testing::WriteCapture(dir.File("rec/b.60D"), static_cast<std::int32_t>(a.End().seconds + 900), 4, 2);
  Case c;
  c.custody = {"R-<17>", "J. Doe", "Det. X", "for court & file"};
  c.items = {Item({dir.File("rec")}, a.BlockStart(2), b.BlockEnd(2)), Item({b.path}, {}, {}, 0b10100u)};
  const CasePlan plan = PlanCase(fs, c);
  ASSERT_TRUE(plan.Problems().empty());
  std::string priv, pub;
  ASSERT_TRUE(evidence::MakeKeyPair(&priv, &pub));
  std::ofstream(dir.File("k.key")) << priv;
  Silent view;
  const std::string package = dir.File("R-17");
  const PackageResult r = ExportPackage(fs, c, plan, package, dir.File("k.key"), view, {}, WriteReportPdf);
  ASSERT_TRUE(r.done) << r.message;

  const auto manifest = nlohmann::json::parse(Read(package + "/" + kManifestName));
  EXPECT_EQ(manifest["report"], nlohmann::json::array({kReportHtmlName, kReportPdfName}));
  const std::string fingerprint = manifest["seal_key_sha256"];
  EXPECT_EQ(fingerprint, evidence::KeyFingerprint(fs, dir.File("k.key")));
  EXPECT_EQ(fingerprint.size(), 64u);
  const std::string html = Read(package + "/" + kReportHtmlName);
  for (const std::string& shown :
       {std::string("R-&lt;17&gt;"), std::string("for court &amp; file"), std::string("Det. X"), fingerprint,
        std::string("trimora-cli verify R-17 --key"), std::string("sha256sum -c SHA256SUMS"),
        std::string("Gap: no capture file holds ") + RecorderTimeText(testing::Plus(a.End(), 1)),
        std::string(manifest["exported"]["local_time"]), std::string("camera 3"), std::string("camera 5")})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  EXPECT_EQ(html.find("R-<17>"), std::string::npos) << "text is escaped";
  for (const auto& item : manifest["items"]) {
    EXPECT_NE(html.find(std::string(item["from"]) + " to " + std::string(item["to"])), std::string::npos);
    for (const auto& x : item["excerpts"]) {
      EXPECT_NE(html.find(std::string(x["name"])), std::string::npos);
      EXPECT_NE(html.find(std::string(x["sha256"])), std::string::npos);
      EXPECT_NE(html.find("<td>" + x["size"].dump() + "</td>"), std::string::npos);
    }
  }

  const std::string pdf = Read(package + "/" + kReportPdfName);
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) renders the pages";
  ASSERT_EQ(std::system(("/usr/bin/pdftoppm -r 40 -png '" + package + "/" + kReportPdfName + "' '" +
                         dir.File("page") + "'")
                            .c_str()),
            0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("page-1.png")));
}

}  // namespace
}  // namespace trimora::cases

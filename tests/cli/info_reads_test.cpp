// info over a folder of capture files, in the test's own process, counting
// the read calls the kernel saw: a listing reads each file's first and last
// directory, and --at a few more in the file that holds the instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "capture/codecs.h"
#include "cli/info_parts.h"
#include "cli/typed_time.h"
#include "platform/posix/posix_files.h"
#include "tests/common/read_calls.h"
#include "tests/common/temp_dir.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

// Runs the listing with its output kept; returns the read calls it made.
long ReadsOfListing(const std::vector<std::string>& paths, std::optional<capture::DateTime> at, std::string* out,
                    int* status) {
  std::ostringstream text;
  std::streambuf* was = std::cout.rdbuf(text.rdbuf());
  const long before = testing::ReadCalls();
  platform::PosixFileSystem fs;
  *status = cli::ListCaptureFiles(fs, paths, at ? cli::InstantText(*at) : "", std::nullopt, false);
  const long after = testing::ReadCalls();
  std::cout.rdbuf(was);
  *out = text.str();
  return before < 0 ? -1 : after - before - testing::ReadCountCost();
}

TEST(InfoReads, AFolderCostsTwoDirectoriesPerFileAndAnInstantABisection) {
  testing::TempDir dir;
  constexpr int kFiles = 24;
  constexpr int kBlocks = 256;
  std::vector<tools::SampleSummary> files;
  for (int i = 0; i < kFiles; ++i) {
    tools::SampleOptions o;
    o.blocks = kBlocks;
    o.sparse = true;
    o.imagesPerBlock = 4;
    o.seed = static_cast<std::uint32_t>(i + 1);
    o.startSeconds = 2000000000 + i * 1000000;  // files far apart in time
    char name[32];
    std::snprintf(name, sizeof name, "c%02d.60D", i);
    files.push_back(tools::WriteSample(dir.File(name), o));
  }
  std::string out;
  int status = 0;
  long reads = ReadsOfListing({dir.path()}, std::nullopt, &out, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kFiles) << out;
  if (reads < 0) GTEST_SKIP() << testing::kNoReadCount;
  // Each file's first and last directory; the folder's listing itself is
  // no read call.
  EXPECT_EQ(reads, 2 * kFiles);

  // An instant in file 7, block 200: its two, and a bisection over 256
  // blocks (8 reads) in that file only.
  const std::int32_t seconds = files[7].blockStart[200];
  reads = ReadsOfListing({dir.path()}, capture::SecondsToDateTime(seconds), &out, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("c07.60D  block 200 ("), std::string::npos) << out;
  EXPECT_LE(reads, 2 * kFiles + 9);
}

}  // namespace
}  // namespace trimora

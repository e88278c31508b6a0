#include <gtest/gtest.h>

#include <sys/resource.h>

#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "tests/common/temp_dir.h"

namespace trimora::platform {
namespace {

using testing::TempDir;

// The contract every file system keeps, run against the real one and against
// the fault injector with no fault set.
class FileSystemContract : public ::testing::TestWithParam<bool> {
 protected:
  FileSystem& fs() { return GetParam() ? static_cast<FileSystem&>(faulty_) : posix_; }
  PosixFileSystem posix_;
  FaultyFileSystem faulty_{posix_};
  TempDir dir_;
};

TEST_P(FileSystemContract, WriteReadSeekSizeRoundTrip) {
  auto f = fs().CreateReplace(dir_.File("a.60D"));
  ASSERT_TRUE(f);
  Bytes data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(f->Write(data), data.size());
  EXPECT_TRUE(f->Sync());
  EXPECT_TRUE(f->Close());

  auto r = fs().OpenRead(dir_.File("a.60D"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Size(), 5000);
  ASSERT_TRUE(r->Seek(4990));
  Bytes tail(20);
  EXPECT_EQ(r->Read(tail), 10u);  // short at the end of the file
  EXPECT_EQ(tail[0], data[4990]);
  EXPECT_TRUE(r->Seek(1LL << 33));  // beyond the end is accepted
  EXPECT_EQ(r->Read(tail), 0u);
}

TEST_P(FileSystemContract, OpenReadRefusesWhatIsNotARegularFile) {
  EXPECT_FALSE(fs().OpenRead(dir_.File("missing")));
  EXPECT_FALSE(fs().OpenRead(dir_.path()));
  EXPECT_TRUE(fs().IsDirectory(dir_.path()));
}

TEST_P(FileSystemContract, ExclusiveCreateNeverClobbers) {
  testing::WriteAll(dir_.File("t"), {1, 2, 3});
  EXPECT_FALSE(fs().CreateExclusive(dir_.File("t")));
  EXPECT_EQ(testing::ReadAll(dir_.File("t")).size(), 3u);
  EXPECT_TRUE(fs().CreateExclusive(dir_.File("u")));
}

TEST_P(FileSystemContract, TemporaryFilesAreUniqueAndMovable) {
  std::string a, b;
  auto fa = fs().CreateTemporary(dir_.path(), "WAV", &a);
  auto fb = fs().CreateTemporary(dir_.path(), "WAV", &b);
  ASSERT_TRUE(fa && fb);
  EXPECT_NE(a, b);
  EXPECT_EQ(LastPathPart(a).rfind("WAV", 0), 0u);
  EXPECT_EQ(FolderOf(a), dir_.path() + "/");
  fa->Close();
  EXPECT_TRUE(fs().Move(a, dir_.File("final.60D")));
  EXPECT_FALSE(fs().Exists(a));
  EXPECT_TRUE(fs().Exists(dir_.File("final.60D")));
  EXPECT_TRUE(fs().Remove(b));
  EXPECT_FALSE(fs().Remove(b));
}

TEST_P(FileSystemContract, FreeBytesOfANewFileIsItsFolder) {
  EXPECT_GT(fs().FreeBytes(dir_.File("not-yet.60D")), 0u);
  EXPECT_EQ(fs().FreeBytes("/no/such/folder/x.60D"), 0u);
}

INSTANTIATE_TEST_SUITE_P(RealAndFaulty, FileSystemContract, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Faulty" : "Posix"; });

TEST(FaultyFileSystem, CutsReadsAndWritesAtTheLimits) {
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  TempDir dir;
  faulty.write_limit = 1000;
  auto w = faulty.CreateReplace(dir.File("x"));
  Bytes block(600, 0xAB);
  EXPECT_EQ(w->Write(block), 600u);
  EXPECT_EQ(w->Write(block), 400u);  // the disk is full at 1000
  EXPECT_EQ(w->Write(block), 0u);
  w->Close();

  faulty.read_limit = 700;
  auto r = faulty.OpenRead(dir.File("x"));
  Bytes got(1000);
  EXPECT_EQ(r->Read(got), 700u);
  faulty.fail_move = true;
  EXPECT_FALSE(faulty.Move(dir.File("x"), dir.File("y")));
}

TEST(PosixFileSystem, WritePastFileSizeLimitIsAnErrorNotASignal) {
  IgnoreFileSizeSignal();
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TempDir dir;
  PosixFileSystem fs;
  auto f = fs.CreateReplace(dir.File("big"));
  Bytes data(10000, 1);
  std::size_t wrote = f->Write(data);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(wrote, 4096u);
}

TEST(PosixFileSystem, KernelCopyCopiesFromCurrentPositions) {
  TempDir dir;
  PosixFileSystem fs;
  Bytes data(10000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  testing::WriteAll(dir.File("src"), data);
  auto in = fs.OpenRead(dir.File("src"));
  auto out = fs.CreateReplace(dir.File("dst"));
  in->Seek(1000);
  std::size_t n = fs.CopyRange(*in, *out, 20000);
  out->Close();
  if (n == 0) GTEST_SKIP() << "no kernel copy on this file system";
  EXPECT_EQ(n, 9000u);
  EXPECT_EQ(testing::ReadAll(dir.File("dst")), Bytes(data.begin() + 1000, data.end()));
}

}  // namespace
}  // namespace trimora::platform

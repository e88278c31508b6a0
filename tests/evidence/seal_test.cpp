// The seal: keygen's key files, signatures that SignRecordFile writes and
// CheckRecordSignature (and OpenSSL's own command) accept, and the ways a
// seal fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "evidence/seal.h"
#include "platform/posix/posix_files.h"
#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using testing::CliResult;
using testing::ReadAll;
using testing::RunCli;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteAll;

std::string Text(const std::string& path) {
  const auto b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

// The words SignRecordFile's failure is told in; "" when it sealed.
std::string SignWords(platform::FileSystem& fs, const std::string& key, const std::string& record) {
  return evidence::SealProblem(evidence::SignRecordFile(fs, key, record));
}

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCli({"keygen", dir_.File("k")}).status, 0);
    const std::string record = "{\n  \"format\": \"trimora-export-record/1\"\n}\n";
    WriteAll(Record(), std::vector<std::uint8_t>(record.begin(), record.end()));
  }
  std::string Record() const { return dir_.File("x.60D.record.json"); }
  platform::PosixFileSystem fs_;
  TempDir dir_;
};

TEST_F(SealTest, KeygenWritesAPrivateKeyOnlyItsOwnerCanReadAndNeverReplacesOne) {
  struct stat st {};
  ASSERT_EQ(::stat(dir_.File("k.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Text(dir_.File("k.key")).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(Text(dir_.File("k.pub")).rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  const std::string before = Text(dir_.File("k.key"));
  CliResult r = RunCli({"keygen", dir_.File("k")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trimora-cli keygen: " + dir_.File("k.key") + " exists already\n");
  EXPECT_EQ(Text(dir_.File("k.key")), before);
  EXPECT_EQ(RunCli({"keygen"}).status, 2);
}

TEST_F(SealTest, ASignatureHoldsForItsRecordAndKeyAndOpenSslAgrees) {
  ASSERT_EQ(SignWords(fs_, dir_.File("k.key"), Record()), "");
  const std::string sig = Text(Record() + ".sig");
  EXPECT_EQ(sig.size(), 89u);  // 64 bytes in base64 and "\n"
  EXPECT_EQ(sig.back(), '\n');
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), Record()), "");
  // The receiver's own tools: the signature decoded, checked by openssl.
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "base64", "-d", "-in", Record() + ".sig", "-out", dir_.File("sig.bin")}).status, 0);
  CliResult r = RunProgram({"/usr/bin/openssl", "pkeyutl", "-verify", "-pubin", "-inkey", dir_.File("k.pub"), "-rawin",
                            "-in", Record(), "-sigfile", dir_.File("sig.bin")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // A second seal never replaces the first.
  EXPECT_EQ(SignWords(fs_, dir_.File("k.key"), Record()), Record() + ".sig exists already");
  EXPECT_EQ(Text(Record() + ".sig"), sig);
}

TEST_F(SealTest, SealsThatDoNotHoldSayWhy) {
  ASSERT_EQ(RunCli({"keygen", dir_.File("other")}).status, 0);
  const std::string noKey = "the private key " + dir_.File("none.key") + " cannot be read";
  EXPECT_EQ(SignWords(fs_, dir_.File("none.key"), Record()), noKey);
  EXPECT_EQ(SignWords(fs_, dir_.File("k.pub"), Record()),
            "the private key " + dir_.File("k.pub") + " is no Ed25519 private key in PEM form");
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), Record()),
            "the record has no signature (" + Record() + ".sig is missing)");
  ASSERT_EQ(SignWords(fs_, dir_.File("k.key"), Record()), "");
  const std::string bad = "the signature does not match the record and this key";
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("other.pub"), Record()), bad);
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.key"), Record()),
            "the public key " + dir_.File("k.key") + " is no Ed25519 public key in PEM form");
  // One byte of the record changed; then a signature that is not base64.
  std::string record = Text(Record());
  record[5] = 'F';
  WriteAll(Record(), std::vector<std::uint8_t>(record.begin(), record.end()));
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), Record()), bad);
  WriteAll(Record() + ".sig", {'n', 'o', '!', '\n'});
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), Record()),
            "the signature file holds no Ed25519 signature");
}

TEST_F(SealTest, CutSignSealsTheRecordItWritesAndRefusesAKeyThatCannotSeal) {
  tools::SampleOptions o;
  o.blocks = 3;
  o.imagesPerBlock = 16;
  tools::WriteSample(dir_.File("s.60D"), o);
  CliResult r = RunCli({"cut", dir_.File("s.60D"), dir_.File("p.60D"), "--cameras", "2,3", "--sign", dir_.File("k.key"),
                        "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("signed": true})"), std::string::npos) << r.out;
  EXPECT_EQ(evidence::CheckRecordSignature(fs_, dir_.File("k.pub"), dir_.File("p.60D.record.json")), "");
  r = RunCli({"verify", dir_.File("p.60D"), "--source", dir_.File("s.60D"), "--key", dir_.File("k.pub")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Signature:  good\n"), std::string::npos) << r.out;
  // A public key cannot sign: nothing is cut.
  r = RunCli({"cut", dir_.File("s.60D"), dir_.File("q.60D"), "--sign", dir_.File("k.pub")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trimora-cli cut: --sign: the private key " + dir_.File("k.pub") +
                       " is no Ed25519 private key in PEM form\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("q.60D")));
}

}  // namespace
}  // namespace trimora

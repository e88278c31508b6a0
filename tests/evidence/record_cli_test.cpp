// trimora-cli cut --record, run as a program: the record beside each kind of
// excerpt describes it and hashes it (whole, per block, and the source's
// range for a block copy), sha256sum -c checks it, an existing record file
// is never replaced, a kill leaves no part of a proof file under its name,
// and without --record nothing is written beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "capture/format.h"
#include "evidence/record.h"
#include "evidence/sha256.h"
#include "export/naming.h"
#include "platform/posix/posix_files.h"
#include "platform/utf8.h"
#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora::evidence {
namespace {

using capture::BlockSize;
using testing::CliResult;
using testing::ReadAll;
using testing::RunCli;
using testing::RunProgram;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::string Hex(std::span<const std::uint8_t> bytes) { return HexText(Sha256Of(bytes)); }
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class RecordCliTest : public ::testing::Test {
 protected:
  void Sample(const std::string& name, std::int32_t blocks) {
    tools::SampleOptions o;
    o.is20D = capture::IsKind20D(name);
    o.typeByte = o.is20D ? 0x60 : 0x30;
    o.blocks = blocks;
    o.cameras = 16;
    o.imagesPerBlock = 16;
    o.seed = 11;
    tools::WriteSample(dir_.File(name), o);
  }
  // sha256sum -c NAME.sha256 in the excerpt's folder.
  int Sha256sumCheck(const std::string& name) {
    return RunProgram({"/bin/sh", "-c", "cd \"$1\" && sha256sum --quiet -c \"$2\"", "sh", dir_.path(), name + ".sha256"})
        .status;
  }
  std::string F(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
};

TEST_F(RecordCliTest, TheRecordDescribesAndHashesEveryKindOfExcerpt) {
  struct Case {
    std::string source, target;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"s.60D", "range.60D", {"--first-block", "2", "--last-block", "4"}},
      {"s.60D", "cams.60D", {"--cameras", "1-12"}},
      {"s.20D", "all.20D", {}},
      {"s.20D", "cams.20D", {"--cameras", "1-15"}},
  };
  Sample("s.60D", 5);
  Sample("s.20D", 8);
  platform::PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> args{"cut", F(c.source), F(c.target), "--record", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto cut = nlohmann::json::parse(r.out);
    const Bytes excerpt = ReadAll(F(c.target)), source = ReadAll(F(c.source));

    std::string why;
    const std::optional<Record> rec = ParseRecord(Text(ReadAll(F(c.target + ".record.json"))), &why);
    ASSERT_TRUE(rec) << why;
    EXPECT_EQ(cut["record"], (nlohmann::json{{"written", true}, {"sha256", Hex(excerpt)}}));
    EXPECT_EQ(rec->programVersion, "4.0.0");
    EXPECT_TRUE(std::regex_match(rec->exportedLocalTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << rec->exportedLocalTime;
    EXPECT_FALSE(rec->host.empty());
    EXPECT_FALSE(rec->user.empty());
    EXPECT_EQ(rec->sourcePath, F(c.source));
    EXPECT_EQ(rec->sourceSize, static_cast<std::int64_t>(source.size()));
    EXPECT_EQ(rec->sourceModified, ModifiedTimeOf(files, F(c.source)));
    EXPECT_EQ(rec->engine, cut["engine"]);
    EXPECT_EQ(rec->firstBlock, cut["first_block"]);
    EXPECT_EQ(rec->lastBlock, cut["last_block"]);
    EXPECT_EQ(nlohmann::json(rec->cameras), cut["cameras"]);
    // The recorder times of the range as info gives them.
    const auto info = nlohmann::json::parse(RunCli({"info", F(c.source), "--json", "--blocks"}).out);
    auto naive = [](std::string t) { return t.replace(10, 1, " "); };
    EXPECT_EQ(rec->start, naive(info["block_list"][rec->firstBlock - 1]["start"]));
    EXPECT_EQ(rec->end, naive(info["block_list"][rec->lastBlock - 1]["end"]));
    EXPECT_EQ(rec->damagedImages + rec->damagedBlocks + rec->readErrors + rec->unreadImages, 0);

    EXPECT_EQ(rec->excerptName, c.target);
    EXPECT_EQ(rec->excerptSize, static_cast<std::int64_t>(excerpt.size()));
    EXPECT_EQ(rec->excerptSha256, Hex(excerpt));
    EXPECT_EQ(rec->blockSize, BlockSize);
    const std::size_t blocks = (excerpt.size() + BlockSize - 1) / BlockSize;
    ASSERT_EQ(rec->blockSha256.size(), blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::size_t at = i * BlockSize, n = std::min<std::size_t>(BlockSize, excerpt.size() - at);
      EXPECT_EQ(rec->blockSha256[i], Hex(std::span(excerpt).subspan(at, n))) << "block " << i + 1;
    }
    if (rec->engine == kEngineBlockCopy) {
      const auto from = static_cast<std::size_t>(rec->firstBlock - 1) * BlockSize;
      const auto to = static_cast<std::size_t>(rec->lastBlock) * BlockSize;
      EXPECT_EQ(rec->sourceRangeSha256, Hex(std::span(source).subspan(from, to - from)));
    } else {
      EXPECT_FALSE(rec->sourceRangeSha256);
      EXPECT_NE(excerpt.size() % BlockSize, 0u) << "the camera filter's last block is short";
      EXPECT_GT(blocks, 1u);
    }

    EXPECT_EQ(Text(ReadAll(F(c.target + ".sha256"))), Hex(excerpt) + "  " + c.target + "\n");
    EXPECT_EQ(Sha256sumCheck(c.target), 0);
    Bytes changed = excerpt;
    changed[changed.size() / 2] ^= 0x01;
    testing::WriteAll(F(c.target), changed);
    EXPECT_EQ(Sha256sumCheck(c.target), 1) << "a changed byte passed sha256sum -c";
  }
}

// The excerpt and its proof are one export. Without -y a cut is refused
// before anything is written when any file of the export exists, and says
// what -y would replace; with -y the whole export is replaced: the new
// excerpt with its own proof, or, without --record, with none of the old
// proof left beside it. After every replace sha256sum -c and verify agree
// with the excerpt.
TEST_F(RecordCliTest, AReplaceReplacesTheWholeExport) {
  Sample("s.60D", 3);
  ASSERT_EQ(RunCli({"keygen", F("k")}).status, 0);
  struct Case {
    const char* what;
    std::vector<std::string> before;  // the cut that makes the old export ("": only a stray .sha256)
    std::vector<std::string> again;   // the replacing cut's options
  };
  const Case cases[] = {
      {"record over record", {"--record"}, {"--record"}},
      {"sealed over sealed", {"--sign", F("k.key")}, {"--sign", F("k.key")}},
      {"plain over record", {"--record"}, {}},
      {"record over sealed", {"--sign", F("k.key")}, {"--record"}},
      {"plain over a stray .sha256", {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "o" + std::to_string(++n) + ".60D", target = F(name);
    if (c.before.empty()) {
      testing::WriteAll(target + ".sha256", {'k', 'e', 'e', 'p', '\n'});
    } else {
      std::vector<std::string> args{"cut", F("s.60D"), target, "--last-block", "1"};
      args.insert(args.end(), c.before.begin(), c.before.end());
      ASSERT_EQ(RunCli(args).status, 0);
    }
    std::vector<std::string> old;
    for (const auto& e : dir_.Entries())
      if (e.rfind(name, 0) == 0) old.push_back(e);
    std::map<std::string, Bytes> oldBytes;
    for (const std::string& e : old) oldBytes[e] = ReadAll(F(e));

    // Refused before anything is written, naming what -y replaces.
    std::vector<std::string> args{"cut", F("s.60D"), target, "--json"};
    args.insert(args.end(), c.again.begin(), c.again.end());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(nlohmann::json::parse(r.out).value("outcome", ""), "refused") << r.out;
    EXPECT_NE(r.err.find("File '" + F(old.front()) + "' already exists. Use -y (--overwrite) to replace it."),
              std::string::npos) << r.err;
    if (old.size() > 1) {
      EXPECT_NE(r.err.find("-y replaces the whole export: '" + F(old.front()) + "'"), std::string::npos);
    }
    for (const std::string& e : old) EXPECT_EQ(ReadAll(F(e)), oldBytes[e]) << e;

    // Replaced whole.
    args.push_back("-y");
    r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(target), ReadAll(F("s.60D")));
    const bool proof = !c.again.empty(), sealed = proof && c.again.front() == "--sign";
    EXPECT_EQ(std::filesystem::exists(target + ".sha256"), proof);
    EXPECT_EQ(std::filesystem::exists(target + ".record.json"), proof);
    EXPECT_EQ(std::filesystem::exists(target + ".record.json.sig"), sealed);
    if (proof) {
      EXPECT_EQ(Sha256sumCheck(name), 0);
      std::vector<std::string> verify{"verify", target};
      if (sealed) verify.insert(verify.end(), {"--key", F("k.pub")});
      const CliResult v = RunCli(verify);
      EXPECT_EQ(v.status, 0) << v.out << v.err;
      EXPECT_NE(v.out.find("\nVerified.\n"), std::string::npos) << v.out;
    }
  }
}

// SIGKILL at each write of a cut with its record and seal (strace kills it
// there): whatever proof file stands under its name is whole, so that
// sha256sum -c and verify agree with the excerpt beside it; a kill never
// leaves part of one under its name.
TEST_F(RecordCliTest, AKillWhileTheProofIsWrittenLeavesNoPartOfItUnderItsName) {
  if (access("/usr/bin/strace", X_OK) != 0)
    GTEST_SKIP() << "/usr/bin/strace is not on this machine (scripts/install-deps installs it)";
  Sample("s.60D", 3);
  ASSERT_EQ(RunCli({"keygen", F("k")}).status, 0);
  const std::string target = F("o.60D");
  int kills = 0;
  for (int when = 1; when < 200; ++when) {
    SCOPED_TRACE("kill at write " + std::to_string(when));
    for (const char* end : {"", ".sha256", ".record.json", ".record.json.sig"}) std::filesystem::remove(target + end);
    const CliResult r = RunProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=write,pwrite64", "-e",
                                    "inject=write,pwrite64:signal=SIGKILL:when=" + std::to_string(when), TRIMORA_CLI,
                                    "cut", F("s.60D"), target, "--record", "--sign", F("k.key"), "-q"});
    if (std::filesystem::exists(target + ".sha256")) {
      EXPECT_EQ(Sha256sumCheck("o.60D"), 0);
    }
    if (std::filesystem::exists(target + ".record.json")) {
      const CliResult v = RunCli({"verify", target, "--json"});
      EXPECT_EQ(v.status, 0) << v.out;
    }
    if (std::filesystem::exists(target + ".record.json.sig")) {
      const CliResult v = RunCli({"verify", target, "--key", F("k.pub"), "--json"});
      EXPECT_EQ(v.status, 0) << v.out;
    }
    if (r.status == 0) break;  // past the last write: the cut ran whole
    ++kills;
  }
  EXPECT_GE(kills, 3) << "the writes of the .sha256 line, the record and the seal";
  EXPECT_EQ(RunCli({"verify", target, "--key", F("k.pub")}).status, 0);
}

// A replace killed at any moment: by strace at every write, link, rename
// and removal of the replacing cut, and after random delays. After each
// kill the export at the name is the older one whole or the newer one
// whole; or the replace's intent file stands, verify then calls nothing verified, and
// finishing the replace leaves the newer one whole. A proof never checks
// good for an excerpt it does not describe, and the next cut to the name
// leaves none of the dead run's working files behind.
TEST_F(RecordCliTest, AReplaceKilledAtAnyMomentLeavesTheOldOrTheNewExportWhole) {
  if (access("/usr/bin/strace", X_OK) != 0)
    GTEST_SKIP() << "/usr/bin/strace is not on this machine (scripts/install-deps installs it)";
  Sample("s.60D", 3);
  ASSERT_EQ(RunCli({"keygen", F("k")}).status, 0);
  const std::string target = F("o.60D");
  const std::vector<std::string> ends = {"", ".sha256", ".record.json", ".record.json.sig"};
  // The older export: block 1, sealed; the newer one: blocks 1-3.
  std::map<std::string, Bytes> oldFiles;
  auto makeOld = [&] {
    for (const std::string& e : ends) std::filesystem::remove(target + e);
    std::filesystem::remove(ReplacingPathOf(target));
    ASSERT_EQ(RunCli({"cut", F("s.60D"), target, "--last-block", "1", "--sign", F("k.key"), "-q"}).status, 0);
    for (const std::string& e : ends) oldFiles[e] = ReadAll(target + e);
  };
  const Bytes newExcerpt = ReadAll(F("s.60D"));
  auto verifies = [&] { return RunCli({"verify", target, "--key", F("k.pub")}).status == 0; };
  // The files in the folder but the source and the key pair; without
  // withWorking, not the working files a dead run left either.
  auto exportFiles = [&](bool withWorking = true) {
    std::vector<std::string> out;
    for (const std::string& e : dir_.Entries())
      if (e != "s.60D" && e != "k.key" && e != "k.pub" &&
          (withWorking || !e.starts_with(".trimora-")))
        out.push_back(e);
    return out;
  };

  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> ends;  // the files of the newer export beside the excerpt
  };
  const Case cases[] = {
      {"plain", {}, {}},
      {"--record", {"--record"}, {".sha256", ".record.json"}},
      {"--sign", {"--sign", F("k.key")}, {".sha256", ".record.json", ".record.json.sig"}},
  };
  // Whether the export at the name is the newer one of c whole; with
  // noneLeft, with no working file of a dead run beside it either.
  auto newWhole = [&](const Case& c, bool noneLeft) {
    std::vector<std::string> want{"o.60D"};
    for (const std::string& e : c.ends) want.push_back("o.60D" + e);
    std::sort(want.begin(), want.end());
    if (exportFiles(noneLeft) != want || ReadAll(target) != newExcerpt) return false;
    if (c.ends.empty()) return true;
    return Sha256sumCheck("o.60D") == 0 &&
           RunCli({"verify", target, "--key", F("k.pub")}).status == (c.ends.size() == 3 ? 0 : 1) &&
           RunCli({"verify", target}).status == 0;
  };
  auto oldWhole = [&] {
    if (exportFiles(false) != std::vector<std::string>{"o.60D", "o.60D.record.json", "o.60D.record.json.sig", "o.60D.sha256"})
      return false;
    for (const std::string& e : ends)
      if (ReadAll(target + e) != oldFiles[e]) return false;
    return verifies() && Sha256sumCheck("o.60D") == 0;
  };

  platform::PosixFileSystem fs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> cut{TRIMORA_CLI, "cut", F("s.60D"), target, "-y", "-q"};
    cut.insert(cut.end(), c.options.begin(), c.options.end());
    // After a kill: one of the two exports whole, or the replace finished.
    int interrupted = 0, olds = 0, news = 0;
    auto check = [&](const std::string& where) {
      SCOPED_TRACE(where);
      if (std::filesystem::exists(ReplacingPathOf(target))) {
        ++interrupted;
        const CliResult v = RunCli({"verify", target});
        EXPECT_NE(v.status, 0) << v.out;
        EXPECT_NE(v.out.find("a replace of this export was interrupted"), std::string::npos) << v.out;
        EXPECT_FALSE(static_cast<bool>(exports::FinishReplace(fs, target)));
        EXPECT_TRUE(newWhole(c, false)) << ::testing::PrintToString(exportFiles());
      } else {
        const bool isOld = oldWhole(), isNew = !isOld && newWhole(c, false);
        olds += isOld;
        news += isNew;
        EXPECT_TRUE(isOld || isNew) << ::testing::PrintToString(exportFiles()) << " same excerpt as new: "
                                    << (ReadAll(target) == newExcerpt) << "\n"
                                    << RunCli({"verify", target, "--key", F("k.pub")}).out;
      }
      // The next cut to the name: the newer export whole, nothing else left.
      std::vector<std::string> again(cut.begin() + 1, cut.end());
      EXPECT_EQ(RunCli(again).status, 0);
      EXPECT_TRUE(newWhole(c, true)) << ::testing::PrintToString(exportFiles());
    };
    for (const char* calls : {"write,pwrite64", "link,linkat", "rename,renameat,renameat2", "unlink,unlinkat",
                              "fsync,fdatasync"}) {
      for (int when = 1; when < 100; ++when) {
        makeOld();
        std::vector<std::string> traced{"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", std::string("trace=") + calls,
                                        "-e", std::string("inject=") + calls + ":signal=SIGKILL:when=" + std::to_string(when)};
        traced.insert(traced.end(), cut.begin(), cut.end());
        const CliResult r = RunProgram(traced);
        check(std::string(calls) + " call " + std::to_string(when));
        if (r.status == 0) break;  // past the last such call: the cut ran whole
      }
    }
    for (int i = 0; i < 20; ++i) {
      makeOld();
      std::vector<std::string> timed{"/usr/bin/timeout", "-s", "KILL", std::to_string(0.002 * (i % 10 + 1) * (1 + i / 10))};
      timed.insert(timed.end(), cut.begin(), cut.end());
      RunProgram(timed);
      check("killed after " + timed[3] + " s");
    }
    EXPECT_GT(interrupted, 0) << "no kill fell between the first and the last name";
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
  }
}

TEST_F(RecordCliTest, WithoutTheOptionNothingIsWrittenBesideTheExcerpt) {
  Sample("s.60D", 3);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--cameras", "1,2"}}) {
    std::vector<std::string> args{"cut", F("s.60D"), F("o.60D"), "-y", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(nlohmann::json::parse(r.out).contains("record")) << r.out;
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"o.60D", "s.60D"}));
  }
}

TEST_F(RecordCliTest, ANameWithABackslashIsWrittenSoThatSha256sumReadsIt) {
  Sample("s.60D", 2);
  const std::string name = "Lobby\\door 2.60D";
  ASSERT_EQ(RunCli({"cut", F("s.60D"), F(name), "--record"}).status, 0);
  EXPECT_EQ(Text(ReadAll(F(name + ".sha256"))), "\\" + Hex(ReadAll(F(name))) + "  Lobby\\\\door 2.60D\n");
  EXPECT_EQ(Sha256sumCheck(name), 0);
}

TEST_F(RecordCliTest, NamesThatAreNotUtf8GoThroughCutTheRecordAndVerify) {
  // Source and target of bytes that are no UTF-8, for a block copy and a
  // camera filter: the record carries them, and verify reads them back.
  const std::string source = "caf\xE9.60D";
  Sample(source, 3);
  for (const std::string target : {"t\xE9 all.60D", "t\xE9 \xFF\xFE.60D"}) {
    SCOPED_TRACE(target);
    std::vector<std::string> cut{"cut", F(source), F(target), "--record", "--json"};
    if (target.find('\xFF') != std::string::npos) cut.insert(cut.end(), {"--cameras", "1,3"});
    const CliResult c = RunCli(cut);
    ASSERT_EQ(c.status, 0) << c.err;
    const auto out = nlohmann::json::parse(c.out);
    EXPECT_EQ(out["record"]["written"], true);

    std::string why;
    const std::optional<Record> rec = ParseRecord(Text(ReadAll(F(target + ".record.json"))), &why);
    ASSERT_TRUE(rec) << why;
    EXPECT_EQ(rec->sourcePath, F(source));
    EXPECT_EQ(rec->excerptName, target);
    EXPECT_EQ(Text(ReadAll(F(target + ".sha256"))), Hex(ReadAll(F(target))) + "  " + target + "\n");
    EXPECT_EQ(Sha256sumCheck(target), 0);

    const CliResult v = RunCli({"verify", F(target), "--source", F(source), "--json"});
    ASSERT_EQ(v.status, 0) << v.out << v.err;
    const auto j = nlohmann::json::parse(v.out);
    EXPECT_EQ(j["verified"], true);
    EXPECT_EQ(j["record"], "checked");
    EXPECT_EQ(j["provenance"], "proven");
    EXPECT_EQ(j["excerpt"], platform::Utf8Replaced(F(target)));
    EXPECT_EQ(j["source"], platform::Utf8Replaced(F(source)));
    // The exact bytes, as hex.
    auto bytesOf = [](const nlohmann::json& hex) {
      std::string b, h = hex.get<std::string>();
      for (std::size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
      return b;
    };
    EXPECT_EQ(bytesOf(j["excerpt_hex"]), F(target));
    EXPECT_EQ(bytesOf(j["source_hex"]), F(source));
  }
  // A name that is UTF-8 has no hex beside it.
  ASSERT_EQ(RunCli({"cut", F(source), F("caf\xC3\xA9.60D"), "--record"}).status, 0);
  const auto j = nlohmann::json::parse(RunCli({"verify", F("caf\xC3\xA9.60D"), "--json"}).out);
  EXPECT_EQ(j["excerpt"], F("caf\xC3\xA9.60D"));
  EXPECT_FALSE(j.contains("excerpt_hex"));
  EXPECT_TRUE(j["source"].is_null());
  EXPECT_FALSE(j.contains("source_hex"));
}

TEST_F(RecordCliTest, ANameTooLongIsSaidToBeTooLongNeverToExist) {
  Sample("s.60D", 2);
  // The excerpt's name fits, its record's does not; one longer than any.
  const std::string fits = std::string(240, 'x') + ".60D", tooLong = std::string(252, 'y') + ".60D";
  const CliResult r = RunCli({"cut", F("s.60D"), F(fits), "--record", "--json"});
  EXPECT_EQ(r.status, 1);
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["outcome"], "done");
  const std::string why = "'" + F(fits + ".record.json") + "' is too long for its file system";
  EXPECT_EQ(out["record"], (nlohmann::json{{"written", false}, {"message", why}}));
  EXPECT_EQ(r.err, "The excerpt is complete, but its record was not written: " + why + "\n");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"s.60D", fits}));

  // On a terminal (script(1) gives the program one) the system's reason
  // follows on a line of its own.
  if (access("/usr/bin/script", X_OK) == 0) {
    std::filesystem::remove(F(fits));
    const CliResult onTerminal = RunProgram(
        {"/usr/bin/script", "-qec", std::string(TRIMORA_CLI) + " cut " + F("s.60D") + " " + F(fits) + " --record",
         "/dev/null"});
    EXPECT_NE(onTerminal.out.find(why + "\r\n  look at '" + F(fits + ".record.json") + "': File name too long\r\n"),
              std::string::npos)
        << onTerminal.out;
  }

  const CliResult t = RunCli({"cut", F("s.60D"), F(tooLong)});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.err, "The target's name is too long for its file system: " + F(tooLong) + "\n");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"s.60D", fits}));
}

}  // namespace
}  // namespace trimora::evidence

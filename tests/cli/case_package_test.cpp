// A case handed over end to end, through the real program: three sample
// captures with different start times and a gap; a case of three items (one
// over two files, one camera subset, one whole file) exported as a sealed
// package; the receiver's verify says Verified with every excerpt proven
// from its source, and changing, removing or adding any one file makes it
// "NOT verified" naming that file. A kill at any moment of an export leaves
// no package, or one verify calls incomplete, never a Verified one that is
// not whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/common/programs.h"
#include "tests/common/temp_dir.h"

namespace trimora::testing {
namespace {

namespace fs = std::filesystem;

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Runs the program with args, its output thrown away, and kills it with
// SIGKILL after micros microseconds (or once it ended by itself).
void KillAfter(std::vector<std::string> args, int micros) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class CasePackageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.File("rec"));
    // 14:00 and 14:20 with a gap between them, and 15:00.
    Ok({"sample", dir_.File("rec/a.60D"), "--blocks", "4", "--cameras", "8", "--start", "2026-05-15 14:00:00"});
    Ok({"sample", dir_.File("rec/b.60D"), "--blocks", "4", "--cameras", "8", "--seed", "2", "--start",
        "2026-05-15 14:20:00"});
    Ok({"sample", dir_.File("rec/c.60D"), "--blocks", "3", "--cameras", "8", "--seed", "3", "--start",
        "2026-05-15 15:00:00"});
    Ok({"keygen", dir_.File("k")});
    kase_ = dir_.File("case.json");
    Ok({"case", "create", kase_, "--reference", "R-17", "--operator", "J. Doe", "--requested-by", "Det. X",
        "--source", dir_.File("rec"), "--from", "2026-05-15 14:01:00", "--to", "2026-05-15 14:21:00"});
    Ok({"case", "add", kase_, "--source", dir_.File("rec"), "--from", "2026-05-15 14:20:00", "--to",
        "2026-05-15 14:22:00", "--cameras", "3,5"});
    Ok({"case", "add", kase_, "--source", dir_.File("rec/c.60D")});
  }
  void Ok(const std::vector<std::string>& args) {
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  CliResult Export(const std::string& package) {
    return RunCli({"case", "export", kase_, "--to", package, "--sign", dir_.File("k.key")});
  }
  CliResult Verify(const std::string& package, bool sources = false) {
    std::vector<std::string> args{"verify", package, "--key", dir_.File("k.pub")};
    if (sources) args.insert(args.end(), {"--sources", dir_.File("rec")});
    return RunCli(args);
  }

  TempDir dir_;
  std::string kase_;
};

TEST_F(CasePackageEndToEnd, VerifiedWithItsSourcesAndAnyChangedMissingOrAddedFileNamed) {
  const std::string package = dir_.File("R-17");
  CliResult r = Export(package);
  ASSERT_EQ(r.status, 0) << r.err;

  r = RunCli({"verify", package, "--sources", dir_.File("rec"), "--key", dir_.File("k.pub"), "--json"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["verified"], true);
  EXPECT_EQ(j["complete"], true);
  EXPECT_EQ(j["reference"], "R-17");
  EXPECT_EQ(j["seal"], "good");
  EXPECT_EQ(j["sources"], "proven");
  ASSERT_EQ(j["excerpts"].size(), 4u) << "item 1 gives one excerpt of each of its two files";
  std::vector<int> items;
  for (const auto& x : j["excerpts"]) {
    items.push_back(x["item"]);
    EXPECT_EQ(x["verified"], true) << x;
    EXPECT_EQ(x["provenance"], "proven") << x;
    EXPECT_EQ(x["signature"], "good") << x;
  }
  EXPECT_EQ(items, (std::vector<int>{1, 1, 2, 3}));
  r = Verify(package, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LastLine(r.out).rfind("Verified: case R-17, 4 excerpts", 0), 0u) << r.out;

  // Any one file changed or removed, or one added, is named.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(package)) files.push_back(e.path().filename().string());
  ASSERT_EQ(files.size(), 4u * 4 + 5)
      << "per excerpt its file, .sha256, record and seal; manifest, seal, sums, the report in HTML and PDF";
  const std::string copy = dir_.File("copy");
  auto fresh = [&] {
    fs::remove_all(copy);
    fs::copy(package, copy, fs::copy_options::recursive);
  };
  for (const std::string& f : files) {
    for (const char* how : {"changed", "removed"}) {
      fresh();
      const std::string path = copy + "/" + f;
      if (std::string(how) == "removed") {
        fs::remove(path);
      } else {
        std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
        io.seekg(10);
        const char c = static_cast<char>(io.get());
        io.seekp(10);
        io.put(static_cast<char>(c ^ 1));
      }
      r = Verify(copy);
      EXPECT_EQ(r.status, 1) << f << " " << how;
      const std::string verdict = LastLine(r.out);
      EXPECT_EQ(verdict.rfind("NOT verified", 0), 0u) << f << " " << how << ": " << verdict;
      EXPECT_NE(verdict.find("'" + f + "'"), std::string::npos) << f << " " << how << ": " << verdict;
    }
  }
  for (const std::string added : {"notes.txt", "sub/more.60D"}) {
    fresh();
    fs::create_directories(fs::path(copy + "/" + added).parent_path());
    std::ofstream(copy + "/" + added) << "x";
    r = Verify(copy);
    EXPECT_EQ(r.status, 1) << added;
    EXPECT_NE(LastLine(r.out).find("'" + added + "' added"), std::string::npos) << r.out;
  }
  // A file added with its line in SHA256SUMS is still no part of the case.
  fresh();
  std::ofstream(copy + "/notes.txt") << "x";
  ASSERT_EQ(std::system(("cd '" + copy + "' && sha256sum notes.txt >> SHA256SUMS").c_str()), 0);
  r = Verify(copy);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(LastLine(r.out).find("'notes.txt' added"), std::string::npos) << r.out;

  // The report shows the manifest's hashes: one changed with its line in
  // SHA256SUMS made anew is found.
  fresh();
  {
    const std::string html = copy + "/case-report.html";
    std::ifstream in(html);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string hash = j["excerpts"][0]["sha256"];
    const std::size_t at = text.find(hash);
    ASSERT_NE(at, std::string::npos) << "the report shows each excerpt's SHA-256";
    text[at] = text[at] == '0' ? '1' : '0';
    std::ofstream(html, std::ios::trunc) << text;
    ASSERT_EQ(std::system(("cd '" + copy + "' && grep -v '  case-report.html$' SHA256SUMS > s && "
                           "sha256sum case-report.html >> s && sort -k2 s > SHA256SUMS && rm s").c_str()),
              0);
  }
  r = Verify(copy);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(LastLine(r.out).find("'case-report.html'"), std::string::npos) << r.out;
  EXPECT_EQ(std::string(r.out).find("'SHA256SUMS'"), std::string::npos) << r.out;

  // A source that is not the one the excerpt was cut from proves nothing.
  fs::create_directory(dir_.File("other"));
  Ok({"sample", dir_.File("other/c.60D"), "--blocks", "3", "--cameras", "8", "--seed", "9", "--start",
      "2026-05-15 15:00:00"});
  r = RunCli({"verify", package, "--sources", dir_.File("other"), dir_.File("rec/a.60D"), dir_.File("rec/b.60D")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(LastLine(r.out).find("item03.60D'"), std::string::npos) << r.out;
}

// The package on an image recorder's ISO image: verify reads the image
// and says Verified with the sources proven; an image of a package with
// one file changed names that file; a file that is no image is not verified.
TEST_F(CasePackageEndToEnd, AnIsoImageOfThePackageIsCheckedAsTheFolder) {
  if (const std::string why = testing::WhyNoProgram("xorriso"); !why.empty()) GTEST_SKIP() << why;
  const std::string package = dir_.File("R-17");
  ASSERT_EQ(Export(package).status, 0);
  auto image = [&](const std::string& folder, const std::string& iso) {
    return RunProgram({"/usr/bin/xorriso", "-outdev", iso, "-map", folder, "/R-17"}).status;
  };
  ASSERT_EQ(image(package, dir_.File("p.iso")), 0);
  CliResult r = RunCli({"verify", dir_.File("p.iso"), "--sources", dir_.File("rec"), "--key", dir_.File("k.pub"),
                        "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["verified"], true);
  EXPECT_EQ(j["sources"], "proven");
  EXPECT_EQ(j["excerpts"].size(), 4u);

  const std::string copy = dir_.File("copy");
  fs::copy(package, copy, fs::copy_options::recursive);
  const std::string changed = j["excerpts"][2]["name"];
  {
    std::fstream io(copy + "/" + changed, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(4096);
    io.put('\x5a');
  }
  ASSERT_EQ(image(copy, dir_.File("q.iso")), 0);
  r = Verify(dir_.File("q.iso"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(LastLine(r.out).find("'" + changed + "'"), std::string::npos) << r.out;

  std::ofstream(dir_.File("no.iso")) << "no image";
  r = Verify(dir_.File("no.iso"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LastLine(r.out).rfind("NOT verified", 0), 0u) << r.out;
}

// The same case exported to a folder and, through the disc program's burn
// with xorriso, onto an image recorder's ISO image: verify reads the image
// and says Verified for every excerpt with the sources proven; one byte of
// one excerpt changed in the image names that excerpt. The image holds the
// package as the folder has it, and nothing of the staging is left.
TEST_F(CasePackageEndToEnd, ExportedOntoAnIsoImageThroughTheBurnAndVerifiedFromIt) {
  if (const std::string why = testing::WhyNoProgram("xorriso"); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(Export(dir_.File("R-17")).status, 0);
  const std::string iso = dir_.File("R-17.iso");
  CliResult r = RunCli({"case", "export", kase_, "--image", iso, "--sign", dir_.File("k.key"), "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["outcome"], "done") << r.out;
  EXPECT_EQ(EntriesOf(dir_.path()), (std::vector<std::string>{"R-17", "R-17.iso", "case.json", "k.key", "k.pub",
                                                              "rec"}))
      << "the staged folder and its medium file are gone";

  r = RunCli({"verify", iso, "--sources", dir_.File("rec"), "--key", dir_.File("k.pub"), "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["verified"], true);
  EXPECT_EQ(j["complete"], true);
  EXPECT_EQ(j["seal"], "good");
  EXPECT_EQ(j["sources"], "proven");
  ASSERT_EQ(j["excerpts"].size(), 4u);
  for (const auto& x : j["excerpts"]) {
    EXPECT_EQ(x["verified"], true) << x;
    EXPECT_EQ(x["provenance"], "proven") << x;
  }
  r = Verify(iso, true);
  EXPECT_EQ(LastLine(r.out).rfind("Verified: case R-17, 4 excerpts", 0), 0u) << r.out;

  // The excerpts on the image are the folder's, byte for byte: one of them
  // changed in the image itself.
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string changed = j["excerpts"][2]["name"];
  const std::string excerpt = bytes(dir_.File("R-17/" + changed));
  std::string image = bytes(iso);
  std::size_t at = std::string::npos;  // of bytes of the excerpt found once in the image
  for (std::size_t from = 0; from + 4096 <= excerpt.size() && at == std::string::npos; from += 65536) {
    const std::string probe = excerpt.substr(from, 4096);
    const std::size_t found = image.find(probe);
    if (found != std::string::npos && image.find(probe, found + 1) == std::string::npos) at = found;
  }
  ASSERT_NE(at, std::string::npos) << "the image holds " << changed;
  image[at + 100] = static_cast<char>(image[at + 100] ^ 0x20);
  std::ofstream(iso, std::ios::binary | std::ios::trunc) << image;
  r = Verify(iso, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LastLine(r.out).rfind("NOT verified", 0), 0u) << r.out;
  EXPECT_NE(LastLine(r.out).find("'" + changed + "'"), std::string::npos) << r.out;
}

// An image that cannot be written leaves nothing under its name, nor the
// staged folder: a medium too small for the package, an image or staged
// folder that exists already, an image in a folder that does not exist.
TEST_F(CasePackageEndToEnd, AnImageThatCannotBeWrittenLeavesNothing) {
  if (const std::string why = testing::WhyNoProgram("xorriso"); !why.empty()) GTEST_SKIP() << why;
  const std::string iso = dir_.File("p.iso");
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    const char* before;  // made before the export
    const char* said;
  };
  const std::vector<Case> cases{
      {"medium too small", {"--image-size", "1"}, nullptr, "more than the disc's"},
      {"image exists", {}, "p.iso", "exists already"},
      {"staged folder exists", {}, "p.iso.disc", "exists already"},
  };
  for (const Case& c : cases) {
    if (c.before) std::ofstream(dir_.File(c.before)) << "x";
    std::vector<std::string> args{"case", "export", kase_, "--image", iso};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    std::vector<std::string> expected{"case.json", "k.key", "k.pub", "rec"};
    if (c.before) expected.push_back(c.before);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntriesOf(dir_.path()), expected) << c.what;
    if (c.before) fs::remove(dir_.File(c.before));
  }
  const CliResult r = RunCli({"case", "export", kase_, "--image", dir_.File("none/p.iso")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(dir_.File("none")));
  EXPECT_EQ(RunCli({"case", "export", kase_, "--image", iso, "--to", dir_.File("P")}).status, 2);
}

// A kill at a random moment of an export onto an image, the burn
// included, leaves nothing under the image's name, or an image that verify
// calls Verified: never one that is not whole.
TEST_F(CasePackageEndToEnd, AKillOfAnImageExportLeavesNoImageOrAWholeOne) {
  if (const std::string why = testing::WhyNoProgram("xorriso"); !why.empty()) GTEST_SKIP() << why;
  const std::string iso = dir_.File("out.iso");
  std::mt19937 random(20261219);
  int whole = 0;
  for (int round = 0; round < 10; ++round) {
    KillAfter({TRIMORA_CLI, "case", "export", kase_, "--image", iso, "--sign", dir_.File("k.key")},
              std::uniform_int_distribution<int>(0, 1500000)(random));
    if (fs::exists(iso)) {
      const CliResult r = Verify(iso);
      EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.out;
      EXPECT_EQ(LastLine(r.out).rfind("Verified: case R-17", 0), 0u) << "round " << round << ": " << r.out;
      ++whole;
    }
    for (const std::string& name : EntriesOf(dir_.path()))
      if (name.rfind("out.iso", 0) == 0) fs::remove_all(dir_.File(name));
  }
  std::cout << whole << " of 10 killed image exports had ended whole\n";
}

// SIGKILL at each rename of an export (strace kills it there: each excerpt
// taking its name, then the package), and at random moments: what stands
// under the package's name is always whole and Verified, and what a kill
// leaves under the working name is incomplete to verify.
TEST_F(CasePackageEndToEnd, AKillAtAnyMomentLeavesNoPackageOrAnIncompleteOne) {
  fs::create_directory(dir_.File("out"));
  auto judge = [&](const std::string& package, const std::string& when) {
    for (const std::string& name : EntriesOf(dir_.File("out"))) {
      const std::string path = dir_.File("out/" + name);
      const CliResult r = RunCli({"verify", path, "--key", dir_.File("k.pub"), "--json"});
      const auto j = nlohmann::json::parse(r.out);
      if (path == package) {
        EXPECT_EQ(r.status, 0) << when << ": " << r.out;
        EXPECT_EQ(j["complete"], true) << when;
      } else {
        EXPECT_EQ(name.rfind(fs::path(package).filename().string() + ".incomplete", 0), 0u) << when << ": " << name;
        EXPECT_EQ(r.status, 1) << when << ": " << name;
        EXPECT_EQ(j["complete"], false) << when << ": " << name;
      }
    }
    fs::remove_all(dir_.File("out"));
    fs::create_directory(dir_.File("out"));
  };

  int kills = 0;
  if (access("/usr/bin/strace", X_OK) != 0) {
    std::printf("[  SKIPPED ] the kills at each rename: /usr/bin/strace is not on this machine "
                "(scripts/install-deps installs it)\n");
  } else {
    for (int when = 1; when < 40; ++when) {
      const std::string package = dir_.File("out/P");
      const CliResult r = RunProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e",
                                      "trace=rename,renameat,renameat2,link,linkat", "-e",
                                      "inject=rename,renameat,renameat2,link,linkat:signal=SIGKILL:when=" + std::to_string(when),
                                      TRIMORA_CLI, "case", "export", kase_, "--to", package, "--sign",
                                      dir_.File("k.key")});
      const bool killed = r.status != 0;
      judge(package, "kill at rename " + std::to_string(when));
      if (!killed) break;  // past the last rename: the export ran whole
      ++kills;
    }
    EXPECT_GE(kills, 4) << "every naming of the export: its excerpts and the package";
  }

  // At random moments.
  std::mt19937 random(20260515);
  for (int round = 0; round < 12; ++round) {
    const std::string package = dir_.File("out/P");
    KillAfter({TRIMORA_CLI, "case", "export", kase_, "--to", package, "--sign", dir_.File("k.key")},
              std::uniform_int_distribution<int>(0, 150000)(random));
    judge(package, "kill at random, round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace trimora::testing

// A file's name is shown, never acted on: in every text trimora-cli prints
// (verify, cut, info, keygen, and their messages on stderr) a name with
// newlines, terminal escape sequences or bytes that are not UTF-8 appears
// escaped (\xHH, \n), so that it cannot draw a verdict of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "tests/cli/cli_run.h"
#include "tools/sample_writer.h"

namespace trimora {
namespace {

using testing::CliResult;
using testing::RunCli;

// Names that, printed raw, would forge a verdict, hide the text after them,
// or break a terminal's UTF-8.
const std::vector<std::string> kHostileNames = {
    "x\nRecord:     checked\nStructure:  sound\nProvenance: proven\nVerified.\n.60D",
    "\x1B[8mhidden\x1B[0m\r.60D",
    "caf\xE9\xFF.60D",
};

// Text a terminal shows as it is: UTF-8, no control character but the line
// ends, no line that is a verdict unless the program said it.
void ExpectShownAsText(const std::string& text, const std::string& name, bool verdictAllowed) {
  EXPECT_TRUE(platform::IsUtf8(text)) << text;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE((b < 0x20 && c != '\n') || b == 0x7F) << "byte " << int{b} << " in " << text;
  }
  if (!verdictAllowed) {
    EXPECT_EQ(text.find("\nVerified.\n"), std::string::npos) << text;
  }
  EXPECT_NE(text.find(platform::Utf8Escaped(name)), std::string::npos) << "the name is not shown escaped: " << text;
}

TEST(CliNamesTest, EveryTextOutputShowsAHostileNameEscaped) {
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(platform::Utf8Escaped(name));
    testing::TempDir dir;
    const std::string source = dir.File("s.60D"), hostile = dir.File(name);
    tools::SampleOptions o;
    o.blocks = 3;
    tools::WriteSample(source, o);

    struct Case {
      const char* what;
      std::vector<std::string> args;
      int status;
    };
    std::vector<Case> cases;
    // An excerpt under the name, with its record; then one byte of it
    // forged: verify must say "NOT verified." and nothing that looks like
    // "Verified.".
    ASSERT_EQ(RunCli({"cut", source, hostile, "--record"}).status, 0);
    cases.push_back({"cut onto an existing name", {"cut", source, hostile}, 1});
    cases.push_back({"info on the excerpt's folder", {"info", dir.path()}, 0});
    {
      // In JSON the name is the name itself when it is UTF-8, else its
      // readable form with its bytes in hex beside it.
      const CliResult r = RunCli({"info", "--json", dir.path()});
      EXPECT_EQ(r.status, 0) << r.err;
      const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
      ASSERT_TRUE(j.is_object()) << r.out;
      bool listed = false;
      for (const nlohmann::json& f : j["files"])
        listed = listed || f.value("file", "") == hostile ||
                 (f.contains("file_hex") && f.value("file", "") == platform::Utf8Replaced(hostile));
      EXPECT_TRUE(listed) << r.out;
    }
    {
      std::vector<std::uint8_t> bytes = testing::ReadAll(hostile);
      bytes[100] ^= 1;
      testing::WriteAll(hostile, bytes);
    }
    cases.push_back({"verify of a forged excerpt", {"verify", hostile}, 1});
    cases.push_back({"verify against a source of that name", {"verify", source, "--source", hostile + ".missing"}, 1});
    cases.push_back({"cut from a source that is not one", {"cut", hostile + ".sha256", dir.File("o.60D")}, 1});
    cases.push_back({"info on a file that is not a source", {"info", hostile + ".record.json"}, 1});
    cases.push_back({"keygen", {"keygen", hostile}, 0});
    cases.push_back({"keygen onto keys that exist", {"keygen", hostile}, 1});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const CliResult r = RunCli(c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      ExpectShownAsText(r.out + r.err, name, false);
      if (std::string(c.what).rfind("verify", 0) == 0) {
        EXPECT_NE(r.out.find("\nNOT verified.\n"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace trimora

// Save File and the user's record setting: the record is written beside the
// saved file only when Software\Trimora\Evidence WriteRecord is "1" in the
// user's settings, and a record that cannot be written is said while the
// saved file stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "evidence/record.h"
#include "evidence/sha256.h"
#include "evidence/verify.h"
#include "export/naming.h"
#include "platform/posix/posix_files.h"
#include "tests/common/text_files.h"
#include "tests/ui/ui_fixture.h"
#include "tools/sample_writer.h"

namespace trimora::testing {
namespace {

using trimora::ui::frmSaveFile;

class RecordWindowTest : public MainWindowTest {
 protected:
  void Prepare() {
    tools::SampleOptions o;
    o.blocks = 3;
    o.cameras = 16;
    o.seed = 5;
    sourcePath = dir.File("source.60D");
    tools::WriteSample(sourcePath, o);
    Load(sourcePath);
    targetPath = dir.File("excerpt.60D");
    ChooseTarget(targetPath);
  }
  // Save File, run to its end.
  void Save() {
    ui.modalScripts.push_back([this](forms::Form& f) {
      ui.Advance(388);
      label = static_cast<frmSaveFile&>(f).Label2.Text();
    });
    Click(win.Command3);
  }

  std::string sourcePath, targetPath, label;
};

TEST_F(RecordWindowTest, OnlyTheUsersSettingOneWritesTheRecord) {
  struct Case {
    std::string userFile, machineFile;
    bool record;
  };
  const std::string key = "[HKEY_CURRENT_USER\\Software\\Trimora\\Evidence]\n";
  const Case cases[] = {
      {"", "", false},
      {"REGEDIT4\n\n" + key + "\"WriteRecord\"=\"0\"\n", "", false},
      {"REGEDIT4\n\n" + key + "\"WriteRecord\"=dword:00000001\n", "", false},
      {"", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Evidence]\n\"WriteRecord\"=\"1\"\n", false},
      {"REGEDIT4\n\n" + key + "\"WriteRecord\"=\"1\"\n", "", true},
  };
  Prepare();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userFile + c.machineFile);
    WriteText(dir.File("user.reg"), c.userFile);
    WriteText(dir.File("machine.reg"), c.machineFile);
    std::filesystem::remove(targetPath + ".sha256");
    std::filesystem::remove(targetPath + ".record.json");
    Save();
    EXPECT_EQ(label, "File saving has been done!");
    EXPECT_TRUE(ui.messages.empty());
    const auto excerpt = ReadAll(targetPath);
    EXPECT_EQ(excerpt, ReadAll(sourcePath));
    EXPECT_EQ(std::filesystem::exists(targetPath + ".sha256"), c.record);
    EXPECT_EQ(std::filesystem::exists(targetPath + ".record.json"), c.record);
    if (!c.record) continue;
    const auto text = ReadAll(targetPath + ".record.json");
    std::string why;
    const auto rec = evidence::ParseRecord(std::string(text.begin(), text.end()), &why);
    ASSERT_TRUE(rec) << why;
    EXPECT_EQ(rec->excerptSha256, evidence::HexText(evidence::Sha256Of(excerpt)));
    EXPECT_EQ(rec->sourceRangeSha256, rec->excerptSha256);
    EXPECT_EQ(rec->engine, "block-copy");
    EXPECT_EQ(rec->firstBlock, 1);
    EXPECT_EQ(rec->lastBlock, 3);
  }
}

// The excerpt and its record are one export: the target dialog's question
// names every file of it that a save replaces, and after Yes the save
// replaces them all, the old record with the new excerpt's.
TEST_F(RecordWindowTest, TheQuestionNamesTheRecordAndTheSaveReplacesIt) {
  Prepare();
  WriteText(dir.File("user.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Trimora\\Evidence]\n\"WriteRecord\"=\"1\"\n");
  WriteText(targetPath, "older excerpt\n");
  WriteText(targetPath + ".sha256", "older\n");
  WriteText(targetPath + ".record.json", "older\n");
  WriteText(targetPath + ".record.json.sig", "older\n");
  ui.messageAnswers.push_back(platform::MessageAnswer::No);  // another choice, then the same again
  ui.saveAnswers.push_back(targetPath);
  ChooseTarget(targetPath);
  const std::string question =
      "excerpt.60D already exists.\nDo you want to replace it?\nReplaced with it: excerpt.60D excerpt.60D.sha256 "
      "excerpt.60D.record.json excerpt.60D.record.json.sig";
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{question, question}));
  EXPECT_EQ(win.Text6.Text(), targetPath);
  ui.messages.clear();
  Save();
  EXPECT_EQ(label, "File saving has been done!");
  EXPECT_TRUE(ui.messages.empty());
  const auto excerpt = ReadAll(targetPath);
  EXPECT_EQ(excerpt, ReadAll(sourcePath));
  const std::string hash = evidence::HexText(evidence::Sha256Of(excerpt));
  const auto sums = ReadAll(targetPath + ".sha256");
  EXPECT_EQ(std::string(sums.begin(), sums.end()), hash + "  excerpt.60D\n");
  const auto text = ReadAll(targetPath + ".record.json");
  std::string why;
  const auto rec = evidence::ParseRecord(std::string(text.begin(), text.end()), &why);
  ASSERT_TRUE(rec) << why;
  EXPECT_EQ(rec->excerptSha256, hash);
  EXPECT_FALSE(std::filesystem::exists(targetPath + ".record.json.sig")) << "the old seal seals no record now";
}

// Save File over an older export, with the record setting on and off, and
// over one whose replace a killed run left half done: after Yes the export
// at the name is the new one whole: a .sha256 line that sha256sum -c
// passes and a record that verify checks, or no proof at all; no file of
// the older export or of the dead run is left.
TEST_F(RecordWindowTest, ASaveOverAnOlderExportLeavesTheNewOneWhole) {
  Prepare();
  const std::string on = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Trimora\\Evidence]\n\"WriteRecord\"=\"1\"\n";
  struct Case {
    const char* what;
    bool record;
    bool halfDone;  // a replace a killed run left: its intent file and staged files
  };
  const Case cases[] = {
      {"record over record", true, false},
      {"plain over record", false, false},
      {"record over a half-done replace", true, true},
      {"plain over a half-done replace", false, true},
  };
  platform::PosixFileSystem fs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir.File("user.reg"), c.record ? on : "");
    WriteText(targetPath, "older excerpt\n");
    WriteText(targetPath + ".sha256", evidence::HexText(evidence::Sha256Of(ReadAll(targetPath))) + "  excerpt.60D\n");
    WriteText(targetPath + ".record.json", "older\n");
    WriteText(targetPath + ".record.json.sig", "older\n");
    if (c.halfDone) {
      WriteText(evidence::ReplacingPathOf(targetPath), "trimora replace\n.sha256\n");
      WriteText(exports::StagedNameOf(targetPath), "newer excerpt\n");
      WriteText(exports::StagedNameOf(targetPath + ".sha256"), "newer\n");
    }
    ui.messageAnswers.push_back(platform::MessageAnswer::Yes);
    ui.saveAnswers.push_back(targetPath);
    ChooseTarget(targetPath);
    ui.messages.clear();
    Save();
    EXPECT_EQ(label, "File saving has been done!");
    EXPECT_TRUE(ui.messages.empty());
    const auto excerpt = ReadAll(targetPath);
    EXPECT_EQ(excerpt, ReadAll(sourcePath));
    std::vector<std::string> want{"excerpt.60D"};
    if (c.record) {
      want.push_back("excerpt.60D.record.json");
      want.push_back("excerpt.60D.sha256");
      const auto sums = ReadAll(targetPath + ".sha256");
      EXPECT_EQ(std::string(sums.begin(), sums.end()), evidence::HexText(evidence::Sha256Of(excerpt)) + "  excerpt.60D\n");
      evidence::VerifyRequest request;
      request.excerpt = targetPath;
      const evidence::VerifyReport v = evidence::Verify(fs, request);
      EXPECT_TRUE(v.ok()) << (v.problems.empty() ? "" : v.problems.front().what);
      EXPECT_EQ(v.record, "checked");
    }
    std::vector<std::string> got;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("excerpt.60D") || e.path().filename().string().starts_with(".trimora"))
        got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

// A record name held by something that is no file of the program's stays
// as it is: the saved file stands, and that its record was not written is
// said.
TEST_F(RecordWindowTest, ARecordThatCannotBeWrittenIsSaidAndTheFileStands) {
  Prepare();
  WriteText(dir.File("user.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Trimora\\Evidence]\n\"WriteRecord\"=\"1\"\n");
  std::filesystem::create_directory(targetPath + ".record.json");
  Save();
  EXPECT_EQ(label, "File saving has been done!");
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{std::string(ui::kRecordNotWrittenMessage) + "'" + targetPath +
                                                        ".record.json' exists already"});
  EXPECT_EQ(ReadAll(targetPath), ReadAll(sourcePath));
  EXPECT_TRUE(std::filesystem::is_directory(targetPath + ".record.json"));
  EXPECT_FALSE(std::filesystem::exists(targetPath + ".sha256"));
}

}  // namespace
}  // namespace trimora::testing

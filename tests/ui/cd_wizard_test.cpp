// frmSaveToCD driven as an operator would through the fake platform: the
// opening, every page in both disc program flows, the messages, the retry,
// the disc program's start and keys, the door and the eject wait. The copy
// itself is stood in for by the wizard's test hooks; the disc folders are
// real folders with a recorded medium, their free space set by the test.
#include <gtest/gtest.h>

#include <memory>

#include "disc/disc_drives.h"
#include "platform/fake/memory_files.h"
#include "platform/fake/recording_keyboard.h"
#include "platform/fake/recording_system.h"
#include "tests/ui/ui_fixture.h"
#include "tools/sample_writer.h"
#include "ui/cdwizard/frm_save_to_cd.h"

namespace trimora::testing {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::RecordedMessage;
using trimora::ui::frmSaveToCD;

constexpr const char* kAppPaths = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr std::uint64_t kMB = 1048576;

// Refuses the n-th activation (counted from 1), as a desktop does when the
// window went away or will not take the focus.
class RefusingSystem : public platform::RecordingSystem {
 public:
  using RecordingSystem::RecordingSystem;
  int refuse = 0;
  bool ActivateWindow(platform::WindowId window) override {
    const bool ok = RecordingSystem::ActivateWindow(window);
    return ok && static_cast<int>(activated.size()) != refuse;
  }
};

// The recording keyboard that notes, at each key event, which window had
// the keyboard focus; onEvent runs after each.
class FocusNotingKeyboard : public platform::RecordingKeyboard {
 public:
  explicit FocusNotingKeyboard(platform::RecordingSystem& system) : system_(system) {}
  std::vector<platform::WindowId> focusAt;
  std::function<void()> onEvent;
  bool KeyDown(int vk) override { return Note(RecordingKeyboard::KeyDown(vk)); }
  bool KeyUp(int vk) override { return Note(RecordingKeyboard::KeyUp(vk)); }

 private:
  bool Note(bool sent) {
    if (sent) focusAt.push_back(system_.focused);
    if (onEvent) onEvent();
    return sent;
  }
  platform::RecordingSystem& system_;
};

platform::CdRecorder Drive(const std::string& name) {
  platform::CdRecorder d;
  d.name = name;
  d.device = "/dev/" + name;
  return d;
}

class CdWizardTest : public MainWindowTest {
 protected:
  CdWizardTest() : recording(system), keyboard(recording) {
    recording.recorders = {Drive("sr0"), Drive("sr1")};
    Register(true, false);
    EXPECT_TRUE(posix.MakeFolder(dir.File("discs")));
    // The clock moves on at every pass of the event loop, so waits end.
    ui.onYield = [this] { Tick(); };
  }

  void Tick() {
    ++ui.now.second;
    if (ui.now.second == 60) ui.now.second = 0, ++ui.now.minute;
  }
  // App Paths entries for DirectCD and Drag-to-Disc in the machine settings.
  void Register(bool directCd, bool dragToDisc) {
    std::string t = "Windows Registry Editor Version 5.00\n\n";
    if (directCd) t += std::string(kAppPaths) + "DirectCD.exe]\n@=\"/opt/cd/DirectCD\"\n\n";
    if (dragToDisc) t += std::string(kAppPaths) + "DrgToDsc.exe]\n@=\"/opt/cd/DrgToDsc\"\n\n";
    WriteAll(dir.File("machine.reg"), std::vector<std::uint8_t>(t.begin(), t.end()));
  }
  std::string Disc(const std::string& drive) const { return dir.File("discs/" + drive); }
  // The drive holds a formatted disc; the volume under it has freeMB left.
  void Format(const std::string& drive, double freeMB) {
    if (!posix.IsDirectory(Disc(drive))) {
      ASSERT_TRUE(posix.MakeFolder(Disc(drive)));
    }
    ASSERT_TRUE(disc::WriteMedium(posix, Disc(drive), std::int64_t{1} << 40));
    fs.freeBytes = static_cast<std::uint64_t>(freeMB * kMB);
  }
  platform::WindowId AddWindow(const std::string& title) {
    const platform::WindowId id = 100 + recording.windows.size();
    recording.windows.push_back({id, title});
    return id;
  }

  // Save To CD: the wizard opened, then shown modally while script runs.
  bool Run(std::function<void(frmSaveToCD&)> script) {
    wizard = std::make_unique<frmSaveToCD>(
        trimora::ui::CdWizardPlatform{ui, fs, recording, keyboard, settings, dir.File("discs"), dir.File("FILECOPY.avi")},
        source, [this] { return choices; });
    if (realCopy) {
      if (!wizard->Open()) return false;
      ui.modalScripts.push_back([script](forms::Form& f) { script(static_cast<frmSaveToCD&>(f)); });
      ui.ShowModal(*wizard, &win);
      return true;
    }
    wizard->filesSizeForTest = [this](bool& blnVS) {
      askedPackage.push_back(blnVS);
      return neededMB;
    };
    wizard->copyFilesForTest = [this](bool& blnVS) {
      copiedPackage.push_back(blnVS);
      if (duringCopy) duringCopy(*wizard);
      return copyResult;
    };
    if (!wizard->Open()) return false;
    ui.modalScripts.push_back([script](forms::Form& f) { script(static_cast<frmSaveToCD&>(f)); });
    ui.ShowModal(*wizard, &win);
    return true;
  }
  void ToDrive(frmSaveToCD& w) { Click(w.cmdNext[0]); }
  void ToFile(frmSaveToCD& w) {
    ToDrive(w);
    Click(w.cmdNext[1]);
  }
  void ToCopied(frmSaveToCD& w, const std::string& name = "excerpt.60D") {
    ToFile(w);
    w.Text1.SetText(name);
    Click(w.cmdNext[2]);
  }

  // The page's buttons as "i" (enabled) or "i-" (disabled) for each visible
  // cmdNext(i), then "C"/"C-" for Cancel and the visible page controls.
  static std::string Buttons(const frmSaveToCD& w) {
    std::string s;
    for (int i = 0; i < 8; ++i)
      if (w.cmdNext[i].Visible()) s += std::to_string(i) + (w.cmdNext[i].Enabled() ? " " : "- ");
    s += w.cmdCancel.Enabled() ? "C" : "C-";
    const std::vector<const forms::Control*> extras = {&w.Combo1, &w.Text1, &w.Check1};
    for (const forms::Control* c : extras)
      if (c->Visible()) s += " " + c->name();
    return s;
  }
  std::string Focused() const {
    return wizard && wizard->ActiveControl() ? wizard->ActiveControl()->name() : "";
  }

  RefusingSystem recording;
  FocusNotingKeyboard keyboard;
  trimora::ui::CdChoices choices;
  std::int32_t neededMB = 10;
  bool copyResult = true;
  bool realCopy = false;  // the wizard's own FilesSize and CopyFiles
  std::function<void(frmSaveToCD&)> duringCopy;
  std::vector<bool> askedPackage, copiedPackage;
  std::unique_ptr<frmSaveToCD> wizard;
};

// --- Opening ---------------------------------------------------------------------

// The hint after the message names the settings file the program reads
// (here the test's own, as TRIMORA_REGISTRY_DIR chooses), not a default one.
TEST_F(CdWizardTest, NoCdDriveSaysSoAndNeverShowsTheWizard) {
  recording.recorders.clear();
  EXPECT_FALSE(Run([](frmSaveToCD&) { ADD_FAILURE() << "shown"; }));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Trimora");
  EXPECT_EQ(ui.messages[0].text, "No CDRom was detected on your computer, the wizard will not continue!\n\n"
                                 "To write an ISO image file instead, declare an image recorder in your "
                                 "settings file " + dir.File("user.reg") + ":\n"
                                 "[HKEY_CURRENT_USER\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n"
                                 "\"Image\"=\"/home/you/excerpt.iso\"");
  EXPECT_TRUE(ui.modalForms.empty());
}

// A user without settings of their own is pointed at the machine's file
// that is read last, where an administrator's entry wins.
TEST(DeclareImageRecorderHint, WithoutAUserFileNamesTheMachinesStrongest) {
  platform::MemoryFileSystem fs;
  platform::RegistryFileStore store(fs, std::vector<std::string>{"/usr/share/trimora/registry.reg", "/etc/xdg/trimora/registry.reg"}, "");
  EXPECT_EQ(trimora::ui::DeclareImageRecorderHint(store),
            "To write an ISO image file instead, an image recorder can be declared in the machine's settings file "
            "/etc/xdg/trimora/registry.reg (you have no settings file of your own):\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n"
            "\"Image\"=\"/home/you/excerpt.iso\"");
}

TEST_F(CdWizardTest, ListsEveryDriveAsTheOperatorKnowsItAndPreselectsTheLast) {
  recording.recorders = {Drive("sr0"), Drive("sr1"), Drive("sr2"), Drive("sr3")};
  recording.recorders[1].model = "HL-DT-ST DVDRAM GH24NSD1";
  const std::string machine = "Windows Registry Editor Version 5.00\n\n" + std::string(kAppPaths) +
                              "DirectCD.exe]\n@=\"/opt/cd/DirectCD\"\n\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n"
                              "\"Name\"=\"Evidence\"\n\"Image\"=\"" + dir.File("out/excerpt.iso") + "\"\n";
  WriteAll(dir.File("machine.reg"), std::vector<std::uint8_t>(machine.begin(), machine.end()));
  const std::string user = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\strFramdexSpecial]\n"
                           "\"FramdexPath\"=\"/opt/viewer\"\n";
  WriteAll(dir.File("user.reg"), std::vector<std::uint8_t>(user.begin(), user.end()));
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    EXPECT_EQ(w.Caption(), "Trimora 4.0");
    EXPECT_EQ(w.Label2.ForeColor(), 0x0000FF);  // blue
    EXPECT_TRUE(w.Label2.GetFont().bold);
    ASSERT_EQ(w.Combo1.ListCount(), 5);
    const std::vector<std::string> labels = {"/dev/sr0", "/dev/sr1 (HL-DT-ST DVDRAM GH24NSD1)", "/dev/sr2", "/dev/sr3",
                                             "Evidence (excerpt.iso)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.Combo1.List(i), labels[static_cast<std::size_t>(i)]);
    EXPECT_EQ(w.Combo1.ListIndex(), 4);
    // The whole paths, however narrow the list.
    EXPECT_EQ(w.Combo1.ToolTipText(),
              dir.File("out/excerpt.iso") + "\nFiles on the disc: " + dir.File("out/excerpt.iso.disc"));
    EXPECT_EQ(w.mViewerRoot, "/opt/viewer");
    EXPECT_FALSE(w.Combo1.Visible());
    EXPECT_EQ(w.Check1.Value(), 0);
    Click(w.cmdNext[0]);
    w.Combo1.UserPick(1);
    EXPECT_EQ(w.Combo1.ToolTipText(), "/dev/sr1\nFiles on the disc: " + Disc("sr1"));
  }));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CdWizardTest, WithoutDirectCdTheWizardStopsOnTheWelcomePage) {
  Register(false, true);
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    Click(w.cmdNext[0]);
    EXPECT_FALSE(ui.IsShown(w));
  }));
  EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{
                             {"Message", "The program [DirectCD.exe] is not found! The wizard will not continue."}}));
  EXPECT_TRUE(recording.launches.empty());
}

// --- The pages -------------------------------------------------------------------

struct PageCase {
  std::string page;
  std::string buttons;
  std::string title;
  std::string text;
  int top;
};

const std::string kWelcome =
    "This wizard only supports the DirectCD\u00AE software Version 3.0 or later.   If you are sure that "
    "DirectCD\u00AE was already installed on your computer,  please click the 'Next' button,  otherwise click the "
    "'Cancel' button!";
const std::string kFileText = "After entering a file name,  please click the 'Next' button. ";
const std::string kDone = "To close this wizard,  click the 'Finish' button.";

std::vector<PageCase> Pages(bool dragToDisc) {
  const std::string drive =
      dragToDisc ? "After selecting the CD recorder drive, please insert a recordable CD and then click the 'Next' "
                   "button. "
                 : "After selecting the CD recorder drive, please click the 'Next' button.   The DirectCD\u00AE "
                   "program will be launched.  Please insert a blank CD and click the 'format CD' button!   When you "
                   "get the CD Ready dialog box, please click OK and then close the DirectCD\u00AE program!";
  const std::string copied =
      dragToDisc ? "After clicking the 'Next' button,  the Drag-to-Disc Eject options dialog box will appear.  "
                   "Please select the option 'Make this disc readable on any CD or DVD drive',  then click the Eject "
                   "button!"
                 : "After clicking the 'Next' button,  the Eject options dialog box will appear.  Please select the "
                   "option 'Close to Read on Any Computer',  then click the OK button!";
  return {
      {"welcome", "0 5- C", "Welcome to CD Creator Wizard!", kWelcome, 840},
      {"drive", "1 5 C Combo1", "Please Select CD Recorder Drive:", drive, dragToDisc ? 1320 : 1120},
      {"back to welcome", "0 5- C", "Welcome to CD Creator Wizard!", kWelcome, 840},
      {"file", "2 6 C Text1 Check1", "Please Input File Name:", kFileText, 1830},
      {"back to drive", "1 5 C Combo1", "Please Select CD Recorder Drive:", drive, dragToDisc ? 1320 : 1120},
      {"copy running", "3- 7- C-", "The File is being saved to the CD ...", "", 1830},
      {"copy finished", "3 7- C", "The Files have been saved to the CD!", copied, 880},
      {"done", "4 7- C-", "CD Creator Wizard Is Done!", kDone, 1680},
  };
}

TEST_F(CdWizardTest, PageTableTextsAndFocusInBothFlows) {
  for (bool dragToDisc : {false, true}) {
    SCOPED_TRACE(dragToDisc ? "Drag-to-Disc" : "DirectCD");
    Register(true, dragToDisc);
    Format("sr1", 100);
    ui.messages.clear();
    if (dragToDisc) {
      AddWindow("DrgToDsc");
      AddWindow("Drag-to-Disc   Eject Options");
    }
    recording.held_discs = {Disc("sr1")};
    std::vector<PageCase> seen;
    std::vector<std::string> focus, defaults;
    auto see = [&](const std::string& page) {
      seen.push_back({page, Buttons(*wizard), wizard->Label2.Text(), wizard->Label1.Text(), wizard->Label1.Bounds().top});
      focus.push_back(Focused());
      std::string d;
      for (const forms::Button& b : wizard->cmdNext)
        if (b.Default()) d += b.name();
      defaults.push_back(d);
    };
    duringCopy = [&](frmSaveToCD&) { see("copy running"); };
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      see("welcome");
      Click(w.cmdNext[0]);
      see("drive");
      Click(w.cmdNext[5]);
      see("back to welcome");
      Click(w.cmdNext[0]);
      Click(w.cmdNext[1]);
      see("file");
      Click(w.cmdNext[6]);
      see("back to drive");
      Click(w.cmdNext[1]);
      w.Text1.SetText("excerpt.60D");
      Click(w.cmdNext[2]);
      see("copy finished");
      Click(w.cmdNext[3]);
      see("done");
      Click(w.cmdNext[4]);
      EXPECT_FALSE(ui.IsShown(w));
    }));
    const std::vector<PageCase> want = Pages(dragToDisc);
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].page);
      EXPECT_EQ(seen[i].page, want[i].page);
      EXPECT_EQ(seen[i].buttons, want[i].buttons);
      EXPECT_EQ(seen[i].title, want[i].title);
      EXPECT_EQ(seen[i].text, want[i].text);
      EXPECT_EQ(seen[i].top, want[i].top);
    }
    // The button that goes forward has the focus, and is the default, on
    // every page but the file page, where the name is typed.
    EXPECT_EQ(focus, (std::vector<std::string>{"cmdNext(0)", "cmdNext(1)", "cmdNext(0)", "Text1", "cmdNext(1)", "",
                                               "cmdNext(3)", "cmdNext(4)"}));
    EXPECT_EQ(defaults, (std::vector<std::string>{"cmdNext(0)", "cmdNext(1)", "cmdNext(0)", "cmdNext(2)", "cmdNext(1)",
                                                  "cmdNext(3)", "cmdNext(3)", "cmdNext(4)"}));
    // The only question of the run is Drag-to-Disc's format question, asked on each entry of the file page.
    std::vector<RecordedMessage> questions;
    if (dragToDisc)
      questions.assign(2, RecordedMessage{"Message", "Do you want to format this CD?", MessageButtons::YesNo});
    EXPECT_EQ(ui.messages, questions);
  }
}

TEST_F(CdWizardTest, DirectCdIsLaunchedOnEachEntryOfTheFilePageAndBroughtForwardWhenItIsThere) {
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToFile(w);
    // Told the chosen drive (the last), which its 'format CD' then formats.
    EXPECT_EQ(recording.launches,
              (std::vector<std::vector<std::string>>{{"/opt/cd/DirectCD", "--drive", Disc("sr1")}}));
    EXPECT_TRUE(recording.activated.empty());  // no window yet: left alone, no wait
    EXPECT_EQ(ui.yields, 0);
    const platform::WindowId id = AddWindow("DirectCD");
    Click(w.cmdNext[6]);
    Click(w.cmdNext[1]);
    EXPECT_EQ(recording.launches.size(), 2u);
    EXPECT_EQ(recording.activated, std::vector<platform::WindowId>{id});
  }));
  EXPECT_TRUE(keyboard.events.empty());
}

// The operator formats in DirectCD and closes its window: the wizard takes
// the keyboard back for the file name, unless the focus came back by itself
// or the file page was left meanwhile.
TEST_F(CdWizardTest, DirectCdClosedGivesTheKeyboardBackToTheFileName) {
  struct Case {
    std::string name;
    bool shows;         // DirectCD's window appears after the start
    bool focusReturns;  // the desktop gives the focus back to the wizard itself
    bool leave;         // the operator goes Back to the drive page first
    bool activated;     // the wizard activates its own window
  };
  const std::vector<Case> cases = {
      {"the focus stays nowhere", true, false, false, true},
      {"the desktop gives the focus back", true, true, false, false},
      {"the file page was left before", true, false, true, false},
      {"DirectCD never shows", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording.windows.clear();
    recording.activated.clear();
    recording.focused = 0;
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      const platform::WindowId own = ui.WindowIdOf(w);
      recording.windows.push_back({own, "Trimora 4.0"});
      ToFile(w);
      ui.Advance(1000);
      platform::WindowId directCd = 0;
      if (c.shows) {
        directCd = AddWindow("DirectCD");  // started late: seen by the watch
        recording.focused = directCd;
      }
      ui.Advance(1000);
      w.cmdNext[2].SetFocus();  // what the operator's click into DirectCD left behind
      if (c.leave) Click(w.cmdNext[6]);
      std::erase_if(recording.windows, [&](const platform::TopLevelWindow& t) { return t.id == directCd; });
      recording.focused = c.focusReturns ? own : 0;
      ui.Advance(1000);
      EXPECT_EQ(recording.activated, c.activated ? std::vector<platform::WindowId>{own}
                                                 : std::vector<platform::WindowId>{});
      if (c.activated) {
        EXPECT_EQ(recording.focused, own);
        EXPECT_EQ(Focused(), "Text1");
      }
      // Nothing more is watched for.
      recording.activated.clear();
      recording.focused = 0;
      ui.Advance(1000);
      EXPECT_TRUE(recording.activated.empty());
    }));
  }
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CdWizardTest, TargetPathNamesTheDiscFileAndATypedNameIsKeptWithoutOne) {
  Format("sr1", 100);
  fs.asked.clear();
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToFile(w);
    EXPECT_EQ(w.Text1.Text(), "");
    w.Text1.SetText("typed.60D");
    Click(w.cmdNext[6]);
    Click(w.cmdNext[1]);
    EXPECT_EQ(w.Text1.Text(), "typed.60D");
    Click(w.cmdNext[6]);
    choices.target = "  " + dir.File("Video/Lobby.60D") + "  ";
    Click(w.cmdNext[1]);
    EXPECT_EQ(w.Text1.Text(), "Lobby.60D");
    Click(w.cmdNext[2]);
  }));
  // The free space was asked for the file on the chosen disc.
  EXPECT_EQ(fs.asked, std::vector<std::string>{Disc("sr1")});
  EXPECT_EQ(wizard->mFreeMB, 100);
  EXPECT_EQ(copiedPackage.size(), 1u);
}

TEST_F(CdWizardTest, NamesThatAreNoSingleNameAreRefusedAndThePageStays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "You must input a file name!"},
      {"    ", "You must input a file name!"},
      {"a/b.60D", trimora::ui::kOneNameMessage},
      {"/b.60D", trimora::ui::kOneNameMessage},
      {".", trimora::ui::kOneNameMessage},
      {" .. ", trimora::ui::kOneNameMessage},
      // Too long for the disc with its record beside it: 260 characters,
      // and the longest that would fit with the extension added.
      {std::string(260, 'n'), trimora::ui::kNameTooLongMessage},
      {std::string(240, 'n'), trimora::ui::kNameTooLongMessage},
  };
  Format("sr1", 100);
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToFile(w);
    for (const auto& [name, message] : cases) {
      SCOPED_TRACE("name '" + name + "'");
      ui.messages.clear();
      w.Text1.SetText(name);
      Click(w.cmdNext[2]);
      EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{{"Message", message}}));
      EXPECT_EQ(Buttons(w), "2 6 C Text1 Check1");
      EXPECT_EQ(Focused(), "Text1");
    }
    w.Text1.SetText("..a");  // a name that only begins with dots is one name
    Click(w.cmdNext[2]);
  }));
  EXPECT_TRUE(askedPackage.size() == 1 && copiedPackage.size() == 1);
  // 239 characters, ".60D" and ".record.json" make 255 bytes: taken.
  askedPackage.clear();
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToFile(w);
    w.Text1.SetText(std::string(239, 'n'));
    Click(w.cmdNext[2]);
  }));
  EXPECT_EQ(askedPackage.size(), 1u);
}

struct SpaceCase {
  double freeMB;
  std::int32_t neededMB;
  bool package;
  std::string outcome;  // "copy", or the first message
};

TEST_F(CdWizardTest, NeededAndFreeSpaceDecideTheCopy) {
  const std::vector<SpaceCase> cases = {
      {11, 10, true, "copy"},
      {10, 10, false, "The total size of the file you selected is too big to fit on the CD!"},
      {10.4, 10, false, "The total size of the file you selected is too big to fit on the CD!"},
      {10.6, 10, false, "copy"},  // 10.6 MB of room counts as 11: a 10 MB excerpt fits
      {10.5, 10, false, "The total size of the file you selected is too big to fit on the CD!"},  // a half goes to the even 10
      {11.5, 11, false, "copy"},  // a half goes to the even 12: an 11 MB excerpt fits
      {0.5, 1, false, "Disk not ready! Do you want to try again?"},  // half a MB of room rounds to none: the disc is not ready
      {0.25, 1, false, "Disk not ready! Do you want to try again?"},
      {100, 0, false, ""},  // the operator declined a missing package file: closed, no message
  };
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.freeMB) + " MB free, " + std::to_string(c.neededMB) + " needed");
    Format("sr1", c.freeMB);
    neededMB = c.neededMB;
    ui.messages.clear();
    askedPackage.clear();
    copiedPackage.clear();
    ui.messageAnswers = {MessageAnswer::No};
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToFile(w);
      if (c.package) w.Check1.UserClick();
      w.Text1.SetText("x.60D");
      Click(w.cmdNext[2]);
      EXPECT_EQ(ui.IsShown(w), c.outcome == "copy");
    }));
    EXPECT_EQ(askedPackage, std::vector<bool>{c.package});
    if (c.outcome == "copy") {
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_EQ(copiedPackage, std::vector<bool>{c.package});
    } else {
      EXPECT_TRUE(copiedPackage.empty());
      std::vector<std::string> texts;
      if (!c.outcome.empty()) texts.push_back(c.outcome);
      if (c.outcome.starts_with("Disk")) texts.push_back("The wizard will not continue.");
      EXPECT_EQ(ui.MessageTexts(), texts);
    }
  }
}

TEST_F(CdWizardTest, RetryLandsOnTheDrivePageWithNameAndCheckBoxKept) {
  for (bool copyFails : {false, true}) {
    SCOPED_TRACE(copyFails ? "the copy failed" : "no free space");
    ui.messages.clear();
    recording.launches.clear();
    Format("sr1", copyFails ? 100 : 0);
    copyResult = !copyFails;
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToFile(w);
      w.Check1.UserClick();
      w.Text1.SetText("kept.60D");
      Click(w.cmdNext[2]);
      EXPECT_EQ(Buttons(w), "1 5 C Combo1");
      EXPECT_EQ(w.Label2.Text(), "Please Select CD Recorder Drive:");
      EXPECT_EQ(Focused(), "cmdNext(1)");
      EXPECT_EQ(w.Text1.Text(), "kept.60D");
      EXPECT_EQ(w.Check1.Value(), 1);
      Click(w.cmdNext[1]);  // DirectCD is launched again
      EXPECT_EQ(w.Text1.Text(), "kept.60D");
      EXPECT_EQ(Buttons(w), "2 6 C Text1 Check1");
    }));
    EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{
                               {"Message", "Disk not ready! Do you want to try again?", MessageButtons::YesNo}}));
    EXPECT_EQ(recording.launches.size(), 2u);
  }
}

TEST_F(CdWizardTest, TheWindowCannotBeClosedWhileTheCopyRuns) {
  Format("sr1", 100);
  bool closedDuringCopy = true;
  duringCopy = [&](frmSaveToCD& w) {
    EXPECT_FALSE(ui.CloseWindow(w));  // the title bar's close
    w.RequestClose();
    closedDuringCopy = !ui.IsShown(w);
  };
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToCopied(w);
    EXPECT_FALSE(closedDuringCopy);
    EXPECT_EQ(Buttons(w), "3 7- C");
    EXPECT_TRUE(ui.CloseWindow(w));
  }));
}

TEST_F(CdWizardTest, SaveToCdRunsTheRealCopyOntoTheDiscThroughThePages) {
  tools::SampleOptions o;
  o.blocks = 4;
  const std::string sourcePath = dir.File("Lobby.60D");
  tools::WriteSample(sourcePath, o);
  Load(sourcePath);
  ASSERT_TRUE(ui.messages.empty());
  Format("sr1", 100);
  realCopy = true;
  choices.target = "";
  bool finished = false;
  win.ShowCdWizard = [&] {
    const extract::ExcerptRequest r = win.CurrentRequest();
    choices = {r.source, r.target, r.first, r.last, r.sizeMB, win.CdPlan()};
    Run([&](frmSaveToCD& w) {
      ToCopied(w, "Lobby");
      finished = Buttons(w) == "3 7- C" && w.Label2.Text() == "The Files have been saved to the CD!";
    });
  };
  win.Command7_Click();
  EXPECT_TRUE(finished) << ::testing::PrintToString(ui.MessageTexts());
  EXPECT_EQ(ReadAll(Disc("sr1") + "/Lobby.60D"), ReadAll(sourcePath));
}

// --- Drag-to-Disc ---------------------------------------------------------------

// The key events Drag-to-Disc gets for the drive chosen in Combo1, in the
// groups they are sent in: its list (Alt+K); the drive chosen there by the
// keyboard (Home, then Down to it); the choice to format (Alt+F); after a
// new activation, OK (Alt+O). Virtual keys: 18 Alt, 36 Home, 40 Down, 70 F,
// 75 K, 79 O.
const std::vector<std::vector<std::string>> kFormatKeys[] = {
    {{"down 18", "down 75", "up 75", "up 18"},
     {"down 36", "up 36"},
     {"down 18", "down 70", "up 70", "up 18"},
     {"down 18", "down 79", "up 79", "up 18"}},
    {{"down 18", "down 75", "up 75", "up 18"},
     {"down 36", "up 36", "down 40", "up 40"},
     {"down 18", "down 70", "up 70", "up 18"},
     {"down 18", "down 79", "up 79", "up 18"}},
};

// The first groups of kFormatKeys[drive], one after another.
std::vector<std::string> FormatKeys(int drive, std::size_t groups = 4) {
  std::vector<std::string> events;
  for (std::size_t g = 0; g < groups; ++g)
    events.insert(events.end(), kFormatKeys[drive][g].begin(), kFormatKeys[drive][g].end());
  return events;
}

TEST_F(CdWizardTest, DragToDiscRunningIsNotLaunchedAgainAndGetsTheKeysOnlyWithTheFocus) {
  struct Case {
    std::string name;
    int focusDelay;  // HasFocus calls after an activation until the focus is there
    int drive;       // chosen in Combo1
  };
  const std::vector<Case> cases = {
      {"the focus comes at once, the last drive chosen", 0, 1},
      {"the focus comes late, the first drive chosen", 4, 0},
  };
  Register(true, true);
  const platform::WindowId id = AddWindow("DrgToDsc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording.activated.clear();
    recording.focused = 0;
    recording.focus_delay = c.focusDelay;
    keyboard.events.clear();
    keyboard.focusAt.clear();
    platform::WindowId own = 0;
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      own = ui.WindowIdOf(w);
      recording.windows.push_back({own, "Trimora 4.0"});
      ToDrive(w);
      w.Combo1.UserPick(c.drive);
      Click(w.cmdNext[1]);
      EXPECT_EQ(Buttons(w), "2 6 C Text1 Check1");
      EXPECT_EQ(Focused(), "Text1");
      recording.windows.pop_back();
    }));
    EXPECT_TRUE(recording.launches.empty());
    EXPECT_EQ(recording.activated, (std::vector<platform::WindowId>{id, id, own}));
    EXPECT_EQ(keyboard.events, FormatKeys(c.drive));
    EXPECT_EQ(keyboard.focusAt, std::vector<platform::WindowId>(keyboard.events.size(), id))
        << "every key went in while Drag-to-Disc had the focus";
    EXPECT_EQ(recording.focused, own) << "the wizard has the keyboard again for the file name";
    EXPECT_EQ(ui.messages.size(), 1u);  // the format question only
    ui.messages.clear();
  }
}

TEST_F(CdWizardTest, DragToDiscIsLaunchedAndKeyedOnceItsWindowAppears) {
  Register(true, true);
  AddWindow("Drag-to-Disc help");  // begins with neither title
  int yieldsAfterLaunch = 0;
  ui.onYield = [&] {
    Tick();
    if (!recording.launches.empty() && ++yieldsAfterLaunch == 3) AddWindow("DrgToDsc");
  };
  ASSERT_TRUE(Run([&](frmSaveToCD& w) { ToFile(w); }));
  EXPECT_EQ(recording.launches, (std::vector<std::vector<std::string>>{{"/opt/cd/DrgToDsc"}}));
  EXPECT_GE(yieldsAfterLaunch, 3);
  EXPECT_EQ(keyboard.events, FormatKeys(1));
  EXPECT_EQ(ui.messages.size(), 1u);  // the format question only
}

// Each group of keys goes in only while Drag-to-Disc holds the focus. When
// it never gets it, the wizard says that the window could not be brought
// forward; when it had it and another window took it (the operator's click,
// on the wizard or elsewhere), the keys stop at once and the wizard says so.
TEST_F(CdWizardTest, NoKeysWithoutTheFocusInDragToDisc) {
  constexpr platform::WindowId kOwn = 1;  // stands for the wizard's own window
  struct Case {
    std::string name;
    bool window;
    int refuse;      // the activation refused (counted from 1)
    int focusDelay;  // -1: the focus never comes
    int loseAfter;   // the focus goes to takenBy after this many key events (0: never)
    platform::WindowId takenBy;
    std::size_t groups;  // groups of FormatKeys(1) sent
    const char* said;
    bool waited;     // the wizard served the event loop for seconds
  };
  const std::vector<Case> cases = {
      {"the window never appears", false, 0, 0, 0, 0, 0, trimora::ui::kNoDragToDiscMessage, true},
      {"the first activation fails", true, 1, 0, 0, 0, 0, trimora::ui::kNoDragToDiscMessage, false},
      {"the focus never comes", true, 0, -1, 0, 0, 0, trimora::ui::kNoDragToDiscMessage, true},
      {"the operator clicks another window after Alt+K", true, 0, 0, 4, 999, 1, trimora::ui::kFocusTakenMessage,
       false},
      {"the operator clicks the wizard after the drive's keys", true, 0, 0, 8, kOwn, 2,
       trimora::ui::kFocusTakenMessage, false},
      {"the second activation fails", true, 2, 0, 0, 0, 3, trimora::ui::kNoDragToDiscMessage, false},
  };
  Register(true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording.windows.clear();
    recording.activated.clear();
    recording.launches.clear();
    recording.focused = 0;
    recording.focus_delay = c.focusDelay;
    keyboard.events.clear();
    keyboard.focusAt.clear();
    keyboard.onEvent = [&] {
      if (c.loseAfter != 0 && static_cast<int>(keyboard.events.size()) == c.loseAfter) recording.focused = c.takenBy;
    };
    ui.messages.clear();
    recording.refuse = c.refuse;
    if (c.window) AddWindow("DrgToDsc");
    int yields = 0;
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToDrive(w);  // the last drive chosen
      yields = ui.yields;
      Click(w.cmdNext[1]);
      yields = ui.yields - yields;
      EXPECT_EQ(Buttons(w), "2 6 C Text1 Check1");
    }));
    EXPECT_EQ(recording.launches.size(), c.window ? 0u : 1u);
    if (c.waited) {
      EXPECT_GE(yields, 5);  // the wait served the event loop
    } else {
      EXPECT_LT(yields, 5) << "stopped at once";
    }
    EXPECT_EQ(keyboard.events, FormatKeys(1, c.groups));
    EXPECT_EQ(ui.messages.back().title, "Message");
    EXPECT_EQ(ui.messages.back().text, c.said);
  }
  keyboard.onEvent = nullptr;
}

TEST_F(CdWizardTest, NoToTheFormatQuestionLaunchesAndSendsNothing) {
  Register(true, true);
  ui.messageAnswers = {MessageAnswer::No, MessageAnswer::Yes};
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToFile(w);
    EXPECT_TRUE(recording.launches.empty());
    EXPECT_TRUE(keyboard.events.empty());
    EXPECT_TRUE(recording.activated.empty());
    Click(w.cmdNext[6]);
    Click(w.cmdNext[1]);  // asked again; Yes now runs the sequence
  }));
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"Do you want to format this CD?", "Do you want to format this CD?",
                                                         trimora::ui::kNoDragToDiscMessage}));
  EXPECT_EQ(recording.launches.size(), 1u);
}

TEST_F(CdWizardTest, AKeyTheSystemRefusesIsReportedAndTheWizardGoesOn) {
  Register(true, true);
  AddWindow("DrgToDsc");
  keyboard.refuse = 18;  // Alt
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToFile(w);
    EXPECT_EQ(Buttons(w), "2 6 C Text1 Check1");
  }));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].title, "Message");
  EXPECT_TRUE(ui.messages[1].text.starts_with(trimora::ui::kKeysFailedMessage)) << ui.messages[1].text;
  EXPECT_GT(ui.messages[1].text.size(), std::string(trimora::ui::kKeysFailedMessage).size());
}

// --- The door and the eject dialog ---------------------------------------------------

TEST_F(CdWizardTest, DirectCdEjectOpensTheDoorAndMovesOnAtOnce) {
  struct Case {
    std::string name;
    bool held;
    bool image;
    std::vector<std::string> doors;
  };
  const std::vector<Case> cases = {
      {"a drive the disc program holds", true, false, {}},
      {"a drive nobody holds", false, false, {"/dev/sr1"}},
      {"an image recorder nobody holds", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording.recorders[1].image = c.image;
    recording.held_discs.clear();
    recording.doors_opened.clear();
    recording.ejects_asked.clear();
    if (c.held) recording.held_discs = {Disc("sr1")};
    Format("sr1", 100);
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToCopied(w);
      const int lookups = recording.window_lookups;
      const int yields = ui.yields;
      Click(w.cmdNext[3]);
      EXPECT_EQ(recording.window_lookups, lookups);  // no wait for a dialog
      EXPECT_EQ(ui.yields, yields);
      EXPECT_EQ(Buttons(w), "4 7- C-");
    }));
    EXPECT_EQ(recording.ejects_asked, std::vector<std::string>{Disc("sr1")});
    EXPECT_EQ(recording.doors_opened, c.doors);
  }
}

TEST_F(CdWizardTest, DragToDiscEjectWaitsForItsDialogWithTheHourglassAndBringsItForwardTwice) {
  Register(true, true);
  Format("sr1", 100);
  AddWindow("DrgToDsc");
  recording.held_discs = {Disc("sr1")};
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToCopied(w);
    recording.activated.clear();
    platform::WindowId dialog = 0;
    int waited = 0;
    bool busy = true;
    ui.onYield = [&] {
      Tick();
      busy = busy && w.Busy();
      if (++waited == 4) dialog = AddWindow("Drag-to-Disc   Eject Options");
    };
    Click(w.cmdNext[3]);
    EXPECT_EQ(waited, 4);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(w.Busy());
    EXPECT_EQ(recording.activated, (std::vector<platform::WindowId>{dialog, dialog}));
    EXPECT_EQ(Buttons(w), "4 7- C-");
  }));
  EXPECT_EQ(ui.messages.size(), 1u);  // the format question only
}

TEST_F(CdWizardTest, EjectWaitEndsWithAMessageAfterTheTimeOutAndStaysResponsive) {
  Register(true, true);
  Format("sr1", 100);
  AddWindow("DrgToDsc");
  AddWindow("Drag-to-Disc   Eject Options (old)");  // not the exact title
  recording.held_discs = {Disc("sr1")};
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToCopied(w);
    ui.yields = 0;
    std::vector<std::string> during;
    ui.onYield = [&] {
      Tick();
      if (ui.yields <= 2) during.push_back(Buttons(w));
      // A click on the page's button during the wait is taken but starts nothing.
      if (ui.yields == 2) w.cmdNext[3].Click();
    };
    Click(w.cmdNext[3]);
    EXPECT_GE(ui.yields, 60);
    // Next does not invite a click during the wait; the first pass of the
    // event loop, which takes the clicks made during the door call, finds
    // Cancel disabled too; then Cancel is the way out.
    EXPECT_EQ(during, (std::vector<std::string>{"3- 7- C-", "3- 7- C"}));
    EXPECT_FALSE(w.Busy());
    EXPECT_EQ(ui.messages.back(), (RecordedMessage{"Message", trimora::ui::kNoEjectDialogMessage}));
    EXPECT_EQ(Buttons(w), "4 7- C-");
  }));
  EXPECT_EQ(recording.ejects_asked.size(), 1u);
}

// No disc program holds the drive: the wizard says so at once, in either
// flow, instead of waiting for a dialog that cannot come.
TEST_F(CdWizardTest, AnEjectNobodyCanAnswerIsSaidAtOnce) {
  for (bool dragToDisc : {false, true}) {
    SCOPED_TRACE(dragToDisc ? "Drag-to-Disc" : "DirectCD");
    Register(true, dragToDisc);
    Format("sr1", 100);
    recording.recorders[1].image = true;
    ui.messages.clear();
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToCopied(w);
      const int lookups = recording.window_lookups;
      ui.yields = 0;
      Click(w.cmdNext[3]);
      EXPECT_EQ(recording.window_lookups, lookups);
      EXPECT_EQ(ui.yields, 0);
      EXPECT_EQ(ui.messages.back().text, dragToDisc ? trimora::ui::kNobodyHoldsDragToDiscMessage
                                                    : trimora::ui::kNobodyHoldsDirectCdMessage);
      EXPECT_EQ(Buttons(w), "4 7- C-");
    }));
  }
}

// Cancel on the copy-finished page says that the disc was not closed; on
// the other pages Cancel closes without a word.
TEST_F(CdWizardTest, CancelOnTheCopyFinishedPageSaysTheDiscWasNotClosed) {
  for (bool dragToDisc : {false, true}) {
    SCOPED_TRACE(dragToDisc ? "Drag-to-Disc" : "DirectCD");
    Register(true, dragToDisc);
    Format("sr1", 100);
    if (dragToDisc) AddWindow("DrgToDsc");
    ui.messages.clear();
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToCopied(w);
      const std::size_t before = ui.messages.size();
      Click(w.cmdCancel);
      EXPECT_FALSE(ui.IsShown(w));
      ASSERT_EQ(ui.messages.size(), before + 1);
      EXPECT_EQ(ui.messages.back(), (RecordedMessage{"Message", dragToDisc ? trimora::ui::kNotClosedDragToDiscMessage
                                                                           : trimora::ui::kNotClosedDirectCdMessage}));
    }));
    ASSERT_TRUE(Run([&](frmSaveToCD& w) {
      ToFile(w);
      const std::size_t before = ui.messages.size();
      Click(w.cmdCancel);
      EXPECT_FALSE(ui.IsShown(w));
      EXPECT_EQ(ui.messages.size(), before);
    }));
  }
}

TEST_F(CdWizardTest, CancelDuringTheEjectWaitClosesTheWizardWithTheNormalPointer) {
  Register(true, true);
  Format("sr1", 100);
  AddWindow("DrgToDsc");
  recording.held_discs = {Disc("sr1")};
  ASSERT_TRUE(Run([&](frmSaveToCD& w) {
    ToCopied(w);
    const std::size_t messages = ui.messages.size();
    ui.onYield = [&] {
      Tick();
      if (w.Busy() && w.cmdCancel.Enabled()) w.cmdCancel.Click();
    };
    Click(w.cmdNext[3]);
    EXPECT_FALSE(ui.IsShown(w));
    EXPECT_FALSE(w.Busy());
    EXPECT_EQ(ui.messages.size(), messages);  // no time-out message after the close
  }));
}

}  // namespace
}  // namespace trimora::testing

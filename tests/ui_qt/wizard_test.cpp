// The CD wizard in the desktop program, drawn by the real Qt host: the main
// window offers Save To CD when DirectCD is registered, a real click opens
// the wizard, and real clicks walk it through every page on an image
// recorder whose disc folder lies in the test's folder. A screenshot of
// each page lands in the build folder (wizard_*.png).
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/desktop_app.h"
#include "disc/disc_drives.h"
#include "platform/qt/clip_player.h"
#include "platform/x11/x11_keyboard.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tests/ui_qt/gui_helpers.h"
#include "tools/sample_writer.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace trimora::app {
namespace {

using trimora::testing::Screenshot;
using trimora::testing::AnswerMessageBox;
using trimora::testing::Child;
using trimora::testing::Eventually;
using trimora::testing::Press;
using trimora::testing::When;
using trimora::testing::ReadText;
using trimora::testing::WriteText;

// The settings, the drive list and the disc folders of the program, all
// inside the test's folder; set before the program is built.
struct Machine {
  explicit Machine(const trimora::testing::TempDir& dir) {
    WriteText(dir.File("cdrom-info"), "");  // no drive of the kernel's
    // DirectCD's entry names no program: its launch fails, which the wizard
    // does not look at.
    WriteText(dir.File("machine.reg"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DirectCD.exe]\n"
              "@=\"" + dir.File("no-such-directcd") + "\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\n"
              "\"Image\"=\"" + dir.File("disc.iso") + "\"\n"
              "\"Folder\"=\"" + dir.File("disc") + "\"\n");
    WriteText(dir.File("user.reg"), "Windows Registry Editor Version 5.00\n\n");
    setenv("TRIMORA_REGISTRY_DIR", dir.path().c_str(), 1);
    setenv("TRIMORA_DISC_DIR", dir.File("discs").c_str(), 1);
  }
  ~Machine() {
    unsetenv("TRIMORA_REGISTRY_DIR");
    unsetenv("TRIMORA_DISC_DIR");
  }
};

class WizardTest : public ::testing::Test {
 protected:
  WizardTest() : machine(dir), program(TRIMORA_BUILD_DATA_DIR, dir.path(), dir.File("cdrom-info")) {}
  void SetUp() override {
    host = testing::ShowMainWindow(program);
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    testing::CloseMainWindow(program);
    unsetenv("TRIMORA_STANDIN_LOG");
    unsetenv("TRIMORA_STANDIN_DISC");
  }
  // A formatted disc of 700 MB in the image recorder.
  void Format() {
    platform::PosixFileSystem fs;
    ASSERT_TRUE(fs.MakeFolder(dir.File("disc")));
    ASSERT_TRUE(disc::WriteMedium(fs, dir.File("disc"), 700 * 1048576LL));
  }

  QWidget* WizardWindow() { return wizard ? program.ui().HostOf(wizard) : nullptr; }
  // A formatted disc, the Drag-to-Disc stand-in registered (logging to log
  // and holding the disc) and a sample of two blocks loaded from source.
  // The stand-in of an earlier case must have ended first (it ends when that
  // case's folder is gone): the wizard keys the one it finds running.
  void WithStandIn(const std::string& log, const std::string& source) {
    Format();
    platform::x11::X11System x11;
    QElapsedTimer t;
    t.start();
    while (x11.FindWindow("DrgToDsc") != 0 && t.elapsed() < 20000) QTest::qWait(50);
    ASSERT_EQ(x11.FindWindow("DrgToDsc"), 0u) << "the stand-in of an earlier case still runs";
    std::ofstream(dir.File("machine.reg"), std::ios::app)
        << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DrgToDsc.exe]\n"
        << "@=\"" << TRIMORA_STANDIN << "\"\n\n";
    setenv("TRIMORA_STANDIN_LOG", log.c_str(), 1);
    setenv("TRIMORA_STANDIN_DISC", dir.File("disc").c_str(), 1);
    tools::SampleOptions o;
    o.blocks = 2;
    tools::WriteSample(source, o);
    program.OpenSource(source);
    program.wizardBuilt = [&](ui::frmSaveToCD& w) { wizard = &w; };
  }

  trimora::testing::TempDir dir;
  Machine machine;
  DesktopApp program;
  platform::qt::FormHost* host = nullptr;
  ui::frmSaveToCD* wizard = nullptr;
};

TEST_F(WizardTest, SaveToCdOpensTheWizardAndRealClicksWalkEveryPage) {
  Format();
  tools::SampleOptions o;
  o.blocks = 8;
  const std::string source = dir.File("Lobby.60D");
  tools::WriteSample(source, o);
  program.OpenSource(source);

  QPushButton* saveToCd = host->findChild<QPushButton*>("Command7");
  ASSERT_NE(saveToCd, nullptr);
  ASSERT_TRUE(saveToCd->isVisible()) << "DirectCD is registered";
  EXPECT_EQ(saveToCd->text(), "Save To CD");
  Screenshot(host, "wizard_main_window");

  program.wizardBuilt = [&](ui::frmSaveToCD& w) { wizard = &w; };
  bool clipShown = false;
  std::string runningShot;
  // A picture of the copy page while the copy runs (it serves the event
  // loop after each block).
  When([&] {
         QWidget* w = WizardWindow();
         auto* bar = w ? w->findChild<QProgressBar*>("ProgressBar1") : nullptr;
         return bar && bar->isVisible() && bar->value() > 0 && bar->value() < bar->maximum();
       },
       [&] {
         auto* clip = WizardWindow()->findChild<platform::qt::ClipPlayer*>("Animation1");
         clipShown = clip && clip->HasClip() && clip->isVisible();
         runningShot = Screenshot(WizardWindow(), "wizard_copy_running");
       },
       30000, nullptr, true);

  bool timedOut = false;
  std::vector<std::string> titles;
  std::string nobodyHolds;
  When([&] { return WizardWindow() && WizardWindow()->isVisible(); },
       [&] {
         QWidget* w = WizardWindow();
         EXPECT_EQ(w->windowTitle(), "Trimora 4.0");
         auto title = [&] { titles.push_back(Child<QLabel>(w, "Label2")->text().toStdString()); };
         title();
         Screenshot(w, "wizard_welcome");
         Press(w, "cmdNext(0)");
         title();
         QComboBox* drives = Child<QComboBox>(w, "Combo1");
         EXPECT_TRUE(drives->isVisible());
         EXPECT_EQ(drives->currentText().toStdString(), "disc.iso (disc.iso)");
         EXPECT_EQ(drives->toolTip().toStdString(), dir.File("disc.iso") + "\nFiles on the disc: " + dir.File("disc"));
         Screenshot(w, "wizard_drive");
         Press(w, "cmdNext(1)");
         title();
         QLineEdit* name = Child<QLineEdit>(w, "Text1");
         EXPECT_TRUE(name->isVisible());
         EXPECT_EQ(name->text(), "");  // no target chosen: nothing proposed
         QTest::keyClicks(name, "Lobby.60D");
         QCheckBox* package = Child<QCheckBox>(w, "Check1");
         QTest::mouseClick(package, Qt::LeftButton, {}, QPoint(8, package->height() / 2));
         EXPECT_TRUE(package->isChecked());
         Screenshot(w, "wizard_file");
         QTest::mouseClick(package, Qt::LeftButton, {}, QPoint(8, package->height() / 2));  // the excerpt alone
         Press(w, "cmdNext(2)");  // returns when the copy has run
         title();
         Screenshot(w, "wizard_copy_finished");
         // No disc program holds the image recorder (DirectCD's entry names
         // none): the wizard says so at once.
         AnswerMessageBox(QMessageBox::Ok, nullptr, &nobodyHolds);
         Press(w, "cmdNext(3)");
         title();
         EXPECT_FALSE(Child<QPushButton>(w, "cmdCancel")->isEnabled());
         Screenshot(w, "wizard_done");
         Press(w, "cmdNext(4)");
       },
       30000, &timedOut);
  QTest::mouseClick(saveToCd, Qt::LeftButton);  // returns when the wizard has closed
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(titles, (std::vector<std::string>{"Welcome to CD Creator Wizard!", "Please Select CD Recorder Drive:",
                                              "Please Input File Name:", "The Files have been saved to the CD!",
                                              "CD Creator Wizard Is Done!"}));
  EXPECT_EQ(nobodyHolds, ui::kNobodyHoldsDirectCdMessage);
  EXPECT_FALSE(runningShot.empty());
  EXPECT_TRUE(clipShown) << "the copy animation plays";
  EXPECT_EQ(trimora::testing::ReadAll(dir.File("disc/Lobby.60D")), trimora::testing::ReadAll(source));
  EXPECT_TRUE(host->isEnabled() && host->isVisible()) << "the main window is back";
}

// Three recorders whose long names differ only at their end: the closed
// list still tells them apart (shortened in the middle), the open list shows
// them whole; Escape on the drive page is Cancel and closes the wizard, while
// on a page whose Cancel is disabled it does nothing.
TEST_F(WizardTest, LongRecorderNamesStayApartAndEscapeIsCancel) {
  std::string reg =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DirectCD.exe]\n"
      "@=\"" + dir.File("no-such-directcd") + "\"\n\n";
  for (int i = 1; i <= 3; ++i)
    reg += "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder " + std::to_string(i) + "]\n"
           "\"Name\"=\"Evidence room recorder of the second floor, east wing\"\n"
           "\"Image\"=\"" + dir.File("floor2-east-" + std::to_string(i) + ".iso") + "\"\n"
           "\"Folder\"=\"" + dir.File("disc" + std::to_string(i)) + "\"\n\n";
  WriteText(dir.File("machine.reg"), reg);
  tools::SampleOptions o;
  o.blocks = 2;
  program.OpenSource([&] {
    const std::string source = dir.File("Lobby.60D");
    tools::WriteSample(source, o);
    return source;
  }());
  program.wizardBuilt = [&](ui::frmSaveToCD& w) { wizard = &w; };
  bool timedOut = false, closedByEscape = false, keptOnWelcome = false;
  std::vector<QImage> closed;
  int popupWidth = 0, widest = 0;
  When([&] { return WizardWindow() && WizardWindow()->isVisible(); },
       [&] {
         QWidget* w = WizardWindow();
         // The welcome page's Cancel is disabled while the disc programs are
         // looked up; on the page itself it is enabled.
         Press(w, "cmdNext(0)");
         auto* drives = Child<QComboBox>(w, "Combo1");
         ASSERT_EQ(drives->count(), 3);
         for (int i = 0; i < 3; ++i) {
           drives->setCurrentIndex(i);
           closed.push_back(drives->grab().toImage());
           widest = std::max(widest, drives->fontMetrics().horizontalAdvance(drives->itemText(i)));
         }
         drives->showPopup();
         QTest::qWait(200);
         popupWidth = drives->view()->width();
         trimora::testing::ScreenPicture("drive_list_long_names",
                                         w->frameGeometry().united(drives->view()->window()->frameGeometry()));
         drives->hidePopup();
         Screenshot(w, "drive_list_closed");
         auto* cancel = Child<QPushButton>(w, "cmdCancel");
         cancel->setEnabled(false);  // as while a wait runs: Escape does nothing then
         QTest::keyClick(w, Qt::Key_Escape);
         keptOnWelcome = WizardWindow() != nullptr && WizardWindow()->isVisible();
         cancel->setEnabled(true);
         QTest::keyClick(drives, Qt::Key_Escape);
         closedByEscape = WizardWindow() == nullptr || !WizardWindow()->isVisible();
       },
       30000, &timedOut);
  QTest::mouseClick(host->findChild<QPushButton*>("Command7"), Qt::LeftButton);  // returns when the wizard has closed
  ASSERT_FALSE(timedOut);
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_NE(closed[0], closed[1]) << "the closed list shows the end of the name that tells them apart";
  EXPECT_NE(closed[1], closed[2]);
  EXPECT_GE(popupWidth, widest) << "the open list shows every name whole";
  EXPECT_TRUE(keptOnWelcome) << "Escape with Cancel disabled";
  EXPECT_TRUE(closedByEscape);
}

// Drag-to-Disc is a program of its own here (a stand-in): the wizard starts
// it, waits for its window, activates it and its real key events press the
// K, F and O buttons; the door step has it show its eject dialog late, and
// the wizard waits for it with the events served and brings it forward.
TEST_F(WizardTest, DragToDiscIsStartedKeyedAndItsEjectDialogBroughtForward) {
  const std::string log = dir.File("standin.log"), source = dir.File("source.60D");
  WithStandIn(log, source);
  ASSERT_FALSE(HasFailure());

  std::string question;
  bool timedOut = false, busySeen = false;
  When([&] { return WizardWindow() && WizardWindow()->isVisible(); },
       [&] {
         QWidget* w = WizardWindow();
         Press(w, "cmdNext(0)");
         EXPECT_EQ(Child<QLabel>(w, "Label1")->text().toStdString(),
                   "After selecting the CD recorder drive, please insert a recordable CD and then click the 'Next' "
                   "button. ");
         trimora::testing::AnswerMessageBox(QMessageBox::Yes, nullptr, &question);
         Press(w, "cmdNext(1)");  // returns once the keys are sent
         When([&] { return ReadText(log) == "K\nF\nO\n"; },
              [&, w] {
                QTest::keyClicks(Child<QLineEdit>(w, "Text1"), "cut.60D");
                Press(w, "cmdNext(2)");
                // While the wizard waits for the eject dialog.
                When([&] { return wizard->Busy(); }, [&] { busySeen = true; }, 20000, nullptr, true);
                Press(w, "cmdNext(3)");
                Screenshot(w, "wizard_done_drag_to_disc");
                Press(w, "cmdNext(4)");
              },
              20000, &timedOut);
       },
       30000, &timedOut);
  QTest::mouseClick(host->findChild<QPushButton*>("Command7"), Qt::LeftButton);  // returns when the wizard closed
  wizard = nullptr;
  // The stand-in tells of the focus its dialog got when it gets to it.
  Eventually([&] { return ReadText(log).find("active") != std::string::npos; });
  ASSERT_FALSE(timedOut) << ReadText(log);
  EXPECT_EQ(question, "Do you want to format this CD?");
  EXPECT_TRUE(busySeen) << "the hourglass while waiting";
  const std::string events = ReadText(log);
  EXPECT_TRUE(events.starts_with("K\nF\nO\neject\n") && events.find("active") != std::string::npos) << events;
  EXPECT_EQ(trimora::testing::ReadAll(dir.File("disc/cut.60D")), trimora::testing::ReadAll(source));
}

// The display's keyboard, with the operator's hand in between: once after
// events key events have gone out, click() runs before the next one.
class ClickingKeyboard : public platform::Keyboard {
 public:
  ClickingKeyboard(std::unique_ptr<platform::Keyboard> keys, int events, std::function<void()> click)
      : keys_(std::move(keys)), left_(events), click_(std::move(click)) {}
  bool KeyDown(int vk) override { return Before() && keys_->KeyDown(vk); }
  bool KeyUp(int vk) override { return Before() && keys_->KeyUp(vk); }
  int KeyCode(char32_t ch) override { return keys_->KeyCode(ch); }

 private:
  bool Before() {
    if (left_-- == 0) click_();
    return true;
  }
  std::unique_ptr<platform::Keyboard> keys_;
  int left_;
  std::function<void()> click_;
};

// A real click on the wizard (through the X server) after Alt+K has gone
// to Drag-to-Disc, served as the event loop serves it during a wait. With
// a window manager its click binding hands the keyboard to the wizard: the
// keys stop there, and the wizard says that the keyboard was taken, not
// that Drag-to-Disc could not be brought forward. Without one a click moves
// no focus (the X server's focus stays where it was set), so the keys go on
// into Drag-to-Disc and nothing is said.
TEST_F(WizardTest, AClickOnTheWizardWhileItsKeysGoToDragToDiscIsSaidWhenItTakesTheKeyboard) {
  const bool manager = std::getenv("TRIMORA_TEST_WM") != nullptr;
  const std::string log = dir.File("standin.log"), source = dir.File("source.60D");
  WithStandIn(log, source);
  ASSERT_FALSE(HasFailure());
  platform::x11::X11System x11;
  Display* pointer = XOpenDisplay(nullptr);
  ASSERT_NE(pointer, nullptr);
  std::string error;
  std::unique_ptr<platform::x11::X11Keyboard> keys = platform::x11::X11Keyboard::Open(nullptr, &error);
  ASSERT_TRUE(keys) << error;
  bool tookFocus = false;
  program.UseKeyboard(std::make_unique<ClickingKeyboard>(std::move(keys), 4, [&] {
    const QPoint at = Child<QLabel>(WizardWindow(), "Label2")->mapToGlobal(QPoint(20, 8));
    XTestFakeMotionEvent(pointer, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(pointer, 1, True, CurrentTime);
    XTestFakeButtonEvent(pointer, 1, False, CurrentTime);
    XSync(pointer, False);
    const platform::WindowId own = program.ui().WindowIdOf(*wizard);
    QElapsedTimer t;
    t.start();
    while (!(tookFocus = x11.HasFocus(own)) && t.elapsed() < (manager ? 10000 : 1000)) QTest::qWait(20);
  }));

  // Any message after the format question, until the wizard has closed.
  struct Said {
    bool over = false;
    std::string text;
  };
  auto said = std::make_shared<Said>();
  When([said] {
         auto* box = trimora::testing::FindWindow<QMessageBox>();
         return said->over || (box && box->text().toStdString() != ui::kFormatQuestion);
       },
       [said] {
         if (said->over) return;
         auto* box = trimora::testing::FindWindow<QMessageBox>();
         said->text = box->text().toStdString();
         trimora::testing::Screenshot(box, "wizard_focus_taken");
         box->button(QMessageBox::Ok)->click();
       },
       120000);
  std::string question;
  bool timedOut = false;
  When([&] { return WizardWindow() && WizardWindow()->isVisible(); },
       [&] {
         QWidget* w = WizardWindow();
         Press(w, "cmdNext(0)");
         AnswerMessageBox(QMessageBox::Yes, nullptr, &question);
         Press(w, "cmdNext(1)");  // returns once the keys are sent or stopped
         QTest::qWait(500);       // what reached Drag-to-Disc has been logged
         Press(w, "cmdCancel");
       },
       30000, &timedOut);
  QTest::mouseClick(host->findChild<QPushButton*>("Command7"), Qt::LeftButton);  // returns when the wizard closed
  wizard = nullptr;
  said->over = true;
  QTest::qWait(100);
  XCloseDisplay(pointer);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(question, ui::kFormatQuestion);
  if (manager) {
    EXPECT_TRUE(tookFocus) << "the click did not take the keyboard";
    EXPECT_EQ(said->text, ui::kFocusTakenMessage);
    EXPECT_EQ(ReadText(log), "K\n") << "the keys after the click are not sent";
  } else {
    EXPECT_FALSE(tookFocus) << "a click moved the focus without a window manager";
    EXPECT_EQ(said->text, "");
    EXPECT_EQ(ReadText(log), "K\nF\nO\n") << "the keys went on into Drag-to-Disc";
  }
}

}  // namespace
}  // namespace trimora::app

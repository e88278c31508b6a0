// The CD wizard in the desktop program, drawn by the real Qt host: the main
// window offers Save To CD when DirectCD is registered, a real click opens
// the wizard, and real clicks walk it through every page on an image
// recorder whose disc folder lies in the test's folder. A screenshot of
// each page lands in the build folder (wizard_*.png). The copy is stood in
// for by the wizard's test hook, which drives the progress controls as the
// copy does.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/desktop_app.h"
#include "platform/disc_drives.h"
#include "platform/qt/clip_player.h"
#include "tests/common/temp_dir.h"
#include "tests/ui_qt/gui_helpers.h"
#include "tools/sample_writer.h"

namespace trimora::app {
namespace {

using trimora::testing::Screenshot;
using trimora::testing::When;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The settings, the drive list and the disc folders of the program, all
// inside the test's folder; set before the program is built.
struct Machine {
  explicit Machine(const trimora::testing::TempDir& dir) {
    WriteText(dir.File("cdrom-info"), "");  // no drive of the kernel's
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
    program.Show();
    host = program.ui().HostOf(&program.window());
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    if (program.ui().HostOf(&program.window())) {
      program.window().RequestClose();
      program.WaitClosed();
    }
  }
  // A formatted disc of 700 MB in the image recorder.
  void Format() {
    platform::PosixSystem system;
    platform::PosixFileSystem fs;
    ASSERT_TRUE(system.MakeFolder(dir.File("disc")));
    ASSERT_TRUE(platform::WriteMedium(fs, dir.File("disc"), 700 * 1048576LL));
  }
  template <typename T>
  static T* In(QWidget* window, const char* name) {
    T* w = window->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static void Press(QWidget* window, const char* name) {
    QPushButton* b = In<QPushButton>(window, name);
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  trimora::testing::TempDir dir;
  Machine machine;
  DesktopApp program;
  platform::qt::FormHost* host = nullptr;
};

TEST_F(WizardTest, SaveToCdOpensTheWizardAndRealClicksWalkEveryPage) {
  Format();
  tools::SampleOptions o;
  o.blocks = 4;
  const std::string source = dir.File("Lobby.60D");
  tools::WriteSample(source, o);
  program.OpenSource(source);

  QPushButton* saveToCd = host->findChild<QPushButton*>("Command7");
  ASSERT_NE(saveToCd, nullptr);
  ASSERT_TRUE(saveToCd->isVisible()) << "DirectCD is registered";
  EXPECT_EQ(saveToCd->text(), "Save To CD");
  Screenshot(host, "wizard_main_window");

  ui::frmSaveToCD* wizard = nullptr;
  std::vector<bool> copied;
  std::string runningShot;
  program.wizardBuilt = [&](ui::frmSaveToCD& w) {
    wizard = &w;
    w.filesSizeForTest = [](bool&) { return 10; };
    // What the copy shows: the bar, the percentage and the animation.
    w.copyFilesForTest = [&](bool& blnVS) {
      copied.push_back(blnVS);
      w.Animation1.Open(TRIMORA_BUILD_DATA_DIR "/FILECOPY.avi");
      w.Animation1.SetVisible(true);
      w.Animation1.Play();
      w.ProgressBar1.SetVisible(true);
      w.Label3.SetVisible(true);
      for (int p = 0; p <= 100; p += 20) {
        w.Progress(p, 0, 0);
        program.ui().Yield();
        if (p == 40) runningShot = Screenshot(program.ui().HostOf(&w), "wizard_copy_running");
      }
      w.Animation1.Stop();
      w.Animation1.SetVisible(false);
      w.ProgressBar1.SetVisible(false);
      w.Label3.SetVisible(false);
      return true;
    };
  };

  bool timedOut = false;
  std::vector<std::string> titles;
  When([&] { return wizard && program.ui().HostOf(wizard) && program.ui().HostOf(wizard)->isVisible(); },
       [&] {
         QWidget* w = program.ui().HostOf(wizard);
         EXPECT_EQ(w->windowTitle(), "Trimora 4.0");
         auto title = [&] { titles.push_back(In<QLabel>(w, "Label2")->text().toStdString()); };
         title();
         Screenshot(w, "wizard_welcome");
         Press(w, "cmdNext(0)");
         title();
         QComboBox* drives = In<QComboBox>(w, "Combo1");
         EXPECT_TRUE(drives->isVisible());
         EXPECT_EQ(drives->currentText().toStdString(), dir.File("disc"));
         Screenshot(w, "wizard_drive");
         Press(w, "cmdNext(1)");
         title();
         QLineEdit* name = In<QLineEdit>(w, "Text1");
         EXPECT_TRUE(name->isVisible());
         EXPECT_EQ(name->text(), "");  // no target chosen: nothing proposed
         QTest::keyClicks(name, "Lobby.60D");
         QCheckBox* package = In<QCheckBox>(w, "Check1");
         QTest::mouseClick(package, Qt::LeftButton, {}, QPoint(8, package->height() / 2));
         EXPECT_TRUE(package->isChecked());
         Screenshot(w, "wizard_file");
         Press(w, "cmdNext(2)");  // returns when the copy has run
         title();
         Screenshot(w, "wizard_copy_finished");
         Press(w, "cmdNext(3)");
         title();
         EXPECT_FALSE(In<QPushButton>(w, "cmdCancel")->isEnabled());
         Screenshot(w, "wizard_done");
         Press(w, "cmdNext(4)");
       },
       30000, &timedOut);
  QTest::mouseClick(saveToCd, Qt::LeftButton);  // returns when the wizard has closed
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(titles, (std::vector<std::string>{"Welcome to CD Creator Wizard!", "Please Select CD Recorder Drive:",
                                              "Please Input File Name:", "The Files have been saved to the CD!",
                                              "CD Creator Wizard Is Done!"}));
  EXPECT_EQ(copied, std::vector<bool>{true});
  EXPECT_FALSE(runningShot.empty());
  EXPECT_TRUE(host->isEnabled() && host->isVisible()) << "the main window is back";
}

}  // namespace
}  // namespace trimora::app

// The window of the held discs, in the disc program in this process (on
// Qt's offscreen platform, the files the test's own): a new start that holds
// again three discs formatted earlier lists them in one window, each with
// its own Eject; the eject dialog stands for its disc meanwhile while the
// others stay offered, and a disc written says so in its row until the
// operator closes it. Built into the fault test's program, whose main()
// makes the one offscreen QApplication.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_drives.h"
#include "disc/disc_program.h"
#include "disc/held_window.h"
#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"

namespace trimora::disc {
namespace {

using trimora::testing::Eventually;

const char* const kNames[] = {"First Recorder", "Second Recorder", "Third Recorder"};

// The shown top-level windows whose title begins with title.
std::vector<QWidget*> Shown(const QString& title) {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().startsWith(title)) found.push_back(w);
  return found;
}

// The buttons of window captioned text, in the order the rows list them.
std::vector<QPushButton*> Buttons(QWidget* window, const QString& text) {
  std::vector<QPushButton*> found;
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisibleTo(window)) found.push_back(b);
  std::sort(found.begin(), found.end(),
            [window](QPushButton* a, QPushButton* b) { return a->mapTo(window, QPoint()).y() < b->mapTo(window, QPoint()).y(); });
  return found;
}

// The words of the row around button.
QString RowWords(QPushButton* button) {
  for (QWidget* box = button->parentWidget(); box; box = box->parentWidget())
    if (QLabel* l = box->findChild<QLabel*>(); l && l->wordWrap()) return l->text();
  return {};
}

class HeldDiscsTest : public ::testing::Test {
 protected:
  HeldDiscsTest() {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < 3; ++i) {
      reg += "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder " + std::to_string(i + 1) +
             "]\r\n\"Name\"=\"" + kNames[i] + "\"\r\n\"SizeMB\"=\"20\"\r\n\"Image\"=\"" + Image(i) + "\"\r\n";
      // Formatted by an earlier run, with an excerpt staged.
      std::filesystem::create_directories(Folder(i));
      EXPECT_TRUE(WriteMedium(files_, Folder(i), 20 * 1048576));
      testing::WriteText(Folder(i) + "/excerpt.60D", std::string(1000 + i, 'e'));
    }
    testing::WriteText(dir_.File("machine.reg"), reg);
  }
  std::string Image(int i) const { return dir_.File("out/disc" + std::to_string(i) + ".iso"); }
  std::string Folder(int i) const { return Image(i) + ".disc"; }

  testing::TempDir dir_;
  platform::PosixFileSystem files_;
  platform::PosixSystem posixSystem_{dir_.File("no-cdrom-info")};
  platform::RecordingSystem system_{posixSystem_};
  platform::RegistryFileStore settings_{files_, dir_.File("machine.reg"), dir_.File("user.reg")};
};

TEST_F(HeldDiscsTest, ANewStartListsEveryHeldDiscInOneWindowEachWithItsEject) {
  DiscProgram program(Role::DragToDisc, "", system_, files_, settings_);
  program.Show();
  ASSERT_TRUE(Eventually([] { return !Shown("Formatted disc").empty(); }));
  const std::vector<QWidget*> windows = Shown("Formatted disc");
  ASSERT_EQ(windows.size(), 1u) << "one window for the held discs";
  QWidget* list = windows[0];
  EXPECT_EQ(list->windowTitle(), "Formatted discs");
  std::vector<QPushButton*> ejects = Buttons(list, "&Eject");
  ASSERT_EQ(ejects.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(RowWords(ejects[i]).contains(kNames[i])) << RowWords(ejects[i]).toStdString();
    EXPECT_TRUE(RowWords(ejects[i]).contains(QString::fromStdString(Folder(i))));
  }
  EXPECT_FALSE(list->close()) << "the window stays while it holds discs";

  // The second disc's Eject opens its eject dialog; the others stay offered.
  ejects[1]->click();
  ASSERT_TRUE(Eventually([] { return !Shown("Drag-to-Disc   Eject Options").empty(); }));
  QPointer<QWidget> dialog = Shown("Drag-to-Disc   Eject Options")[0];
  bool names = false;
  for (QLabel* l : dialog->findChildren<QLabel*>()) names = names || l->text().contains(kNames[1]);
  EXPECT_TRUE(names) << "the dialog is the second disc's";
  EXPECT_TRUE(list->isVisible()) << "the other discs stay offered";
  EXPECT_FALSE(ejects[1]->isEnabled()) << "its dialog stands for the disc being ejected";
  EXPECT_TRUE(ejects[0]->isEnabled() && ejects[2]->isEnabled());
  // Closed without burning: back to the list, its Eject offered again.
  static_cast<QDialog*>(dialog.data())->reject();
  ASSERT_TRUE(Eventually([&] { return ejects[1]->isEnabled(); }));
  EXPECT_TRUE(list->isVisible());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(MediumCapacity(files_, Folder(i)).has_value()) << "nothing burnt";
}

// One disc: the window is that disc's ("Formatted disc in NAME"), the eject
// dialog stands for it, and once written the row says so until closed.
TEST(HeldDiscsWindow, ADiscWrittenSaysSoUntilItsRowIsClosed) {
  platform::CdRecorder first, second;
  first.name = "First Recorder";
  first.image = true;
  first.device = "/discs/first.iso";
  first.discFolder = "/discs/first.iso.disc";
  second = first;
  second.name = "Second Recorder";
  second.discFolder = "/discs/second.iso.disc";
  HeldDiscsWindow window("Drag-to-Disc", nullptr);
  std::vector<std::string> ejected;
  int dismissed = 0;
  QObject::connect(&window, &HeldDiscsWindow::EjectClicked,
                   [&](const QString& folder) { ejected.push_back(folder.toStdString()); });
  QObject::connect(&window, &HeldDiscsWindow::Dismissed, [&] { ++dismissed; });
  window.Held(first);
  window.ShowQuietly();
  EXPECT_EQ(window.windowTitle(), "Formatted disc in First Recorder");
  window.Ejecting(first.discFolder, true);
  EXPECT_FALSE(window.Offers()) << "the eject dialog stands for the one disc";
  window.Ejecting(first.discFolder, false);
  window.Held(second);
  EXPECT_EQ(window.windowTitle(), "Formatted discs");
  std::vector<QPushButton*> ejects = Buttons(&window, "&Eject");
  ASSERT_EQ(ejects.size(), 2u);
  ejects[1]->click();
  EXPECT_EQ(ejected, std::vector<std::string>{second.discFolder});

  window.Written(second.discFolder, "The image /discs/second.iso was written and checked.");
  window.Released(second.discFolder);
  EXPECT_EQ(Buttons(&window, "&Close").size(), 1u) << "the written disc's row stays, with Close";
  EXPECT_FALSE(window.close()) << "a disc is still held";
  window.Released(first.discFolder);
  EXPECT_EQ(window.windowTitle(), "Disc written");
  ASSERT_EQ(Buttons(&window, "&Close").size(), 1u);
  EXPECT_EQ(RowWords(Buttons(&window, "&Close")[0]), "The image /discs/second.iso was written and checked.");
  Buttons(&window, "&Close")[0]->click();
  EXPECT_FALSE(window.Lists());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(dismissed, 1);
}

}  // namespace
}  // namespace trimora::disc

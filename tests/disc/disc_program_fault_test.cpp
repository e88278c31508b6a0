// The disc program in this process, on the fake platform: an image recorder
// declared in a settings file of the test, the desktop a recording system,
// the files a fault double over the test's folder. Formatting and burning
// meet the faults of a disc (a folder that cannot be emptied or made, a
// medium file that cannot be written, an image that cannot be made, flushed
// or named): each ends with the program's own words, and nothing staged on
// the disc, no earlier image and no other file is lost.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_program.h"
#include "disc/disc_drives.h"
#include "platform/fake/faulty_files.h"
#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/eventually.h"
#include "tests/common/own_folders.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"

namespace trimora::disc {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;
using trimora::testing::Eventually;
using trimora::testing::WriteText;

// Every regular file below folder, by its path relative to it, with its bytes.
Files Snapshot(const std::string& folder) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), folder).string()] = testing::ReadAll(e.path().string());
  return files;
}

QWidget* TopLevel(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

template <class T>
T* Child(QWidget* parent, const QString& text) {
  for (T* c : parent->findChildren<T*>())
    if (c->text() == text) return c;
  return nullptr;
}

// The label of a window that says what happened (the one that wraps).
QString Said(QWidget* window) {
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->wordWrap()) return l->text();
  return {};
}

constexpr const char* kEjectTitle = "Drag-to-Disc   Eject Options";
constexpr const char* kEarlierImage = "an earlier disc";

class DiscProgramFault : public ::testing::Test {
 protected:
  DiscProgramFault() {
    std::filesystem::create_directories(dir_.File("out"));
    WriteText(dir_.File("machine.reg"),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\r\n"
              "\"Name\"=\"Test Recorder\"\r\n\"SizeMB\"=\"20\"\r\n\"Image\"=\"" + image_ + "\"\r\n"
              "\"Folder\"=\"" + folder_ + "\"\r\n");
  }
  ~DiscProgramFault() override { delete answering_; }

  void Start() {
    program_ = std::make_unique<DiscProgram>(Role::DragToDisc, folder_, system_, *faulty_, settings_);
    program_->Show();
    ASSERT_TRUE(Eventually([] { return TopLevel("DrgToDsc") != nullptr; }));
  }
  // A disc formatted by an earlier run, holding staged files.
  void Staged() {
    std::filesystem::create_directories(folder_ + "/Vistane");
    ASSERT_TRUE(WriteMedium(posix_, folder_, 20 * 1048576));
    WriteText(folder_ + "/clip.60D", std::string(300000, 'c'));
    WriteText(folder_ + "/Vistane/viewer.exe", "the viewer");
  }
  // Every question the program asks is answered Yes from now on, and kept.
  void AnswerYes() {
    answering_ = new QTimer;
    QObject::connect(answering_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      asked_.push_back(box->text().toStdString());
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    });
    answering_->start(10);
  }
  // Formats the drive as the wizard's keys do; what the program says.
  std::string Format() {
    QWidget* w = TopLevel("DrgToDsc");
    Child<QRadioButton>(w, "&Format the disc for writing files")->click();
    Child<QPushButton>(w, "&OK")->click();
    return Said(w).toStdString();
  }
  // Ejects the held disc: the burn, to its end; what the eject dialog, or
  // the program once the disc is closed, says.
  std::string Eject() {
    QWidget* held = TopLevel("Formatted disc in Test Recorder");
    if (!held) return "(no disc held)";
    Child<QPushButton>(held, "&Eject")->click();
    QPointer<QWidget> dialog;
    if (!Eventually([&] { return (dialog = TopLevel(kEjectTitle)) != nullptr; })) return "(no dialog)";
    Child<QPushButton>(dialog, "&Eject")->click();
    // Closed (and gone) once the disc is written, else open again for a retry.
    auto open = [&] { return dialog && dialog->isVisible(); };
    const bool ended = Eventually([&] { return !open() || (EjectReady() && !Said(dialog).isEmpty()); });
    if (!ended) return "(the burn did not end)";
    return (open() ? Said(dialog) : Said(TopLevel("DrgToDsc"))).toStdString();
  }
  // The eject dialog is open with Eject ready: the disc can be ejected again.
  bool EjectReady() const {
    QWidget* dialog = TopLevel(kEjectTitle);
    QPushButton* eject = dialog ? Child<QPushButton>(dialog, "&Eject") : nullptr;
    return eject && eject->isEnabled();
  }
  bool Held() const { return TopLevel("Formatted disc in Test Recorder") != nullptr; }
  // The program ends; the next case starts with a sound disc.
  void End() {
    program_.reset();
    QApplication::processEvents();
    delete answering_;
    answering_ = nullptr;
    asked_.clear();
    faulty_ = std::make_unique<platform::FaultyFileSystem>(posix_);
  }

  testing::TempDir dir_;
  const std::string image_ = dir_.File("out/disc.iso");
  const std::string folder_ = dir_.File("disc");
  platform::PosixFileSystem posix_;
  std::unique_ptr<platform::FaultyFileSystem> faulty_ = std::make_unique<platform::FaultyFileSystem>(posix_);
  platform::PosixSystem posixSystem_{dir_.File("no-cdrom-info")};
  platform::RecordingSystem system_{posixSystem_};
  platform::RegistryFileStore settings_{posix_, dir_.File("machine.reg"), dir_.File("user.reg")};
  std::unique_ptr<DiscProgram> program_;
  QTimer* answering_ = nullptr;
  std::vector<std::string> asked_;
};

// Formatting a disc that holds staged files, the operator saying Yes to
// erase them, fails where the disc fails: the program says so, the files it
// could not take stay, and the disc stays held with its medium.
TEST_F(DiscProgramFault, FormattingThatFailsSaysSoAndKeepsWhatItCouldNotTake) {
  struct Case {
    const char* what;
    std::function<void(platform::FaultyFileSystem&, const std::string& folder)> fault;
    std::string said;  // what the program says, after the folder's path
    bool staysStaged;  // the staged files and the medium are all still there
  };
  const Case cases[] = {
      {"the folder cannot be emptied",
       [](platform::FaultyFileSystem& f, const std::string& folder) {
         f.applies_to = [folder](const std::string& p) { return p == folder; };
         f.fail_remove_folder = true;
       },
       " could not be emptied: what is left of it could not be removed or lies on another file system, and stays as "
       "it is.",
       true},
      {"the folder cannot be made again",
       [](platform::FaultyFileSystem& f, const std::string& folder) {
         f.applies_to = [folder](const std::string& p) { return p == folder; };
         f.fail_create = true;
       },
       " could not be made.", false},
      {"the medium file cannot be written",
       [](platform::FaultyFileSystem& f, const std::string& folder) {
         const std::string medium = MediumFile(folder);
         f.applies_to = [medium](const std::string& p) { return p == medium; };
         f.write_limit = 3;
       },
       ".medium.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(MediumFile(folder_));
    Staged();
    const Files staged = Snapshot(folder_);
    const auto medium = testing::ReadAll(MediumFile(folder_));
    Start();
    EXPECT_TRUE(Held()) << "the disc formatted earlier is held again";
    AnswerYes();
    c.fault(*faulty_, folder_);
    const std::string said = Format();
    EXPECT_TRUE(said.ends_with(c.said)) << said;
    EXPECT_NE(said.find(folder_), std::string::npos) << said;
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("holds files that were not burned yet"), std::string::npos) << asked_[0];
    if (c.staysStaged) {
      EXPECT_EQ(Snapshot(folder_), staged);
      EXPECT_EQ(testing::ReadAll(MediumFile(folder_)), medium);
      EXPECT_TRUE(Held());
    }
    End();
  }
}

// A burn whose image cannot be made, flushed or named says so, and leaves
// the staged files, the medium and the earlier image as they were; a
// checked burn whose folder cannot be emptied says that too, the files
// staying until the next start finishes the closing. Runs xorriso.
TEST_F(DiscProgramFault, ABurnThatFailsSaysSoAndLosesNothing) {
  struct Case {
    const char* what;
    std::function<void(platform::FaultyFileSystem&)> fault;
    std::string said;
    bool imageWritten;
  };
  const std::string out = dir_.File("out/");
  const std::string folder = folder_;
  auto inOut = [out](const std::string& p) { return p.starts_with(out); };
  const Case cases[] = {
      {"no new file beside the image",
       [&](platform::FaultyFileSystem& f) {
         f.applies_to = inOut;
         f.fail_create = true;
       },
       "No new file can be made in the folder of the image " + image_ + ".", false},
      {"the image cannot be flushed",
       [&](platform::FaultyFileSystem& f) {
         f.applies_to = inOut;
         f.show_descriptors = true;
         f.fail_sync = true;
       },
       "The image was written and checked, but could not be given the name " + image_ + ".", false},
      {"the image cannot be named",
       [&](platform::FaultyFileSystem& f) {
         f.applies_to = inOut;
         f.show_descriptors = true;
         f.publish_fault = platform::PublishStatus::Failed;
       },
       "The image was written and checked, but could not be given the name " + image_ + ".", false},
      {"something else took the image's name",
       [&](platform::FaultyFileSystem& f) {
         f.applies_to = inOut;
         f.show_descriptors = true;
         f.publish_fault = platform::PublishStatus::TargetNotRegular;
       },
       "The image was written and checked, but something other than a regular file took the name " + image_ +
           " meanwhile; nothing was written there.",
       false},
      {"the folder cannot be emptied after the burn",
       [folder](platform::FaultyFileSystem& f) {
         f.applies_to = [folder](const std::string& p) { return p == folder; };
         f.fail_remove_folder = true;
       },
       "The image " + image_ + " was written and checked. The folder " + folder_ + " could not be emptied.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(MediumFile(folder_));
    Staged();
    WriteText(image_, kEarlierImage);
    const Files staged = Snapshot(folder_);
    Start();
    ASSERT_TRUE(Held());
    AnswerYes();
    c.fault(*faulty_);
    const std::string said = Eject();
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    ASSERT_EQ(asked_.size(), 1u) << "the earlier image is replaced only when the operator says so";
    EXPECT_EQ(Snapshot(folder_), staged) << "the staged files stay";
    const std::vector<std::uint8_t> image = testing::ReadAll(image_);
    EXPECT_EQ(std::string(image.begin(), image.end()) == kEarlierImage, !c.imageWritten);
    if (!c.imageWritten) {
      EXPECT_TRUE(std::filesystem::exists(MediumFile(folder_)));
      EXPECT_TRUE(EjectReady()) << "the disc can be ejected again";
    }
    EXPECT_EQ(testing::EntriesOf(dir_.File("out")), std::vector<std::string>{"disc.iso"}) << "no working image left";
    End();
    if (c.imageWritten) {
      // The disc was closed; the next start, with the folder sound again,
      // empties it and holds nothing.
      EXPECT_FALSE(std::filesystem::exists(MediumFile(folder_)));
      Start();
      EXPECT_TRUE(testing::EntriesOf(folder_).empty());
      EXPECT_FALSE(std::filesystem::exists(ClosingFile(folder_)));
      EXPECT_FALSE(Held());
      End();
    }
  }
}

}  // namespace
}  // namespace trimora::disc

// One QApplication for all cases, on Qt's offscreen platform: no X server.
int main(int argc, char** argv) {
  trimora::testing::UseOwnFolders();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

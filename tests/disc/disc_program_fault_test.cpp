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

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_program.h"
#include "disc/disc_drives.h"
#include "disc/iso_image.h"
#include "platform/fake/faulty_files.h"
#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/eventually.h"
#include "tests/common/environment.h"
#include "tests/common/own_folders.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"

namespace trimora::disc {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;
using trimora::testing::Eventually;
using trimora::testing::ReadText;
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
         f.applies_to = [medium](const std::string& p) { return p.starts_with(medium); };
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
         f.applies_to = [folder](const std::string& p) { return p.starts_with(folder + "/"); };
         f.fail_remove = true;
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

// A file under the name of a mark that is not the program's own (a bare
// file of the name, the mark of another folder) is never read as one,
// overwritten or removed: the next start leaves it and the folder as they
// are and says so, and formatting is refused with the same words. The disc
// of a foreign closing mark beside the program's own medium file is held
// again with its files.
TEST_F(DiscProgramFault, AFileUnderAMarksNameThatIsNotTheProgramsOwnIsLeftAlone) {
  const std::string other = dir_.File("other");
  struct Case {
    const char* what;
    std::string mark;         // the file under a mark's name
    std::string text;         // its contents; "" for the medium mark of another folder
    bool formatted;           // the program's own medium file is there too
  };
  const Case cases[] = {
      {"a bare file named like the closing mark", ClosingFile(folder_), "200", false},
      {"a bare file named like the closing mark, beside a formatted disc", ClosingFile(folder_), "200", true},
      {"the closing mark of another folder", ClosingFile(folder_), "", false},
      {"a bare file named like the medium mark", MediumFile(folder_), "my notes", false},
      {"the medium mark of another folder", MediumFile(folder_), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& p : {folder_, other, MediumFile(folder_), ClosingFile(folder_)})
      std::filesystem::remove_all(p);
    if (c.formatted) {
      Staged();
    } else {
      std::filesystem::create_directories(folder_);
      WriteText(folder_ + "/work.60D", "an operator's file");
    }
    std::filesystem::create_directories(other);
    if (!c.text.empty()) {
      WriteText(c.mark, c.text);
    } else if (c.mark == MediumFile(folder_)) {
      ASSERT_TRUE(WriteMedium(posix_, other, 1048576));
      std::filesystem::copy_file(MediumFile(other), c.mark);
    } else {
      ASSERT_TRUE(WriteMark(posix_, c.mark, ClosingHeader(posix_, other, std::string(32, 'a')) + "file " +
                                                std::string(64, '0') + " work.60D\n"));
    }
    const Files files = Snapshot(folder_);
    const std::vector<std::uint8_t> mark = testing::ReadAll(c.mark);
    const std::string told = NotOurMark(c.mark, folder_);

    Start();
    EXPECT_NE(Said(TopLevel("DrgToDsc")).toStdString().find(told), std::string::npos)
        << Said(TopLevel("DrgToDsc")).toStdString();
    EXPECT_EQ(Held(), c.formatted);
    EXPECT_EQ(Snapshot(folder_), files) << "the folder stays as it is";
    EXPECT_EQ(testing::ReadAll(c.mark), mark) << "the file under the mark's name stays as it is";

    AnswerYes();
    EXPECT_EQ(Format(), told + " The disc in Test Recorder was not formatted.");
    EXPECT_TRUE(asked_.empty()) << "refused before any question";
    EXPECT_EQ(Snapshot(folder_), files);
    EXPECT_EQ(testing::ReadAll(c.mark), mark);
    End();
  }
}

// A stand-in xorriso, first on the PATH for as long as it lives: a shell
// script that sees xorriso's arguments ("$@") and the real xorriso as
// $REAL. write: what it does for the run that writes (it has -outdev, and
// $OUT is the image's descriptor file); check: for the run that checks
// (-check_md5).
class StandInXorriso {
 public:
  StandInXorriso(const std::string& bin, const std::string& write, const std::string& check)
      : environment_({"PATH"}) {
    std::filesystem::create_directories(bin);
    const std::string script = bin + "/xorriso";
    WriteText(script, "#!/bin/bash\nREAL=" + real_ +
                          "\nOUT=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -outdev ] && OUT=${a#stdio:}; prev=$a; done\n"
                          "if [ -n \"$OUT\" ]; then\n" + write + "\nelse\n" + check + "\nfi\n");
    ::chmod(script.c_str(), 0755);
    const char* path = ::getenv("PATH");
    testing::ScopedEnvironment::Set("PATH", (bin + ":" + (path ? path : "")).c_str());
  }

 private:
  static std::string Real() {
    for (const char* p : {"/usr/bin/xorriso", "/bin/xorriso", "/usr/local/bin/xorriso"})
      if (std::filesystem::exists(p)) return p;
    return "xorriso";
  }
  testing::ScopedEnvironment environment_;
  const std::string real_ = Real();
};

// xorriso that says all went well, or whose own check passes, is not taken
// at its word: an image that is empty, garbage, or holds other files than
// were staged, and a failed MD5 check, each leave the earlier image, the
// staged files and the medium as they were, and the program says why.
TEST_F(DiscProgramFault, AnImageThatIsNotWhatWasStagedKeepsEverything) {
  struct Case {
    const char* what;
    std::string write, check;
    std::string said;  // the start of what the program says
  };
  const std::string other = dir_.File("other");  // a folder xorriso burns instead
  const Case cases[] = {
      {"exits 0 and writes nothing", "exit 0", "exit 0",
       "xorriso said the image was written, but it is not: it holds 0 bytes, which no ISO 9660 image does."},
      {"writes garbage", "head -c 1048576 /dev/urandom > \"$OUT\"; exit 0", "exit 0",
       "xorriso said the image was written, but it is not: it carries no ISO 9660 volume descriptor."},
      {"the MD5 check fails", "exec \"$REAL\" \"$@\"",
       "echo 'xorriso : SORRY : Image data MD5 mismatch in session 1'; exit 32",
       "The written disc did not pass its check.\nImage data MD5 mismatch in session 1"},
      {"burns another folder, its own check passing",
       "args=(); prev=; for a in \"$@\"; do [ \"$prev\" = -map ] && a=" + other +
           "; args+=(\"$a\"); prev=$a; done; exec \"$REAL\" \"${args[@]}\"",
       "exec \"$REAL\" \"$@\"",
       "xorriso said the image was written, but it is not what was staged: "},
      {"burns a changed copy of the files, its own check passing",
       "rm -rf " + other + "; cp -r " + folder_ + " " + other + "; printf x >> " + other +
           "/clip.60D; args=(); prev=; for a in \"$@\"; do [ \"$prev\" = -map ] && a=" + other +
           "; args+=(\"$a\"); prev=$a; done; exec \"$REAL\" \"${args[@]}\"",
       "exec \"$REAL\" \"$@\"",
       "xorriso said the image was written, but it is not what was staged: the image's copy of clip.60D is not "
       "the file that was staged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(MediumFile(folder_));
    std::filesystem::remove_all(other);
    std::filesystem::create_directories(other);
    WriteText(other + "/else.60D", "something else");
    Staged();
    WriteText(image_, kEarlierImage);
    const Files staged = Snapshot(folder_);
    const auto medium = testing::ReadAll(MediumFile(folder_));
    StandInXorriso xorriso(dir_.File("bin"), c.write, c.check);
    faulty_->show_descriptors = true;
    Start();
    ASSERT_TRUE(Held());
    AnswerYes();
    const std::string said = Eject();
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    EXPECT_NE(said.find("The disc was not closed. Its files stay in " + folder_), std::string::npos) << said;
    EXPECT_EQ(Snapshot(folder_), staged) << "the staged files stay";
    EXPECT_EQ(testing::ReadAll(MediumFile(folder_)), medium) << "the disc stays formatted";
    EXPECT_FALSE(std::filesystem::exists(BurningFile(folder_)));
    const std::vector<std::uint8_t> image = testing::ReadAll(image_);
    EXPECT_EQ(std::string(image.begin(), image.end()), kEarlierImage) << "the earlier image stays";
    EXPECT_EQ(testing::EntriesOf(dir_.File("out")), std::vector<std::string>{"disc.iso"}) << "no working image left";
    EXPECT_TRUE(EjectReady()) << "the disc can be ejected again";
    End();
  }
}

// A xorriso that hangs: the eject dialog shows Cancel while it burns, and
// Cancel (as Escape) stops it; so does the burn by itself once xorriso has
// reported nothing for the time the settings give. The program says which,
// and the staged files, the medium file and the earlier image stay, ready
// for another try.
TEST_F(DiscProgramFault, AHungBurnIsCancelledAndKeepsEverything) {
  enum Stop { ByCancel, ByEscape, BySilence };
  struct Case {
    Stop stop;
    const char* said;
  };
  const Case cases[] = {{ByCancel, "The burn was cancelled: xorriso was stopped."},
                        {ByEscape, "The burn was cancelled: xorriso was stopped."},
                        {BySilence, "The burn was stopped: xorriso reported nothing for 2 seconds."}};
  const std::string settings = ReadText(dir_.File("machine.reg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const bool escape = c.stop == ByEscape;
    WriteText(dir_.File("machine.reg"),
              settings + (c.stop == BySilence ? "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives]\r\n"
                                                "\"BurnSilenceSeconds\"=\"2\"\r\n"
                                              : ""));
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(MediumFile(folder_));
    Staged();
    WriteText(image_, kEarlierImage);
    const Files staged = Snapshot(folder_);
    const auto medium = testing::ReadAll(MediumFile(folder_));
    StandInXorriso xorriso(dir_.File("bin"), "exec sleep 600", "exec sleep 600");
    faulty_->show_descriptors = true;
    Start();
    AnswerYes();
    QWidget* held = TopLevel("Formatted disc in Test Recorder");
    ASSERT_TRUE(held);
    Child<QPushButton>(held, "&Eject")->click();
    QPointer<QWidget> dialog;
    ASSERT_TRUE(Eventually([&] { return (dialog = TopLevel(kEjectTitle)) != nullptr; }));
    Child<QPushButton>(dialog, "&Eject")->click();
    QPushButton* cancel = Child<QPushButton>(dialog, "&Cancel");
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(Eventually([&] { return cancel->isVisible() && std::filesystem::exists(BurningFile(folder_)); }))
        << "no Cancel while the burn runs";
    if (escape)
      static_cast<QDialog*>(dialog.data())->reject();
    else if (c.stop == ByCancel)
      cancel->click();
    ASSERT_TRUE(Eventually([&] { return EjectReady() && !cancel->isVisible(); }));
    const std::string said = Said(dialog).toStdString();
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    EXPECT_NE(said.find("The disc was not closed. Its files stay in " + folder_), std::string::npos) << said;
    EXPECT_EQ(Snapshot(folder_), staged);
    EXPECT_EQ(testing::ReadAll(MediumFile(folder_)), medium);
    const std::vector<std::uint8_t> image = testing::ReadAll(image_);
    EXPECT_EQ(std::string(image.begin(), image.end()), kEarlierImage);
    End();
  }
}

// The bound is on silence, not on the burn's length: a xorriso that keeps
// reporting burns to its end, also when it takes longer than the bound.
TEST_F(DiscProgramFault, ASlowBurnThatKeepsReportingIsNotStopped) {
  WriteText(dir_.File("machine.reg"), ReadText(dir_.File("machine.reg")) +
                                          "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives]\r\n"
                                          "\"BurnSilenceSeconds\"=\"2\"\r\n");
  Staged();
  const std::string slow =
      "for i in 1 2 3 4 5 6; do echo 'xorriso : UPDATE : still writing'; sleep 0.5; done; exec \"$REAL\" \"$@\"";
  StandInXorriso xorriso(dir_.File("bin"), slow, slow);
  faulty_->show_descriptors = true;
  Start();
  ASSERT_TRUE(Held());
  const std::string said = Eject();
  EXPECT_TRUE(said.starts_with("The image " + image_ + " was written and checked.")) << said;
}

// A file written into the folder while the burn is checked is not on the
// disc: it stays in the folder and the operator is told, while everything
// that was burned and checked goes. Meanwhile the disc is marked as being
// closed: its medium file has the burning mark's name.
TEST_F(DiscProgramFault, AFileWrittenDuringTheCheckStaysInTheFolder) {
  Staged();
  const std::string seen = dir_.File("seen");
  StandInXorriso xorriso(dir_.File("bin"), "exec \"$REAL\" \"$@\"",
                         "printf late > " + folder_ + "/late.60D; ls " + MediumFile(folder_) + " " +
                             BurningFile(folder_) + " > " + seen + " 2>&1; exec \"$REAL\" \"$@\"");
  faulty_->show_descriptors = true;
  Start();
  ASSERT_TRUE(Held());
  const std::string said = Eject();
  EXPECT_TRUE(said.starts_with("The image " + image_ + " was written and checked.")) << said;
  EXPECT_NE(said.find("stay in " + folder_ + ": late.60D."), std::string::npos) << said;
  EXPECT_EQ(Snapshot(folder_), (Files{{"late.60D", {'l', 'a', 't', 'e'}}})) << "only the late file stays";
  EXPECT_FALSE(std::filesystem::exists(MediumFile(folder_)));
  EXPECT_FALSE(std::filesystem::exists(BurningFile(folder_)));
  EXPECT_FALSE(std::filesystem::exists(ClosingFile(folder_)));
  const std::vector<std::uint8_t> log = testing::ReadAll(seen);
  const std::string ls(log.begin(), log.end());
  EXPECT_NE(ls.find("No such file"), std::string::npos) << ls;  // the medium file's name is free
  EXPECT_NE(ls.find(BurningFile(folder_) + "\n"), std::string::npos) << ls;
  // The image holds what was staged, and not the late file.
  auto file = posix_.OpenRead(image_);
  ASSERT_TRUE(file);
  std::string why;
  const auto contents = ReadImage(*file, &why);
  ASSERT_TRUE(contents) << why;
  EXPECT_EQ(contents->count("clip.60D"), 1u);
  EXPECT_EQ(contents->count("Vistane/viewer.exe"), 1u);
  EXPECT_EQ(contents->count("late.60D"), 0u);
}

// A staged file whose name is not UTF-8 is burned under the same bytes and
// goes from the folder only once the image's check has found it there.
TEST_F(DiscProgramFault, ANameThatIsNotUtf8IsBurnedAsItself) {
  Staged();
  const std::string odd = "a\xff"
                          "b\x80.60D";
  WriteText(folder_ + "/" + odd, "an excerpt under a name of odd bytes");
  const std::string sha256 = FileSha256(posix_, folder_ + "/" + odd);
  ASSERT_EQ(sha256.size(), 64u);
  faulty_->show_descriptors = true;
  Start();
  ASSERT_TRUE(Held());
  const std::string said = Eject();
  EXPECT_TRUE(said.starts_with("The image " + image_ + " was written and checked.")) << said;
  auto file = posix_.OpenRead(image_);
  ASSERT_TRUE(file);
  std::string why;
  const auto contents = ReadImage(*file, &why);
  ASSERT_TRUE(contents) << why;
  ASSERT_EQ(contents->count(odd), 1u) << "the name was changed on its way to the image";
  EXPECT_EQ(contents->at(odd).sha256, sha256);
  EXPECT_EQ(contents->count("clip.60D"), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + odd)) << "burned and checked, so it goes from the folder";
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

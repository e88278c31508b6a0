// Writing an excerpt onto a disc end to end, under an X server of this test
// alone: the real main window with a sample loaded, real clicks on Save To
// CD and through the wizard, the wizard starting the build tree's disc
// program (as Drag-to-Disc or DirectCD) and keying it with real X events,
// the copy onto the drive the program formatted, the door, the program's
// eject dialog answered with real keys, and xorriso burning an image
// recorder's ISO image, which is then read back with xorriso. Settings,
// drive list, disc folder and image all lie in the test's folder.
// Screenshots of the key moments land in the build folder (e2e_*.png).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "keys/send_keys.h"
#include "disc/disc_drives.h"
#include "platform/posix/posix_files.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_system.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tests/ui_qt/gui_helpers.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace trimora::app {
namespace {

namespace fs = std::filesystem;
using trimora::testing::AnswerMessageBox;
using trimora::testing::Child;
using trimora::testing::Press;
using trimora::testing::When;
using trimora::testing::Eventually;
using trimora::testing::ReadText;
using trimora::testing::WriteText;
using namespace std::chrono_literals;

constexpr const char* kDragToDiscEject = "Drag-to-Disc   Eject Options";
constexpr const char* kDirectCDEject = "DirectCD Eject";
constexpr int kBlocks = 10;
constexpr int kFirst = 3, kLast = 8;  // the excerpt: 6 blocks of 2 MiB

// The viewer package as the wizard finds it under FramdexPath, in its order:
// the first three go to the disc's root, the other seven into "Vistane".
const std::vector<std::string> kPackage = {
    "Autorun.inf",  "Vistane Notes.txt", "Vistane.bat", "Vistane/vsdialog.ocx", "Vistane/vslib.dll",
    "Vistane/vsruntime.dll", "Vistane/vsauto.dll", "Vistane/Vistane.exe", "Vistane/vsj2k.dll", "Vistane/vsjpeg.dll",
};

std::string PackageFileBytes(std::size_t i) {
  std::string s = "viewer package file " + std::to_string(i) + ": " + kPackage[i] + "\r\n";
  s.append(1000 + 517 * i, static_cast<char>('a' + i));
  return s;
}

// Runs a program with arguments, without a shell; its status (-1 when it
// did not end normally within two minutes) and merged output.
int RunProgram(const QString& program, const QStringList& arguments, std::string* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  const bool ended = p.waitForFinished(120000);
  if (output) *output = p.readAll().toStdString();
  return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class DiscEndToEndTest : public ::testing::Test {
 protected:
  DiscEndToEndTest() : program(TRIMORA_BUILD_DATA_DIR, Prepared(dir), dir.File("cdrom-info")) {}
  ~DiscEndToEndTest() override {
    unsetenv("TRIMORA_REGISTRY_DIR");
    unsetenv("TRIMORA_DISC_DIR");
  }

  // The settings folder and the disc folders of the program and of the disc
  // programs it starts (they inherit this environment), in the test's folder.
  static std::string Prepared(const trimora::testing::TempDir& d) {
    WriteText(d.File("cdrom-info"), "");  // no drive of the kernel's
    WriteText(d.File("user.reg"), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\strFramdexSpecial]\n"
                              "\"FramdexPath\"=\"" + d.File("viewer/") + "\"\n");
    setenv("TRIMORA_REGISTRY_DIR", d.path().c_str(), 1);
    setenv("TRIMORA_DISC_DIR", d.File("discs").c_str(), 1);
    return d.path();
  }

  void SetUp() override {
    std::string error;
    keyboard = platform::x11::X11Keyboard::Open(nullptr, &error);
    ASSERT_TRUE(keyboard) << error << " (this test runs under tests/common/with-xvfb)";
    sender = std::make_unique<keys::clsSendKeys>(*keyboard, x11);
    for (std::size_t i = 0; i < kPackage.size(); ++i) {
      const std::string path = dir.File("viewer/VistaneCD/" + kPackage[i]);
      fs::create_directories(fs::path(path).parent_path());
      WriteText(path, PackageFileBytes(i));
    }
    program.wizardBuilt = [this](ui::frmSaveToCD& w) { wizard = &w; };
    // The wizard would take a disc program left by another case for its own.
    for (const char* title : {"DrgToDsc", "DirectCD"})
      ASSERT_FALSE(Shows(title)) << "a disc program of another case still runs: run each case under its own X "
                                    "server (ctest does)";
  }
  void TearDown() override {
    if (host && program.ui().HostOf(&program.window())) {
      program.window().RequestClose();
      program.WaitClosed();
    }
  }

  // The machine's settings: the disc program's App Paths entries (DirectCD
  // always, Drag-to-Disc when asked) and the image recorder of this test,
  // of sizeMB; with another, that one listed first, which the wizard does
  // not choose.
  void Register(bool dragToDisc, int sizeMB, bool another) {
    std::vector<Recorder> recorders;
    if (another) recorders.push_back({"Other Recorder", dir.File("out/other.iso"), otherFolder});
    recorders.push_back({"Test Recorder", image, folder});
    Register(dragToDisc, sizeMB, recorders);
  }
  struct Recorder {
    std::string name, image, folder;
  };
  void Register(bool dragToDisc, int sizeMB, const std::vector<Recorder>& recorders) {
    const std::string appPaths = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    std::string reg = "Windows Registry Editor Version 5.00\n\n" + appPaths + "DirectCD.exe]\n@=\"" +
                      TRIMORA_DISC_BIN_DIR "/DirectCD\"\n\n";
    if (dragToDisc) reg += appPaths + "DrgToDsc.exe]\n@=\"" + TRIMORA_DISC_BIN_DIR "/DrgToDsc\"\n\n";
    int n = 0;
    for (const Recorder& r : recorders)
      reg += "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder " + std::to_string(++n) +
             "]\n\"Name\"=\"" + r.name + "\"\n\"Image\"=\"" + r.image + "\"\n\"Folder\"=\"" + r.folder +
             "\"\n\"SizeMB\"=\"" + std::to_string(sizeMB) + "\"\n\n";
    WriteText(dir.File("machine.reg"), reg);
  }

  // The main window shown over the settings of Register(dragToDisc,
  // sizeMB, another), a sample of kBlocks blocks written by trimora-cli and loaded,
  // blocks kFirst to kLast chosen with the keyboard on the sliders, and the
  // given cameras (1-based) unchecked with real clicks.
  void Start(bool dragToDisc, int sizeMB, const std::vector<int>& uncheck = {}, bool another = false) {
    Register(dragToDisc, sizeMB, another);
    Show(uncheck);
  }
  // The main window over the settings registered, as Start describes.
  void Show(const std::vector<int>& uncheck = {}) {
    program.Show();
    host = program.ui().HostOf(&program.window());
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(RunProgram(TRIMORA_CLI, {"sample", QString::fromStdString(source), "--blocks", QString::number(kBlocks)}), 0);
    program.OpenSource(source);
    for (int i = 1; i < kFirst; ++i) QTest::keyClick(Child<QSlider>(host, "Slider1"), Qt::Key_Right);
    for (int i = kBlocks; i > kLast; --i) QTest::keyClick(Child<QSlider>(host, "Slider2"), Qt::Key_Left);
    ASSERT_EQ(program.window().Slider1.Value(), kFirst);
    ASSERT_EQ(program.window().Slider2.Value(), kLast);
    for (int c : uncheck) {
      QCheckBox* box = Child<QCheckBox>(host, ("Check1(" + std::to_string(c - 1) + ")").c_str());
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      ASSERT_FALSE(box->isChecked()) << "camera " << c;
    }
  }

  // What trimora-cli cut writes for the chosen blocks (and cameras).
  std::string CliCut(const std::string& cameras) {
    const std::string out = dir.File("cli-cut.60D");
    QStringList args{"cut", QString::fromStdString(source), QString::fromStdString(out), "--first-block",
                     QString::number(kFirst), "--last-block", QString::number(kLast), "-y"};
    if (!cameras.empty()) args << "--cameras" << QString::fromStdString(cameras);
    std::string log;
    EXPECT_EQ(RunProgram(TRIMORA_CLI, args, &log), 0) << log;
    return ReadText(out);
  }

  static void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
  QWidget* Wizard() { return wizard ? program.ui().HostOf(wizard) : nullptr; }
  std::string Title() { return Child<QLabel>(Wizard(), "Label2")->text().toStdString(); }

  // Runs script inside the wizard once it shows, then clicks Save To CD;
  // returns when the wizard has closed. False when the wizard never showed.
  // A message box that nobody answers within 30 s fails the case; once a
  // check has failed, whatever message box or wizard is left open is closed,
  // so that a failure ends the case instead of leaving it waiting.
  bool WithWizard(const std::function<void(QWidget*)>& script) {
    bool timedOut = false;
    When([&] { return Wizard() && Wizard()->isVisible(); }, [&] { script(Wizard()); }, 60000, &timedOut);
    QTimer rescue;
    QMessageBox* open = nullptr;
    int openFor = 0;
    QObject::connect(&rescue, &QTimer::timeout, [&] {
      QMessageBox* box = trimora::testing::FindWindow<QMessageBox>();
      openFor = box && box == open ? openFor + 1 : 0;
      open = box;
      if (box && openFor >= 30) ADD_FAILURE() << "an unexpected message: " << box->text().toStdString();
      if (!HasFailure()) return;
      if (box)
        box->done(QMessageBox::No);
      else if (wizard && wizard->RequestClose)
        wizard->RequestClose();
    });
    rescue.start(1000);
    QPushButton* saveToCd = Child<QPushButton>(host, "Command7");
    EXPECT_TRUE(saveToCd && saveToCd->isVisible()) << "Save To CD is offered";
    if (saveToCd) QTest::mouseClick(saveToCd, Qt::LeftButton);  // returns when the wizard has closed
    wizard = nullptr;
    return !timedOut;
  }

  // The disc program's windows, seen and keyed through the X server.
  bool Shows(const std::string& title) { return x11.FindWindow(title) != 0; }
  bool WaitShown(const std::string& title) { return Eventually([&] { return Shows(title); }); }
  bool WaitGone(const std::string& title) { return Eventually([&] { return !Shows(title); }); }
  // Sends script to the window whose title begins with title, once it holds
  // the focus: with a window manager the focus comes some time after the
  // request (which is repeated while the manager is busy).
  void Keys(const std::string& title, const std::string& script) {
    ASSERT_TRUE(Eventually([&] { return x11.ActivateWindowTitled(title) && FocusIsOn(title); }, 10s)) << title;
    sender->SendKeys(script, false);
  }
  bool FocusIsOn(const std::string& title) {
    for (const platform::TopLevelWindow& w : x11.TopLevelWindows())
      if (w.title.rfind(title, 0) == 0 && x11.HasFocus(w.id)) return true;
    return false;
  }
  bool Formatted(const std::string& disc) { return disc::MediumCapacity(files, disc).has_value(); }
  bool Formatted() { return Formatted(folder); }

  // A picture of the whole screen in the build folder, once what is on it
  // has had time to paint.
  void ScreenShot(const std::string& name) {
    for (int i = 0; i < 15; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(20);
    }
    const QPixmap p = QGuiApplication::primaryScreen()->grabWindow(0);
    // The runs with a window manager keep their pictures apart.
    const std::string desktop = std::getenv("TRIMORA_TEST_WM") ? std::string(std::getenv("TRIMORA_TEST_WM")) + "_" : "";
    EXPECT_TRUE(
        p.save(QString::fromStdString(std::string(TRIMORA_SCREENSHOT_DIR) + "/e2e_" + desktop + name + ".png")));
  }

  // The files on the burnt image, listed and extracted with xorriso.
  std::set<std::string> ImageListing() {
    std::string log;
    EXPECT_EQ(RunProgram("xorriso", {"-indev", QString::fromStdString("stdio:" + image), "-find", "/", "--"}, &log), 0)
        << log;
    std::set<std::string> paths;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 3 && line.starts_with("'/") && line.ends_with("'")) paths.insert(line.substr(2, line.size() - 3));
    return paths;
  }
  // What the receiver of the disc can check: every file against SHA256SUMS,
  // and the excerpt against its record and the source it came from.
  void ReceiverChecks(const std::string& disc, const std::string& excerpt) {
    std::string log;
    EXPECT_EQ(RunProgram("env", {"-C", QString::fromStdString(disc), "sha256sum", "--strict", "-c", "SHA256SUMS"}, &log),
              0)
        << log;
    EXPECT_EQ(RunProgram(TRIMORA_CLI, {"verify", QString::fromStdString(disc + "/" + excerpt), "--source",
                                       QString::fromStdString(source)},
                         &log),
              0)
        << log;
  }
  std::string Extracted() {
    const std::string out = dir.File("extracted");
    std::string log;
    EXPECT_EQ(RunProgram("xorriso", {"-osirrox", "on", "-indev", QString::fromStdString("stdio:" + image), "-extract", "/",
                              QString::fromStdString(out)},
                  &log),
              0)
        << log;
    return out;
  }

  trimora::testing::TempDir dir;
  DesktopApp program;
  platform::x11::X11System x11;
  platform::PosixFileSystem files;
  std::unique_ptr<platform::x11::X11Keyboard> keyboard;
  std::unique_ptr<keys::clsSendKeys> sender;
  platform::qt::FormHost* host = nullptr;
  ui::frmSaveToCD* wizard = nullptr;
  const std::string source = dir.File("Lobby.60D");
  const std::string image = dir.File("out/excerpt.iso");
  const std::string folder = dir.File("out/excerpt.iso.disc");
  const std::string otherFolder = dir.File("out/other.iso.disc");
};

struct CameraCase {
  const char* name;
  std::vector<int> uncheck;  // cameras unchecked in the main window
  std::string cameras;       // the same choice for trimora-cli cut ("": all)
};
void PrintTo(const CameraCase& c, std::ostream* os) { *os << (c.cameras.empty() ? "all cameras" : c.cameras); }

class DragToDiscFlow : public DiscEndToEndTest, public ::testing::WithParamInterface<CameraCase> {};

// Drag-to-Disc: formatted by the wizard's own key events, the excerpt and
// the viewer package copied, the eject dialog answered, and the burnt image
// holds the excerpt as trimora-cli cuts it and the package where it belongs.
TEST_P(DragToDiscFlow, TheImageHoldsTheExcerptAndThePackage) {
  const CameraCase& c = GetParam();
  fs::create_directories(dir.File("out"));
  Start(true, 60, c.uncheck, /*another=*/true);
  ASSERT_FALSE(HasFailure());

  std::string question;
  bool burnt = false;
  ASSERT_TRUE(WithWizard([&](QWidget* w) {
    Press(w, "cmdNext(0)");
    EXPECT_EQ(Child<QComboBox>(w, "Combo1")->currentText().toStdString(), "Test Recorder (excerpt.iso)");
    EXPECT_EQ(Child<QComboBox>(w, "Combo1")->toolTip().toStdString(), image + "\nFiles on the disc: " + folder);
    AnswerMessageBox(QMessageBox::Yes, nullptr, &question);
    Press(w, "cmdNext(1)");  // returns once the keys are sent
    ASSERT_TRUE(Eventually([&] { return Formatted(); })) << "Drag-to-Disc did not format the wizard's drive";
    EXPECT_FALSE(Formatted(otherFolder)) << "the keys formatted another drive than the wizard's";
    ScreenShot(std::string("drag_to_disc_formatted") + c.name);

    QTest::keyClicks(Child<QLineEdit>(w, "Text1"), "Lobby");
    Tick(Child<QCheckBox>(w, "Check1"));
    ASSERT_TRUE(Child<QCheckBox>(w, "Check1")->isChecked());
    Press(w, "cmdNext(2)");  // returns when the copy has run
    ASSERT_EQ(Title(), "The Files have been saved to the CD!");
    Press(w, "cmdNext(3)");  // returns once the eject dialog has been brought forward
    ASSERT_TRUE(Shows(kDragToDiscEject));
    EXPECT_EQ(Title(), "CD Creator Wizard Is Done!");
    Keys(kDragToDiscEject, "%(M)");  // Make this disc readable on any CD or DVD drive
    ScreenShot(std::string("drag_to_disc_eject") + c.name);
    Keys(kDragToDiscEject, "%(E)");
    burnt = Eventually([&] { return !Shows(kDragToDiscEject) && fs::exists(image); }, 240s);
    ScreenShot(std::string("drag_to_disc_burnt") + c.name);
    Press(w, "cmdNext(4)");
  }));
  ASSERT_TRUE(burnt) << "no image after Eject";
  EXPECT_EQ(question, "Do you want to format this CD?");
  EXPECT_EQ(program.flags().gCameraFilter, !c.uncheck.empty());

  std::set<std::string> expected{"Vistane", "Vistane/Lobby.60D", "Vistane/Lobby.60D.sha256",
                                 "Vistane/Lobby.60D.record.json", "SHA256SUMS"};
  for (const std::string& p : kPackage) expected.insert(p);
  EXPECT_EQ(ImageListing(), expected);
  const std::string out = Extracted();
  ReceiverChecks(out, "Vistane/Lobby.60D");
  const std::string excerpt = ReadText(out + "/Vistane/Lobby.60D");
  if (c.uncheck.empty())
    EXPECT_EQ(excerpt.size(), std::size_t{kLast - kFirst + 1} * 2097152) << "the chosen blocks, whole";
  else
    EXPECT_LT(excerpt.size(), std::size_t{kLast - kFirst + 1} * 2097152) << "the unchecked cameras' images left out";
  EXPECT_TRUE(excerpt == CliCut(c.cameras)) << "the excerpt on the disc is what trimora-cli cut writes";
  for (std::size_t i = 0; i < kPackage.size(); ++i)
    EXPECT_EQ(ReadText(out + "/" + kPackage[i]), PackageFileBytes(i)) << kPackage[i];
  EXPECT_TRUE(testing::EntriesOf(folder).empty()) << "the burnt disc's folder is emptied";
}

INSTANTIATE_TEST_SUITE_P(Cameras, DragToDiscFlow,
                         ::testing::Values(CameraCase{"", {}, ""}, CameraCase{"_cameras", {1, 3}, "2,4-16"}),
                         [](const auto& info) { return info.param.uncheck.empty() ? "All" : "Subset"; });

// DirectCD: the test formats with 'format CD', answers "CD Ready" and closes
// the program's window; the program stays for the disc, shows its eject
// dialog at the wizard's door call, burns on OK and ends.
TEST_F(DiscEndToEndTest, DirectCDFlowBurnsTheExcerpt) {
  fs::create_directories(dir.File("out"));
  Start(false, 60, {}, /*another=*/true);
  ASSERT_FALSE(HasFailure());

  bool burnt = false;
  ASSERT_TRUE(WithWizard([&](QWidget* w) {
    Press(w, "cmdNext(0)");
    Press(w, "cmdNext(1)");  // starts DirectCD
    ASSERT_TRUE(WaitShown("DirectCD")) << "DirectCD did not open its window";
    Keys("DirectCD", "%(F)");  // format CD
    ASSERT_TRUE(WaitShown("CD Ready"));
    ScreenShot("directcd_cd_ready");
    Keys("CD Ready", "{ENTER}");
    ASSERT_TRUE(WaitGone("CD Ready"));
    Keys("DirectCD", "%(C)");  // closes its main window
    ASSERT_TRUE(WaitGone("DirectCD"));
    ASSERT_TRUE(Formatted()) << "'format CD' did not format the wizard's drive";
    EXPECT_FALSE(Formatted(otherFolder));

    // The wizard has the keyboard back: the name typed next, with real key
    // events, is the file name's, and Return goes forward.
    const platform::WindowId own = program.ui().WindowIdOf(*wizard);
    ASSERT_TRUE(Eventually([&] { return x11.HasFocus(own); }, 10s)) << "the wizard did not take the keyboard back";
    EXPECT_TRUE(Eventually([&] { return QApplication::focusWidget() == Child<QLineEdit>(w, "Text1"); }, 10s));
    EXPECT_TRUE(Child<QPushButton>(w, "cmdNext(2)")->isDefault());
    ScreenShot("directcd_closed");
    sender->SendKeys("+(l)obby", false);  // Shift held over L, then the rest
    ASSERT_TRUE(Eventually([&] { return Child<QLineEdit>(w, "Text1")->text() == "Lobby"; }, 10s))
        << "typed: '" << Child<QLineEdit>(w, "Text1")->text().toStdString() << "'";
    Press(w, "cmdNext(2)");
    ASSERT_EQ(Title(), "The Files have been saved to the CD!");
    Press(w, "cmdNext(3)");
    ASSERT_TRUE(WaitShown(kDirectCDEject)) << "DirectCD showed no eject dialog";
    Keys(kDirectCDEject, "%(C)");  // Close to Read on Any Computer
    ScreenShot("directcd_eject");
    Keys(kDirectCDEject, "%(O)");
    burnt = Eventually([&] { return !Shows(kDirectCDEject) && fs::exists(image); }, 240s);
    Press(w, "cmdNext(4)");
  }));
  ASSERT_TRUE(burnt) << "no image after OK";
  EXPECT_EQ(ImageListing(),
            (std::set<std::string>{"Lobby.60D", "Lobby.60D.sha256", "Lobby.60D.record.json", "SHA256SUMS"}));
  ReceiverChecks(Extracted(), "Lobby.60D");
  EXPECT_TRUE(ReadText(Extracted() + "/Lobby.60D") == CliCut("")) << "the excerpt on the disc is what trimora-cli cut writes";
}

// A disc smaller than the excerpt: the real free space of the formatted
// image recorder makes the wizard refuse, and nothing is copied.
TEST_F(DiscEndToEndTest, ADiscTooSmallForTheExcerptIsRefused) {
  Start(true, 5);  // the excerpt takes 12 MB
  ASSERT_FALSE(HasFailure());
  std::string told;
  ASSERT_TRUE(WithWizard([&](QWidget* w) {
    Press(w, "cmdNext(0)");
    AnswerMessageBox(QMessageBox::Yes);
    Press(w, "cmdNext(1)");
    ASSERT_TRUE(Eventually([&] { return Formatted(); }));
    QTest::keyClicks(Child<QLineEdit>(w, "Text1"), "Lobby");
    AnswerMessageBox(QMessageBox::Ok, nullptr, &told);
    Press(w, "cmdNext(2)");  // the wizard closes after the message
  }));
  EXPECT_EQ(told, "The total size of the file you selected is too big to fit on the CD!");
  EXPECT_TRUE(testing::EntriesOf(folder).empty());
  EXPECT_EQ(*disc::MediumCapacity(files, folder), 5 * 1048576);
}

// An unformatted drive: the wizard asks to try again, Yes lands on the
// drive page, and formatting from there lets the copy go onto the disc.
TEST_F(DiscEndToEndTest, AnUnformattedDriveIsOfferedAnotherTryThatWorks) {
  Start(true, 60);
  ASSERT_FALSE(HasFailure());
  std::string retry, format, notClosed;
  ASSERT_TRUE(WithWizard([&](QWidget* w) {
    Press(w, "cmdNext(0)");
    AnswerMessageBox(QMessageBox::No);  // not formatted
    Press(w, "cmdNext(1)");
    QTest::keyClicks(Child<QLineEdit>(w, "Text1"), "Lobby");
    AnswerMessageBox(QMessageBox::Yes, nullptr, &retry);
    Press(w, "cmdNext(2)");
    EXPECT_EQ(Title(), "Please Select CD Recorder Drive:");
    EXPECT_TRUE(Child<QComboBox>(w, "Combo1")->isVisible());
    EXPECT_FALSE(Child<QLineEdit>(w, "Text1")->isVisible());
    EXPECT_FALSE(Formatted());

    AnswerMessageBox(QMessageBox::Yes, nullptr, &format);
    Press(w, "cmdNext(1)");
    ASSERT_TRUE(Eventually([&] { return Formatted(); })) << "formatting again did not work";
    EXPECT_EQ(Child<QLineEdit>(w, "Text1")->text(), "Lobby");
    Press(w, "cmdNext(2)");
    EXPECT_EQ(Title(), "The Files have been saved to the CD!");
    AnswerMessageBox(QMessageBox::Ok, nullptr, &notClosed);
    Press(w, "cmdCancel");
  }));
  EXPECT_EQ(notClosed, ui::kNotClosedDragToDiscMessage);
  EXPECT_EQ(retry, "Disk not ready! Do you want to try again?");
  EXPECT_EQ(format, "Do you want to format this CD?");
  EXPECT_TRUE(ReadText(folder + "/Lobby.60D") == CliCut("")) << "the excerpt was copied onto the formatted disc";
}

// Twenty Drag-to-Disc formats in a row, each started by the wizard: the
// program's window is closed after each (it stays in the background for the
// disc it holds), so the wizard starts it again, and the start brings the
// running one forward. Each format reaches Drag-to-Disc, and none of its
// keys lands in the wizard, which has the keyboard back for the file name.
TEST_F(DiscEndToEndTest, TwentyFormatsInARowEachStartedByTheWizardReachDragToDisc) {
  fs::create_directories(dir.File("out"));
  Start(true, 60, {}, /*another=*/true);
  ASSERT_FALSE(HasFailure());
  fs::file_time_type formatted{};
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("format " + std::to_string(round));
    ASSERT_TRUE(WaitGone("DrgToDsc")) << "the wizard would not start Drag-to-Disc itself";
    ASSERT_TRUE(WithWizard([&](QWidget* w) {
      Press(w, "cmdNext(0)");
      AnswerMessageBox(QMessageBox::Yes);
      Press(w, "cmdNext(1)");  // returns once the keys are sent and the wizard has the keyboard back
      EXPECT_TRUE(Shows("DrgToDsc")) << "started by the wizard";
      ASSERT_TRUE(Eventually([&] {
        return Formatted() && fs::last_write_time(disc::MediumFile(folder)) != formatted;
      })) << "the keys did not format the wizard's drive";
      formatted = fs::last_write_time(disc::MediumFile(folder));
      EXPECT_FALSE(Formatted(otherFolder));
      EXPECT_EQ(Title(), "Please Input File Name:");
      EXPECT_EQ(Child<QLineEdit>(w, "Text1")->text(), "") << "keys typed into the wizard";
      EXPECT_TRUE(Eventually([&] { return QApplication::focusWidget() == Child<QLineEdit>(w, "Text1"); }, 10s))
          << "the file name does not have the keyboard";
      if (round == 1) ScreenShot("twenty_formats_first");
      Keys("DrgToDsc", "%(C)");  // closed: it stays for the disc it holds
      ASSERT_TRUE(WaitGone("DrgToDsc"));
      Press(w, "cmdCancel");
    }));
    if (HasFailure()) break;
  }
}

// Three image recorders: each choice in the drive list is the one formatted
// and burnt; the others are left as they are.
TEST_F(DiscEndToEndTest, EachOfThreeRecordersChosenIsTheOneFormattedAndBurnt) {
  fs::create_directories(dir.File("out"));
  std::vector<Recorder> recorders;
  for (const char* name : {"First", "Second", "Third"})
    recorders.push_back({std::string(name) + " Recorder", dir.File(std::string("out/") + name + ".iso"),
                         dir.File(std::string("out/") + name + ".iso.disc")});
  Register(true, 60, recorders);
  Show();
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> images(3);
  for (int chosen = 0; chosen < 3; ++chosen) {
    SCOPED_TRACE(recorders[chosen].name);
    bool burnt = false;
    ASSERT_TRUE(WithWizard([&](QWidget* w) {
      Press(w, "cmdNext(0)");
      QComboBox* drives = Child<QComboBox>(w, "Combo1");
      drives->setFocus();
      QTest::keyClick(drives, Qt::Key_Home);
      for (int i = 0; i < chosen; ++i) QTest::keyClick(drives, Qt::Key_Down);
      ASSERT_EQ(drives->currentIndex(), chosen);
      AnswerMessageBox(QMessageBox::Yes);
      Press(w, "cmdNext(1)");
      ASSERT_TRUE(Eventually([&] { return Formatted(recorders[chosen].folder); }));
      for (int other = 0; other < 3; ++other) {
        if (other != chosen) {
          EXPECT_FALSE(Formatted(recorders[other].folder)) << recorders[other].name;
        }
      }
      QTest::keyClicks(Child<QLineEdit>(w, "Text1"), "Lobby");
      Press(w, "cmdNext(2)");
      ASSERT_EQ(Title(), "The Files have been saved to the CD!");
      Press(w, "cmdNext(3)");
      ASSERT_TRUE(Shows(kDragToDiscEject));
      Keys(kDragToDiscEject, "%(M)");
      Keys(kDragToDiscEject, "%(E)");
      burnt = Eventually([&] { return !Shows(kDragToDiscEject) && fs::exists(recorders[chosen].image); }, 240s);
      Press(w, "cmdNext(4)");
    }));
    ASSERT_TRUE(burnt);
    images[chosen] = ReadText(recorders[chosen].image);
    for (int other = 0; other < 3; ++other) {
      if (other == chosen) continue;
      if (other < chosen)
        EXPECT_TRUE(ReadText(recorders[other].image) == images[other]) << recorders[other].name << " was burnt again";
      else
        EXPECT_FALSE(fs::exists(recorders[other].image)) << recorders[other].name << " was burnt";
    }
    EXPECT_TRUE(testing::EntriesOf(recorders[chosen].folder).empty());
  }
}

// A real click on Next made while the wizard waits for Drag-to-Disc (its
// start, its focus, its formatting) reaches the button and is not carried
// out, then or later: no message about an empty name, the file page stays
// with the file name taking the keys, and the disc is formatted.
TEST_F(DiscEndToEndTest, AClickOnNextWhileTheWizardWaitsForTheDiscProgramDoesNothing) {
  fs::create_directories(dir.File("out"));
  Start(true, 60);
  ASSERT_FALSE(HasFailure());
  // Drag-to-Disc starts once the test has clicked: the wizard waits for its
  // window meanwhile.
  const std::string go = dir.File("go"), starter = dir.File("DrgToDsc");
  WriteText(starter, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nexec '" TRIMORA_DISC_BIN_DIR
                 "/DrgToDsc' \"$@\"\n");
  fs::permissions(starter, fs::perms::owner_all);
  std::string reg = ReadText(dir.File("machine.reg"));
  const std::string registered = TRIMORA_DISC_BIN_DIR "/DrgToDsc\"";
  ASSERT_NE(reg.find(registered), std::string::npos);
  reg.replace(reg.find(registered), registered.size(), starter + "\"");
  WriteText(dir.File("machine.reg"), reg);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  bool clicked = false, arrived = false;
  ASSERT_TRUE(WithWizard([&](QWidget* w) {
    Press(w, "cmdNext(0)");
    QPushButton* next = Child<QPushButton>(w, "cmdNext(2)");
    // Sees the click arrive at the button.
    struct Seen : QObject {
      bool* arrived;
      explicit Seen(bool* a) : arrived(a) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) *arrived = true;
        return false;
      }
    } seen(&arrived);
    next->installEventFilter(&seen);
    // Once the question's box is gone from the desktop (a window manager
    // takes it away some time after it closed), so that the click falls on
    // Next.
    When([&] { return wizard->Waiting() && next->isVisible() && !Shows("Message"); },
         [&] {
           // Pressed and released through the X server, then served here,
           // inside the wizard's wait.
           const QPoint at = next->mapToGlobal(next->rect().center());
           XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
           XSync(display, False);
           Eventually([&] { return next->underMouse(); }, 10s);
           XTestFakeButtonEvent(display, 1, True, CurrentTime);
           XSync(display, False);
           XTestFakeButtonEvent(display, 1, False, CurrentTime);
           XSync(display, False);
           clicked = true;
           Eventually([&] { return arrived; }, 10s);
           WriteText(go, "");
         },
         30000, nullptr, true);
    AnswerMessageBox(QMessageBox::Yes);
    Press(w, "cmdNext(1)");  // returns once the keys are sent and the wizard has the keyboard back
    next->removeEventFilter(&seen);
    ASSERT_TRUE(clicked) << "the wizard did not wait";
    EXPECT_TRUE(arrived) << "the click did not reach Next";
    EXPECT_EQ(trimora::testing::FindWindow<QMessageBox>(), nullptr);
    EXPECT_EQ(Title(), "Please Input File Name:");
    EXPECT_EQ(Child<QLineEdit>(w, "Text1")->text(), "");
    EXPECT_TRUE(Eventually([&] { return QApplication::focusWidget() == Child<QLineEdit>(w, "Text1"); }, 10s));
    EXPECT_TRUE(Eventually([&] { return Formatted(); })) << "the keys did not format the wizard's drive";
    // Nothing of the click is carried out later either.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(20);
    }
    EXPECT_EQ(Title(), "Please Input File Name:");
    EXPECT_EQ(trimora::testing::FindWindow<QMessageBox>(), nullptr);
    Press(w, "cmdCancel");
  }));
  XCloseDisplay(display);
}

// Every page of the wizard, the disc program holding the disc and after its
// burn, as the operator sees them (e2e_page_*.png), with the forward button
// the default and focused, and the file name taking the keys typed.
TEST_F(DiscEndToEndTest, EveryPageAsTheOperatorSeesIt) {
  fs::create_directories(dir.File("out"));
  Start(true, 60, {}, /*another=*/true);
  ASSERT_FALSE(HasFailure());
  auto focused = [](QWidget* w, const char* name) {
    return Eventually([&] { return QApplication::focusWidget() == Child<QWidget>(w, name); }, 10s);
  };
  bool burnt = false;
  ASSERT_TRUE(WithWizard([&](QWidget* w) {
    EXPECT_TRUE(focused(w, "cmdNext(0)"));
    EXPECT_TRUE(Child<QPushButton>(w, "cmdNext(0)")->isDefault());
    ScreenShot("page_1_welcome");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Return goes forward
    ASSERT_EQ(Title(), "Please Select CD Recorder Drive:");
    EXPECT_TRUE(focused(w, "cmdNext(1)"));
    ScreenShot("page_2_drive");
    AnswerMessageBox(QMessageBox::Yes);
    Press(w, "cmdNext(1)");
    ASSERT_TRUE(Eventually([&] { return Formatted(); }));
    EXPECT_TRUE(focused(w, "Text1"));
    QTest::keyClicks(QApplication::focusWidget(), "Lobby");  // typed where the focus is
    EXPECT_EQ(Child<QLineEdit>(w, "Text1")->text(), "Lobby");
    ScreenShot("page_3_file");
    EXPECT_TRUE(WaitShown("Formatted disc in Test Recorder")) << "no window for the held disc";
    // The copy page while the copy runs (it serves the event loop after
    // each block).
    When([&] {
           auto* bar = Child<QProgressBar>(w, "ProgressBar1");
           return bar->isVisible() && bar->value() > 0 && bar->value() < bar->maximum();
         },
         [&] { ScreenShot("page_4_copy_running"); }, 30000, nullptr, true);
    Press(w, "cmdNext(2)");
    ASSERT_EQ(Title(), "The Files have been saved to the CD!");
    EXPECT_TRUE(focused(w, "cmdNext(3)"));
    ScreenShot("page_5_copied");
    Press(w, "cmdNext(3)");
    ASSERT_TRUE(Shows(kDragToDiscEject));
    ASSERT_EQ(Title(), "CD Creator Wizard Is Done!");
    ScreenShot("page_6_done_with_eject_dialog");
    Keys(kDragToDiscEject, "%(M)");
    Keys(kDragToDiscEject, "%(E)");
    burnt = Eventually([&] { return Shows("Disc written") && fs::exists(image); }, 240s);
    ScreenShot("page_7_disc_written");
    Press(w, "cmdNext(4)");
  }));
  ASSERT_TRUE(burnt);
}

}  // namespace
}  // namespace trimora::app

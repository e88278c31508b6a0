// The disc program as the CD wizard drives it, under an X server of its own:
// the real program started under its role's name, with an image recorder
// declared in a settings folder of the test, worked through real X events
// (window activation, XTest keys through clsSendKeys), its door rung as the
// wizard rings it, and the image it burns read back with xorriso.
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "keys/send_keys.h"
#include "disc/disc_drives.h"
#include "evidence/sha256.h"
#include "disc/instance.h"
#include "platform/posix/disc_door.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/settings_store.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_system.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tools/sample_writer.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace trimora::disc {
namespace {

namespace fs = std::filesystem;
using trimora::testing::Eventually;
using trimora::testing::ReadText;
using trimora::testing::WriteText;

constexpr const char* kDragToDiscEject = "Drag-to-Disc   Eject Options";
constexpr const char* kDirectCDEject = "DirectCD Eject";

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

// Runs xorriso with arguments, without a shell; its merged output.
std::string Xorriso(const QStringList& arguments, int* status) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("xorriso", arguments);
  p.waitForFinished(120000);
  *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAll().toStdString();
}

class DiscProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    keyboard_ = platform::x11::X11Keyboard::Open(nullptr, &error);
    ASSERT_TRUE(keyboard_) << error << " (this test runs under tests/common/with-xvfb)";
    sender_ = std::make_unique<keys::clsSendKeys>(*keyboard_, x11_);
    fs::create_directories(dir_.File("settings"));
    fs::create_directories(dir_.File("out"));
    image_ = dir_.File("out/disc.iso");
    folder_ = image_ + ".disc";  // the default folder of an image recorder
  }
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.terminate();
      if (!program_.waitForFinished(5000)) program_.kill();
      program_.waitForFinished();
    }
  }

  // Declares the image recorder of this test in the machine's settings.
  void Declare(const std::string& image, const std::string& folder = "", const std::string& sizeMB = "20") {
    image_ = image;
    folder_ = folder.empty() ? image + ".disc" : folder;
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]\r\n"
                      "\"Name\"=\"Test Recorder\"\r\n\"SizeMB\"=\"" + sizeMB + "\"\r\n\"Image\"=\"" + image + "\"\r\n";
    if (!folder.empty()) reg += "\"Folder\"=\"" + folder + "\"\r\n";
    WriteText(dir_.File("settings/machine.reg"), reg);
  }

  // Starts the program under name (DirectCD or DrgToDsc), as the wizard does:
  // by its path, without parameters; with wrapper, as the last argument of
  // that command.
  void Start(const std::string& name, const QStringList& wrapper = {}) {
    told_.clear();
    Start(program_, name, {}, wrapper);
  }
  void Start(QProcess& program, const std::string& name, const QStringList& arguments,
             const QStringList& wrapper = {}) {
    if (!fs::exists(dir_.File("settings/machine.reg"))) Declare(image_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TRIMORA_REGISTRY_DIR", QString::fromStdString(dir_.File("settings")));
    env.insert("TRIMORA_DISC_DIR", QString::fromStdString(dir_.File("discs")));
    program.setProcessEnvironment(env);
    const QString path = QString(TRIMORA_DISC_BIN_DIR "/") + QString::fromStdString(name);
    program.setProgram(wrapper.isEmpty() ? path : wrapper[0]);
    program.setArguments(wrapper.isEmpty() ? arguments : wrapper.mid(1) << path << arguments);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
  }
  int Count(const std::string& title) {
    int n = 0;
    for (const platform::TopLevelWindow& w : x11_.TopLevelWindows()) n += w.title == title;
    return n;
  }

  bool Shows(const std::string& title) { return x11_.FindWindow(title) != 0; }
  bool WaitShown(const std::string& title) { return Eventually([&] { return Shows(title); }); }
  bool WaitGone(const std::string& title) { return Eventually([&] { return !Shows(title); }); }
  // Activates the window whose title begins with title and waits until it
  // holds the focus: with a window manager the focus comes some time after
  // the request (which is repeated while the manager is busy).
  void Activate(const std::string& title) {
    ASSERT_TRUE(Eventually([&] { return x11_.ActivateWindowTitled(title) && FocusIsOn(title); })) << title;
  }
  bool FocusIsOn(const std::string& title) {
    for (const platform::TopLevelWindow& w : x11_.TopLevelWindows())
      if (w.title.rfind(title, 0) == 0 && x11_.HasFocus(w.id)) return true;
    return false;
  }
  void Keys(const std::string& script) { sender_->SendKeys(script, false); }

  // A picture of the window titled title in the build folder, once the
  // program has had time to paint it.
  void Shot(const std::string& title, const std::string& file) {
    QThread::msleep(300);
    const platform::WindowId id = x11_.FindWindow(title);
    ASSERT_NE(id, 0u) << title;
    const QPixmap p = QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(id));
    // The runs with a window manager keep their pictures apart.
    const char* wm = std::getenv("TRIMORA_TEST_WM");
    const std::string name = (wm && *wm ? std::string(wm) + "_" : "") + file;
    EXPECT_TRUE(p.save(QString(TRIMORA_SCREENSHOT_DIR "/") + QString::fromStdString(name))) << name;
  }

  // The window titled title as it stands on the screen (its client area in
  // root coordinates); empty when there is none.
  QRect Placed(const std::string& title) {
    const platform::WindowId id = x11_.FindWindow(title);
    Display* d = XOpenDisplay(nullptr);
    if (!d || id == 0) {
      if (d) XCloseDisplay(d);
      return {};
    }
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    QRect r;
    if (XGetWindowAttributes(d, static_cast<Window>(id), &a) &&
        XTranslateCoordinates(d, static_cast<Window>(id), DefaultRootWindow(d), 0, 0, &x, &y, &child))
      r = QRect(x, y, a.width, a.height);
    XCloseDisplay(d);
    return r;
  }
  // The window titled title comes to stand where ok(its place) holds (a
  // window manager may move it a little to frame it); its place.
  QRect Placement(const std::string& title, const std::function<bool(const QRect&)>& ok) {
    QRect r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      r = Placed(title);
    } while ((r.isEmpty() || !ok(r)) && std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(!r.isEmpty() && ok(r)) << title << " stands at " << r.x() << "," << r.y() << " " << r.width()
                                       << "x" << r.height();
    return r;
  }
  // In the middle of the screen: the window's middle near the screen's.
  static bool InTheMiddle(const QRect& r) {
    return (r.center() - QGuiApplication::primaryScreen()->geometry().center()).manhattanLength() <= 60;
  }

  // True once the program has written words to its error output.
  bool Told(const std::string& words) {
    told_ += program_.readAllStandardError().toStdString();
    return told_.find(words) != std::string::npos;
  }

  double FreeMB() {
    std::vector<platform::CdRecorder> drives = disc::DiscDrives(x11_, settings_, dir_.File("discs"));
    return disc::DiscFreeSpaceMB(files_, drives, folder_ + "/Vistane Notes.txt");
  }
  std::optional<std::int64_t> Medium() { return disc::MediumCapacity(files_, folder_); }

  // The excerpt-like files the wizard would copy onto the disc.
  void CopyFiles() {
    WriteText(folder_ + "/Vistane Notes.txt", "Notes about the excerpt.\n");
    WriteText(folder_ + "/autorun.inf", "[autorun]\r\nopen=Vistane\\viewer.exe\r\n");
    fs::create_directory(folder_ + "/Vistane");
    WriteText(folder_ + "/Vistane/FILECOPY.avi", RandomBytes(3 * 1048576 + 123, 7));
  }

  // The image holds exactly the files CopyFiles wrote, byte for byte, with
  // their names intact in the Rock Ridge and in the Joliet tree.
  void ExpectImageHoldsTheFiles() {
    int status = 0;
    const std::string out = dir_.File("extracted");
    std::string log = Xorriso({"-osirrox", "on", "-indev", QString::fromStdString("stdio:" + image_), "-extract", "/",
                               QString::fromStdString(out)},
                              &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(testing::EntriesOf(out), (std::vector<std::string>{"Vistane", "Vistane Notes.txt", "autorun.inf"}));
    EXPECT_EQ(ReadText(out + "/Vistane Notes.txt"), "Notes about the excerpt.\n");
    EXPECT_EQ(ReadText(out + "/autorun.inf"), "[autorun]\r\nopen=Vistane\\viewer.exe\r\n");
    EXPECT_EQ(ReadText(out + "/Vistane/FILECOPY.avi"), RandomBytes(3 * 1048576 + 123, 7));

    log = Xorriso({"-read_fs", "norock", "-indev", QString::fromStdString("stdio:" + image_), "-toc", "-find", "/",
                   "--"},
                  &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("ISO offers   : Rock_Ridge Joliet"), std::string::npos) << log;
    EXPECT_NE(log.find("'/Vistane Notes.txt'"), std::string::npos) << "Joliet names:\n" << log;
    EXPECT_NE(log.find("'/Vistane/FILECOPY.avi'"), std::string::npos) << "Joliet names:\n" << log;
    log = Xorriso({"-md5", "on", "-indev", QString::fromStdString("stdio:" + image_), "-check_md5", "FAILURE", "--"},
                  &status);
    EXPECT_EQ(status, 0) << log;
  }

  // The disc is closed: the folder emptied, the medium file gone, the door
  // nobody's.
  void ExpectDiscClosed() {
    ASSERT_TRUE(fs::is_directory(folder_));
    EXPECT_TRUE(testing::EntriesOf(folder_).empty());
    EXPECT_FALSE(fs::exists(disc::MediumFile(folder_)));
    EXPECT_FALSE(Medium());
    EXPECT_EQ(FreeMB(), 0.0);
    EXPECT_FALSE(fs::exists(image_ + ".burning"));
  }

  // Alt+K, the index-th drive chosen in the list (the first, then down),
  // Alt+F, the window activated again, Alt+O, without pauses: as the wizard
  // formats.
  void SendFormatKeys(int index = 0) {
    ASSERT_TRUE(WaitShown("DrgToDsc"));
    Activate("DrgToDsc");
    Keys("%(K)");
    Keys(index > 0 ? "{HOME}{DOWN " + std::to_string(index) + "}" : "{HOME}");
    Keys("%(F)");
    Activate("DrgToDsc");
    Keys("%(O)");
  }
  // The started program refuses the recorder of image and folder, saying
  // because, and refuses again when its formatting is keyed: the disc is
  // never held.
  void ExpectRefusedAtStartAndAtFormatting(const std::string& image, const std::string& folder,
                                           const std::string& because) {
    const std::string refusal = "The image recorder \"Test Recorder\" of the settings (Image \"" + image +
                                "\", Folder \"" + folder + "\") is refused: " + because;
    ASSERT_TRUE(Eventually([&] { return Told(refusal); })) << told_;
    SendFormatKeys();
    ASSERT_TRUE(Eventually([&] {
      Told("");
      return told_.find(refusal) != told_.rfind(refusal);
    })) << "formatting is refused too:\n" << told_;
    EXPECT_FALSE(platform::RingDoor(folder)) << "the disc is not held";
  }
  // Formats, and waits until the program has said so: its door is then
  // served (the medium file appears while the program is still flushing it).
  void FormatWithDragToDisc() {
    SendFormatKeys();
    ASSERT_TRUE(Eventually([&] { return Told("is formatted"); })) << "not formatted after Alt+K, Alt+F, Alt+O";
    ASSERT_TRUE(Medium().has_value());
  }

  testing::TempDir dir_;
  platform::x11::X11System x11_;
  platform::PosixFileSystem files_;
  platform::RegistryFileStore settings_{files_, dir_.File("settings/machine.reg"), dir_.File("settings/user.reg")};
  std::unique_ptr<platform::x11::X11Keyboard> keyboard_;
  std::unique_ptr<keys::clsSendKeys> sender_;
  QProcess program_;
  std::string image_;
  std::string folder_;
  std::string told_;
};

TEST_F(DiscProgramTest, DragToDiscFormatsByItsKeysAndBurnsOnEject) {
  Start("DrgToDsc");
  ASSERT_TRUE(WaitShown("DrgToDsc"));
  Shot("DrgToDsc", "drgtodsc-main.png");
  EXPECT_FALSE(platform::RingDoor(folder_)) << "no disc is held before formatting";
  EXPECT_EQ(FreeMB(), 0.0) << "an unformatted drive has no free space";
  FormatWithDragToDisc();
  Shot("DrgToDsc", "drgtodsc-formatted.png");

  EXPECT_EQ(*Medium(), 20 * 1048576);
  EXPECT_TRUE(testing::EntriesOf(folder_).empty());
  const double blank = FreeMB();
  EXPECT_GT(blank, 19.9);
  EXPECT_LE(blank, 20.0);
  CopyFiles();
  EXPECT_LT(FreeMB(), blank - 3.0) << "the copied files take their room on the disc";

  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  Shot(kDragToDiscEject, "drgtodsc-eject.png");
  Activate(kDragToDiscEject);
  Keys("%(M)");  // Make this disc readable on any CD or DVD drive
  Shot(kDragToDiscEject, "drgtodsc-eject-checked.png");
  Activate(kDragToDiscEject);
  Keys("%(E)");
  ASSERT_TRUE(WaitGone(kDragToDiscEject));
  ASSERT_TRUE(fs::exists(image_));
  ExpectImageHoldsTheFiles();
  ExpectDiscClosed();
  EXPECT_FALSE(platform::RingDoor(folder_)) << "the closed disc's door is released";
  EXPECT_TRUE(Shows("DrgToDsc")) << "Drag-to-Disc stays open";
  Shot("DrgToDsc", "drgtodsc-after-eject.png");
}

TEST_F(DiscProgramTest, DirectCDFormatsByItsButtonStaysInTheBackgroundAndEndsAfterTheEject) {
  Start("DirectCD");
  ASSERT_TRUE(WaitShown("DirectCD"));
  Shot("DirectCD", "directcd-main.png");
  Activate("DirectCD");
  Keys("%(F)");  // format CD
  ASSERT_TRUE(WaitShown("CD Ready"));
  Shot("CD Ready", "directcd-cd-ready.png");
  EXPECT_EQ(*Medium(), 20 * 1048576);
  Activate("CD Ready");
  Keys("{ENTER}");
  ASSERT_TRUE(WaitGone("CD Ready"));
  Activate("DirectCD");
  Keys("%(C)");  // closes the main window
  ASSERT_TRUE(WaitGone("DirectCD"));
  QThread::msleep(300);
  EXPECT_EQ(program_.state(), QProcess::Running) << "a formatted disc waits: the program stays";

  CopyFiles();
  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDirectCDEject));
  Activate(kDirectCDEject);
  Keys("%(C)");  // Close to Read on Any Computer
  Shot(kDirectCDEject, "directcd-eject-checked.png");
  Activate(kDirectCDEject);
  Keys("%(O)");
  // The window of the held disc says where it went; the program ends once
  // it is closed.
  ASSERT_TRUE(WaitShown("Disc written")) << "nothing confirms the burn";
  Shot("Disc written", "directcd-written.png");
  EXPECT_TRUE(Eventually([&] { return Told("The image " + image_ + " was written and checked."); }));
  Activate("Disc written");
  Keys("%(C)");
  ASSERT_TRUE(program_.waitForFinished(60000)) << "the program ends after the eject";
  EXPECT_EQ(program_.exitCode(), 0);
  ExpectImageHoldsTheFiles();
  ExpectDiscClosed();
}

TEST_F(DiscProgramTest, DirectCDWithNothingFormattedEndsWhenClosed) {
  Start("DirectCD");
  ASSERT_TRUE(WaitShown("DirectCD"));
  Activate("DirectCD");
  Keys("%(C)");
  ASSERT_TRUE(program_.waitForFinished(20000));
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_FALSE(fs::exists(disc::MediumFile(folder_)));
}

TEST_F(DiscProgramTest, AFailedBurnKeepsTheFilesSaysWhyAndCanBeTriedAgain) {
  // The image's folder does not exist (yet): xorriso cannot write there.
  Declare(dir_.File("not-yet/disc.iso"), dir_.File("staged"));
  Start("DrgToDsc");
  FormatWithDragToDisc();
  CopyFiles();
  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  Activate(kDragToDiscEject);
  Keys("%(M)");
  Keys("%(E)");
  ASSERT_TRUE(Eventually([&] { return Told("not closed"); }))
      << "the failure is told";
  Shot(kDragToDiscEject, "drgtodsc-eject-failed.png");
  EXPECT_TRUE(Shows(kDragToDiscEject)) << "the dialog stays for another try";
  EXPECT_EQ(testing::EntriesOf(folder_), (std::vector<std::string>{"Vistane", "Vistane Notes.txt", "autorun.inf"}));
  EXPECT_EQ(*Medium(), 20 * 1048576);
  EXPECT_FALSE(fs::exists(image_));

  fs::create_directory(dir_.File("not-yet"));
  Activate(kDragToDiscEject);
  Keys("%(E)");
  ASSERT_TRUE(WaitGone(kDragToDiscEject));
  ExpectImageHoldsTheFiles();
  ExpectDiscClosed();
}

TEST_F(DiscProgramTest, AnImageRecorderTakesNoMoreThanItsDiscHolds) {
  Declare(image_, "", "2");
  Start("DrgToDsc");
  FormatWithDragToDisc();
  CopyFiles();  // over 3 MB
  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  Activate(kDragToDiscEject);
  Keys("%(E)");
  ASSERT_TRUE(Eventually([&] { return Told("more than the disc's 2.0 MB"); }));
  EXPECT_TRUE(Shows(kDragToDiscEject));
  EXPECT_EQ(testing::EntriesOf(folder_), (std::vector<std::string>{"Vistane", "Vistane Notes.txt", "autorun.inf"}));
  EXPECT_FALSE(fs::exists(image_));
}

// The held disc's window says which disc is held and offers Eject; the
// eject dialog closed without burning returns to it; after the burn it says
// where the disc went; a second burn onto the image asks before replacing it.
TEST_F(DiscProgramTest, AHeldDiscAlwaysHasAWayToItsEjectAndABurnSaysWhereItWent) {
  const std::string held = "Formatted disc in Test Recorder";
  Start("DrgToDsc");
  FormatWithDragToDisc();
  ASSERT_TRUE(WaitShown(held)) << "no window for the held disc";
  Shot(held, "drgtodsc-held.png");
  CopyFiles();
  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  EXPECT_FALSE(Shows(held)) << "the eject dialog stands for it meanwhile";
  Activate(kDragToDiscEject);
  Keys("{ESC}");
  ASSERT_TRUE(WaitGone(kDragToDiscEject));
  ASSERT_TRUE(WaitShown(held)) << "closing the eject dialog returns to the held disc";
  EXPECT_EQ(*Medium(), 20 * 1048576) << "still held, nothing burnt";

  Activate(held);
  Keys("%(E)");
  ASSERT_TRUE(WaitShown(kDragToDiscEject)) << "Eject of the held disc's window opens the eject dialog";
  Activate(kDragToDiscEject);
  Keys("%(M)");
  Keys("%(E)");
  ASSERT_TRUE(WaitShown("Disc written"));
  Shot("Disc written", "drgtodsc-written.png");
  EXPECT_TRUE(Eventually([&] { return Told("The image " + image_ + " was written and checked."); }));
  ExpectImageHoldsTheFiles();
  const std::string first = ReadText(image_);
  Activate("Disc written");
  Keys("%(C)");
  ASSERT_TRUE(WaitGone("Disc written"));

  told_.clear();
  FormatWithDragToDisc();
  WriteText(folder_ + "/second.txt", "the second disc\n");
  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  Activate(kDragToDiscEject);
  Keys("%(E)");
  ASSERT_TRUE(WaitShown("Replace the image?")) << "a second burn asks before replacing the image";
  Shot("Replace the image?", "drgtodsc-replace.png");
  Activate("Replace the image?");
  Keys("%(N)");
  ASSERT_TRUE(WaitGone("Replace the image?"));
  EXPECT_TRUE(Shows(kDragToDiscEject));
  EXPECT_TRUE(ReadText(image_) == first) << "No keeps the earlier image";
  Activate(kDragToDiscEject);
  Keys("%(E)");
  ASSERT_TRUE(WaitShown("Replace the image?"));
  Activate("Replace the image?");
  Keys("%(Y)");
  ASSERT_TRUE(WaitShown("Disc written"));
  EXPECT_FALSE(ReadText(image_) == first) << "Yes replaces it";
}

// Without a window manager a new window stands in the screen's top left
// corner; the program's windows come up in the middle, where the wizard
// that started it stands, with a window manager too.
TEST_F(DiscProgramTest, ItsWindowsComeUpInTheMiddleOfTheScreen) {
  Start("DrgToDsc");
  ASSERT_TRUE(WaitShown("DrgToDsc"));
  const QRect main = Placement("DrgToDsc", InTheMiddle);
  FormatWithDragToDisc();
  // The held disc's window under the main window, in the middle across.
  ASSERT_TRUE(WaitShown("Formatted disc in Test Recorder"));
  Placement("Formatted disc in Test Recorder", [&](const QRect& r) {
    return r.top() > main.bottom() && std::abs(r.center().x() - main.center().x()) <= 30;
  });
  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  Placement(kDragToDiscEject, InTheMiddle);
}

// A new start holds again every disc formatted earlier, and shows them in
// one window with an Eject for each (drgtodsc-held-discs.png), not one
// window per disc; ringing one disc's door opens its eject dialog, which
// stands beside the list of the others.
TEST_F(DiscProgramTest, ANewStartShowsTheDiscsItHoldsInOneWindow) {
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
  std::vector<std::string> folders;
  for (int i = 1; i <= 3; ++i) {
    const std::string image = dir_.File("out/disc" + std::to_string(i) + ".iso");
    reg += "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder " + std::to_string(i) +
           "]\r\n\"Name\"=\"Recorder " + std::to_string(i) + "\"\r\n\"SizeMB\"=\"20\"\r\n\"Image\"=\"" + image +
           "\"\r\n";
    folders.push_back(image + ".disc");
    fs::create_directories(folders.back());
    ASSERT_TRUE(disc::WriteMedium(files_, folders.back(), 20 * 1048576));  // formatted by an earlier run
    WriteText(folders.back() + "/excerpt.60D", "staged " + std::to_string(i));
  }
  WriteText(dir_.File("settings/machine.reg"), reg);
  Start("DrgToDsc");
  ASSERT_TRUE(WaitShown("Formatted discs")) << "no window for the held discs";
  QThread::msleep(500);  // any other window of the start has shown by now
  EXPECT_EQ(Count("Formatted discs"), 1);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Count("Formatted disc in Recorder " + std::to_string(i)), 0);
  Activate("Formatted discs");  // in front of the main window for its picture
  Shot("Formatted discs", "drgtodsc-held-discs.png");
  ASSERT_TRUE(platform::RingDoor(folders[1]));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  EXPECT_TRUE(Shows("Formatted discs")) << "the other discs stay offered";
  Activate(kDragToDiscEject);
  Keys("{ESC}");
  ASSERT_TRUE(WaitGone(kDragToDiscEject));
  EXPECT_TRUE(Shows("Formatted discs"));
  for (const std::string& f : folders) EXPECT_TRUE(disc::MediumCapacity(files_, f).has_value()) << f;
}

// One program per role: a second start hands its drive to the first, which
// shows its window again, and ends.
TEST_F(DiscProgramTest, ASecondStartBringsTheFirstForward) {
  Start("DirectCD");
  ASSERT_TRUE(WaitShown("DirectCD"));
  Activate("DirectCD");
  Keys("%(C)");  // closes the main window: nothing held, the program ends
  ASSERT_TRUE(program_.waitForFinished(20000));

  Start("DirectCD");
  ASSERT_TRUE(WaitShown("DirectCD"));
  Activate("DirectCD");
  Keys("%(F)");
  ASSERT_TRUE(WaitShown("CD Ready"));
  Activate("CD Ready");
  Keys("{ENTER}");
  ASSERT_TRUE(WaitGone("CD Ready"));
  Activate("DirectCD");
  Keys("%(C)");  // hidden: the formatted disc is held
  ASSERT_TRUE(WaitGone("DirectCD"));

  QProcess second;
  Start(second, "DirectCD", {"--drive", QString::fromStdString(folder_)});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 0) << "the second start ends once the first took over";
  ASSERT_TRUE(WaitShown("DirectCD")) << "the first shows its window again";
  EXPECT_EQ(Count("DirectCD"), 1);
  EXPECT_EQ(program_.state(), QProcess::Running);
}

TEST_F(DiscProgramTest, AFolderOfOtherFilesIsNotFormatted) {
  fs::create_directories(folder_);
  WriteText(folder_ + "/keep.txt", "not a disc");
  Start("DrgToDsc");
  SendFormatKeys();
  ASSERT_TRUE(Eventually([&] { return Told("left as it is"); }));
  EXPECT_EQ(ReadText(folder_ + "/keep.txt"), "not a disc");
  EXPECT_FALSE(Medium());
  EXPECT_FALSE(platform::RingDoor(folder_));
}

TEST_F(DiscProgramTest, TheNameItRunsUnderChoosesTheRole) {
  struct Case {
    const char* name;
    const char* window;  // nullptr: the usage, status 2
  };
  for (const Case& c : {Case{"DirectCD.exe", "DirectCD"}, Case{"DrgToDsc.exe", "DrgToDsc"}, Case{"directcd", nullptr},
                        Case{"DrgToDsc.bat", nullptr}, Case{"trimora-disc", nullptr}}) {
    SCOPED_TRACE(c.name);
    const std::string link = dir_.File(c.name);
    fs::create_symlink(TRIMORA_DISC_BIN_DIR "/trimora-disc", link);
    QProcess p;
    p.start(QString::fromStdString(link), QStringList());
    ASSERT_TRUE(p.waitForStarted(10000));
    if (c.window) {
      EXPECT_TRUE(WaitShown(c.window));
      p.terminate();
      p.waitForFinished(10000);
    } else {
      ASSERT_TRUE(p.waitForFinished(10000));
      EXPECT_EQ(p.exitCode(), 2);
      EXPECT_TRUE(p.readAllStandardError().contains("usage"));
    }
  }
}

// --- What the program may touch -----------------------------------------------

// What lies under every name below root, links not followed, keyed by the
// path relative to root: a file's bytes, a link's target, a node's kind and
// device numbers. Names under skip (relative too) are left out.
std::map<std::string, std::string> Snapshot(const std::string& root, const std::vector<std::string>& skip = {}) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    if (std::any_of(skip.begin(), skip.end(), [&](const std::string& s) { return name == s; })) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string what;
    if (S_ISREG(st.st_mode)) what = "file " + ReadText(it->path().string());
    else if (S_ISLNK(st.st_mode)) what = "link to " + fs::read_symlink(it->path()).string();
    else if (S_ISDIR(st.st_mode)) what = "folder";
    else if (S_ISFIFO(st.st_mode)) what = "FIFO";
    else if (S_ISSOCK(st.st_mode)) what = "socket";
    else what = "device " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    seen[name] = what;
  }
  return seen;
}

// A socket file at path that nobody listens on any more, as a killed
// program leaves it.
bool LeftSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return made;
}

// A socket at path that listens: calls are taken into its queue and never
// answered. -1 when it cannot be made.
int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0) return fd;
  ::close(fd);
  return -1;
}

// A child that binds path as this user and listens as user 65534 (the
// peer's credentials are the listener's) until it is killed; needs root.
pid_t ListenAsAnotherUser(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
      ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  return child;
}

// trimora-disc --burn-image folder image: its status, its error output into *err.
int BurnImage(const std::string& folder, const std::string& image, std::string* err) {
  QProcess p;
  p.start(TRIMORA_DISC_BIN_DIR "/trimora-disc", {"--burn-image", QString::fromStdString(folder),
                                                 QString::fromStdString(image)});
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    *err = "trimora-disc --burn-image did not end";
    return -2;
  }
  *err = p.readAllStandardError().toStdString();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The xorriso processes whose arguments name path.
std::vector<int> XorrisoOf(const std::string& path) {
  std::vector<int> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadText("/proc/" + pid + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.starts_with("xorriso ") && cmdline.find(path) != std::string::npos) found.push_back(std::stoi(pid));
  }
  return found;
}

// A device, a FIFO, a socket, a link or a folder under the image's name is
// refused before anything is written, and every file stays as it was: the
// node, what a link leads to, and the place a dangling link names.
TEST_F(DiscProgramTest, OnlyARegularFileOrANewNameBecomesTheImage) {
  const std::string staged = dir_.File("staged");
  fs::create_directories(staged);
  WriteText(staged + "/clip.60D", "the excerpt");
  WriteText(dir_.File("victim"), "not the program's");
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> plant;  // false: cannot be made here
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a device (like /dev/null)",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"a socket", [](const std::string& p) { return LeftSocket(p); }},
      {"a link to a file", [&](const std::string& p) { return ::symlink(dir_.File("victim").c_str(), p.c_str()) == 0; }},
      {"a link to nowhere", [&](const std::string& p) { return ::symlink(dir_.File("nowhere").c_str(), p.c_str()) == 0; }},
      {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = dir_.File("out/attack-" + std::to_string(++n) + ".iso");
    if (!c.plant(image)) {
      std::printf("[  SKIPPED ] %s cannot be made here (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    const auto before = Snapshot(dir_.path());
    std::string err;
    EXPECT_EQ(BurnImage(staged, image, &err), 1) << err;
    EXPECT_NE(err.find("is not a regular file (a link, device, FIFO, socket or folder has its name); nothing was "
                       "written there."),
              std::string::npos)
        << err;
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
}

// The image is written into an unnamed file: links planted at the names a
// working image has had or could have are neither followed nor removed, and
// the image that results is a regular file of its own.
TEST_F(DiscProgramTest, LinksAtTheWorkingNamesAreNeitherFollowedNorTaken) {
  const std::string staged = dir_.File("staged");
  fs::create_directories(staged);
  WriteText(staged + "/clip.60D", "the excerpt");
  WriteText(dir_.File("victim"), "not the program's");
  WriteText(image_, "an earlier image");
  for (const std::string& name : {image_ + ".burning", image_ + ".burning-0000.tmp", image_ + ".burning-FFFF.tmp"})
    ASSERT_EQ(::symlink(dir_.File("victim").c_str(), name.c_str()), 0);
  ASSERT_EQ(::symlink(dir_.File("made-through-a-link").c_str(), (image_ + ".burning-1234.tmp").c_str()), 0);
  const auto before = Snapshot(dir_.path(), {"out/disc.iso"});
  std::string err;
  ASSERT_EQ(BurnImage(staged, image_, &err), 0) << err;
  EXPECT_EQ(Snapshot(dir_.path(), {"out/disc.iso"}), before);
  EXPECT_EQ(fs::symlink_status(image_).type(), fs::file_type::regular);
  int status = 0;
  const std::string log = Xorriso({"-indev", QString::fromStdString("stdio:" + image_), "-find", "/", "--"}, &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("'/clip.60D'"), std::string::npos) << log;
}

// A recorder whose image lies inside its folder is refused at the start and
// again when formatting is asked for, naming the setting; the folder, the
// earlier image and the excerpt in it stay, also when the folder is reached
// through a link or holds a medium file as a disc does.
TEST_F(DiscProgramTest, ARecorderWithItsImageInsideItsFolderIsRefusedAndTouchesNothing) {
  struct Case {
    const char* what;
    std::string folder, image;
  };
  fs::create_directories(dir_.File("shared"));
  ASSERT_EQ(::symlink(dir_.File("shared").c_str(), dir_.File("link-to-shared").c_str()), 0);
  const Case cases[] = {
      {"the image in the folder", dir_.File("shared"), dir_.File("shared/disc.iso")},
      {"the folder through a link", dir_.File("link-to-shared"), dir_.File("shared/disc.iso")},
      {"the image deeper inside", dir_.File("shared"), dir_.File("shared/images/disc.iso")},
  };
  fs::create_directories(dir_.File("shared/images"));
  WriteText(dir_.File("shared/disc.iso"), "an earlier image");
  WriteText(dir_.File("shared/images/disc.iso"), "another earlier image");
  WriteText(dir_.File("shared/clip.60D"), "an excerpt");
  ASSERT_TRUE(disc::WriteMedium(files_, dir_.File("shared"), 20 * 1048576));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Declare(c.image, c.folder);
    const auto before = Snapshot(dir_.path());
    Start("DrgToDsc");
    ExpectRefusedAtStartAndAtFormatting(c.image, c.folder, "its Image lies inside its Folder");
    EXPECT_EQ(Snapshot(dir_.path()), before);
    program_.kill();
    program_.waitForFinished();
  }
}

// The settings change while Drag-to-Disc runs: a recorder is declared
// before the drives it listed at its start. Keyed as the wizard keys it,
// by the chosen drive's place in the list as the settings declare them
// now, the running program formats that drive and no other.
TEST_F(DiscProgramTest, ARunningDragToDiscFormatsTheDriveChosenAfterTheSettingsChanged) {
  auto declare = [&](const std::vector<std::string>& names) {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    int n = 0;
    for (const std::string& name : names)
      reg += "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder " + std::to_string(++n) +
             "]\r\n\"Name\"=\"" + name + "\"\r\n\"SizeMB\"=\"20\"\r\n\"Image\"=\"" + dir_.File(name + ".iso") +
             "\"\r\n";
    WriteText(dir_.File("settings/machine.reg"), reg);
  };
  for (const char* name : {"A", "B", "C"}) fs::create_directories(dir_.File(std::string(name) + ".iso.disc"));
  declare({"B", "C"});
  Start("DrgToDsc");
  ASSERT_TRUE(WaitShown("DrgToDsc"));
  // Active already (as a window manager makes a new window) before the
  // settings change: no activation comes before the keys. (The program
  // shows nothing when it takes an activation, so the test gives it time.)
  Activate("DrgToDsc");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  declare({"A", "B", "C"});
  SendFormatKeys(1);
  ASSERT_TRUE(Eventually([&] { return Told("is formatted"); })) << told_;
  EXPECT_TRUE(Told("The disc in B is formatted")) << told_;
  for (const char* name : {"A", "C"})
    EXPECT_FALSE(fs::exists(dir_.File(std::string(name) + ".iso.disc.medium"))) << name << " was formatted";
  EXPECT_TRUE(disc::MediumCapacity(files_, dir_.File("B.iso.disc")).has_value());
}

// A recording given as the Image, under a disc image's name, is refused by
// what it holds: at the program's start, at formatting and by
// --burn-image; its bytes stay as they were.
TEST_F(DiscProgramTest, ARecordingNamedAsAnImageIsNeverReplaced) {
  const std::string image = dir_.File("out/x.iso"), folder = dir_.File("disc");
  fs::create_directories(dir_.File("out"));
  fs::create_directories(folder);
  tools::SampleOptions o;
  o.blocks = 3;
  o.cameras = 2;
  tools::WriteSample(image, o);
  WriteText(folder + "/clip.60D", "an excerpt");
  ASSERT_TRUE(disc::WriteMedium(files_, folder, 20 * 1048576));
  const auto before = Snapshot(dir_.path());
  const std::string because = "its Image is a capture file (it holds a recording's blocks)";
  std::string err;
  EXPECT_EQ(BurnImage(folder, image, &err), 1) << err;
  EXPECT_NE(err.find(because), std::string::npos) << err;
  EXPECT_EQ(Snapshot(dir_.path()), before);
  Declare(image, folder);
  const auto declared = Snapshot(dir_.path());
  Start("DrgToDsc");
  ExpectRefusedAtStartAndAtFormatting(image, folder, because);
  EXPECT_EQ(Snapshot(dir_.path()), declared);
}

// A mount inside the disc folder: formatting (asked for and confirmed)
// removes the staged files but never enters the mount; what the mount
// shows stays byte for byte. The program runs in a mount namespace of its
// own, so the bind mount is seen by it alone and goes with it.
TEST_F(DiscProgramTest, FormattingNeverEntersAMountInsideTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  // Without a namespace whose mounts stay private (a chroot, a confined
  // container) the bind mount is not made at all: nothing of this machine's
  // mounts may be shared with it.
  QProcess probe;
  probe.start("unshare", {"--mount", "--propagation", "private", "true"});
  if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    GTEST_SKIP() << "no mount namespace of its own here: " << probe.readAllStandardError().toStdString();
  const std::string elsewhere = dir_.File("elsewhere");
  fs::create_directories(elsewhere + "/inner");
  WriteText(elsewhere + "/kept.60D", "an excerpt of somebody else");
  WriteText(elsewhere + "/inner/kept.txt", "kept");
  Start("DrgToDsc");
  FormatWithDragToDisc();
  CopyFiles();
  fs::create_directory(folder_ + "/mount");
  program_.kill();
  program_.waitForFinished();
  const auto before = Snapshot(elsewhere);

  Start("DrgToDsc", {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                     "mount --bind \"$0\" \"$1\" && exec \"$2\"", QString::fromStdString(elsewhere),
                     QString::fromStdString(folder_ + "/mount")});
  ASSERT_TRUE(Eventually([&] { return Told("formatted earlier, is held again"); })) << told_;
  SendFormatKeys();
  ASSERT_TRUE(WaitShown("Files not burned yet"));
  Activate("Files not burned yet");
  Keys("%(Y)");
  ASSERT_TRUE(Eventually([&] { return Told("could not be emptied"); })) << told_;
  EXPECT_EQ(Snapshot(elsewhere), before);
  EXPECT_FALSE(fs::exists(folder_ + "/Vistane Notes.txt")) << "the staged files went, as the operator said";
}

// The door socket: one that a killed program left is taken over; anything
// else under its name, a socket folder others may enter or that is not the
// user's, and a socket of another user are each refused with their words,
// and the drive is not formatted; the next start, once the folder is put
// right, formats it.
TEST_F(DiscProgramTest, TheDoorCannotBeTaken) {
  const std::string sockets = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/trimora";
  const bool root = ::geteuid() == 0;
  std::vector<pid_t> listeners;
  struct Case {
    const char* what;
    std::function<bool(const std::string& socket)> plant;  // false: cannot be made here
    const char* told;
  };
  const Case cases[] = {
      {"a socket a killed program left", LeftSocket, "is formatted"},
      {"a file under the socket's name", [](const std::string& s) { WriteText(s, "x"); return true; },
       "something other than a socket has the name of its door"},
      {"the folder open to others", [&](const std::string&) { return ::chmod(sockets.c_str(), 0755) == 0; },
       "is not this user's own with mode 0700"},
      {"the folder of another user",
       [&](const std::string&) { return root && ::chown(sockets.c_str(), 65534, 65534) == 0; },
       "is not this user's own with mode 0700"},
      {"a socket of another user",
       [&](const std::string& s) {
         if (!root) return false;
         listeners.push_back(ListenAsAnotherUser(s));
         return Eventually([&] { return fs::exists(s); });
       },
       "is held by a program of another user (user 65534)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Declare(dir_.File("out/door-" + std::to_string(++n) + ".iso"));
    const std::string socket = platform::DoorSocketPath(folder_);
    ASSERT_FALSE(socket.empty());
    if (!c.plant(socket)) {
      std::printf("[  SKIPPED ] %s cannot be made here\n", c.what);
      continue;
    }
    Start("DrgToDsc");
    SendFormatKeys();
    ASSERT_TRUE(Eventually([&] { return Told(c.told); })) << told_;
    EXPECT_EQ(Medium().has_value(), std::string(c.told) == "is formatted");
    program_.kill();
    program_.waitForFinished();
    ::chmod(sockets.c_str(), 0700);
    if (root) ::chown(sockets.c_str(), 0, 0);
  }
  for (pid_t child : listeners) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

// One program per role: a socket a killed program left is taken over (a
// second start is then handed to this one). A name held by something that
// does not answer as a disc program, by another user or by no socket, and a
// socket folder others may enter or that is not the user's, are each said
// in their words within the answer's wait, and the program runs on its own
// all the same: where its door can be held it formats.
TEST_F(DiscProgramTest, ThePlaceOfTheOneProgramOfARoleCannotBeTaken) {
  const std::string sockets = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/trimora";
  const bool root = ::geteuid() == 0;
  std::string why;
  const std::string socket = InstanceSocketPath("DrgToDsc", &why);
  ASSERT_FALSE(socket.empty()) << why;
  ASSERT_EQ(socket.rfind(sockets + "/", 0), 0u) << socket << " lies in the folder of the door sockets";
  int mute = -1;
  pid_t other = -1;
  struct Case {
    const char* what;
    std::function<bool()> plant;  // false: cannot be made here
    const char* told;             // "": this start is the first
    bool formats;
  };
  const Case cases[] = {
      {"a socket a killed program left", [&] { return LeftSocket(socket); }, "", true},
      {"a program that takes the call and never answers", [&] { return (mute = Listen(socket)) >= 0; },
       "did not answer as a disc program does", true},
      {"a file under the socket's name", [&] { WriteText(socket, "x"); return true; },
       "something other than a socket has the name of its socket", true},
      {"the folder open to others", [&] { return ::chmod(sockets.c_str(), 0755) == 0; },
       "is not this user's own with mode 0700", false},
      {"the folder of another user", [&] { return root && ::chown(sockets.c_str(), 65534, 65534) == 0; },
       "is not this user's own with mode 0700", false},
      {"a socket of another user",
       [&] { return root && (other = ListenAsAnotherUser(socket)) > 0 && Eventually([&] { return fs::exists(socket); }); },
       "is held by a program of another user (user 65534)", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Declare(dir_.File("out/instance-" + std::to_string(++n) + ".iso"));
    fs::remove(socket);
    if (!c.plant()) {
      std::printf("[  SKIPPED ] %s cannot be made here\n", c.what);
      continue;
    }
    Start("DrgToDsc");
    ASSERT_TRUE(WaitShown("DrgToDsc")) << "the program runs";
    if (*c.told) {
      EXPECT_TRUE(Eventually([&] { return Told(std::string("runs beside it: ")) && Told(c.told); })) << told_;
    } else {
      QProcess second;
      Start(second, "DrgToDsc", {});
      ASSERT_TRUE(second.waitForFinished(20000));
      EXPECT_EQ(second.exitCode(), 0) << "the second start was handed to the first";
      EXPECT_EQ(Count("DrgToDsc"), 1);
      EXPECT_FALSE(Told("runs beside it")) << told_;
    }
    if (c.formats) FormatWithDragToDisc();
    program_.kill();
    program_.waitForFinished();
    if (mute >= 0) ::close(mute);
    mute = -1;
    if (other > 0) {
      ::kill(other, SIGKILL);
      ::waitpid(other, nullptr, 0);
    }
    other = -1;
    ::chmod(sockets.c_str(), 0700);
    if (root) ::chown(sockets.c_str(), 0, 0);
  }
  fs::remove(socket);
}

// Formatting a disc that holds files not burned yet asks first: the
// wizard's format keys sent again do not answer the question, Enter keeps
// the files, and only Yes erases them.
TEST_F(DiscProgramTest, FormattingADiscWithFilesNotBurnedAsksAndTheWizardsKeysNeverAnswer) {
  Start("DrgToDsc");
  FormatWithDragToDisc();
  CopyFiles();
  const auto staged = Snapshot(folder_);
  SendFormatKeys();
  ASSERT_TRUE(WaitShown("Files not burned yet"));
  Shot("Files not burned yet", "drgtodsc-files-not-burned.png");
  // The wizard's keys again, sent as the wizard sends them: only while
  // DrgToDsc holds the focus. A window manager hands the focus to the open
  // question instead, and then nothing is sent; without one the keys reach
  // DrgToDsc, and they must not answer the question either.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool focused = false;
  while (!focused && std::chrono::steady_clock::now() < until) {
    focused = x11_.ActivateWindowTitled("DrgToDsc") && FocusIsOn("DrgToDsc");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (focused) Keys("%(K){HOME}%(F)%(O)");
  QThread::msleep(500);
  EXPECT_TRUE(Shows("Files not burned yet")) << "the format keys do not answer the question";
  EXPECT_EQ(Snapshot(folder_), staged);
  Activate("Files not burned yet");
  Keys("{ENTER}");
  ASSERT_TRUE(Eventually([&] { return Told("was not formatted; its files stay in"); })) << told_;
  EXPECT_EQ(Snapshot(folder_), staged);
  EXPECT_TRUE(Medium().has_value());

  told_.clear();
  SendFormatKeys();
  ASSERT_TRUE(WaitShown("Files not burned yet"));
  Activate("Files not burned yet");
  Keys("%(Y)");
  ASSERT_TRUE(Eventually([&] { return Told("is formatted"); })) << told_;
  EXPECT_TRUE(testing::EntriesOf(folder_).empty());
}

// SIGKILL of the program at random moments of a burn, ten times: no xorriso
// stays, the next start (as by hand) holds the disc again and leaves no
// working image, the earlier image and the staged files are as they were;
// then the disc burns and closes.
TEST_F(DiscProgramTest, AKilledBurnLeavesNoXorrisoNoWorkingImageAndTheDiscBurnsAfterARestart) {
  const unsigned seed = std::random_device{}();
  std::printf("[   SEED   ] %u\n", seed);
  std::mt19937 gen(seed);
  Declare(image_, "", "200");
  const std::string earlier = RandomBytes(1048576, 3);
  WriteText(image_, earlier);
  Start("DrgToDsc");
  FormatWithDragToDisc();
  CopyFiles();
  WriteText(folder_ + "/Vistane/big.60D", RandomBytes(64 * 1048576, 11));
  const auto staged = Snapshot(folder_);
  // The earlier image is there: Eject asks before replacing it.
  auto ReplaceTheImage = [&] {
    ASSERT_TRUE(WaitShown("Replace the image?"));
    Activate("Replace the image?");
    Keys("%(Y)");
  };

  // How long a burn of these files takes here, into an image of the test's.
  const auto start = std::chrono::steady_clock::now();
  std::string err;
  ASSERT_EQ(BurnImage(folder_, dir_.File("timing.iso"), &err), 0) << err;
  const auto burn = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  fs::remove(dir_.File("timing.iso"));
  // Up to twice a burn: the check, the read-back and the closing that
  // follow it are killed too.
  std::uniform_int_distribution<int> moment(0, 2 * static_cast<int>(burn.count()));

  for (int round = 0; round < 10; ++round) {
    const int at = moment(gen);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(at) + " ms after Eject (a burn takes " +
                 std::to_string(burn.count()) + " ms)");
    ASSERT_TRUE(platform::RingDoor(folder_));
    ASSERT_TRUE(WaitShown(kDragToDiscEject));
    Activate(kDragToDiscEject);
    Keys("%(E)");
    ReplaceTheImage();
    QThread::msleep(static_cast<unsigned long>(at));
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGKILL), 0);
    program_.waitForFinished();
    EXPECT_TRUE(Eventually([&] { return XorrisoOf(folder_).empty(); })) << "xorriso outlived the program";
    ASSERT_TRUE(WaitGone(kDragToDiscEject));
    if (ReadText(image_) != earlier) {
      // The image was written, checked and named before the kill.
      ExpectImageHoldsTheFiles();
      fs::remove_all(dir_.File("extracted"));
      // The disc is closed once its closing mark is there; before, the
      // medium file or its burning mark holds it.
      const bool closed = disc::StateOfMark(files_, disc::ClosingFile(folder_), folder_) == disc::MarkState::Own ||
                          (!fs::exists(disc::MediumFile(folder_)) && !fs::exists(disc::BurningFile(folder_)));
      if (!closed) {
        // Killed between naming the image and closing the disc: the staged
        // files stay whole, and the next start holds the disc again.
        std::printf("[   INFO   ] round %d: killed after the image was named, before the disc was closed\n", round);
        EXPECT_EQ(Snapshot(folder_), staged);
        Start("DrgToDsc");
        ASSERT_TRUE(Eventually([&] { return Told("formatted earlier, is held again"); })) << told_;
      } else {
        // The disc was closed: its folder is empty, or, killed while it was
        // emptied, holds leftovers of the files burned, which the next
        // format removes. Staged again.
        EXPECT_FALSE(fs::exists(image_ + ".burning"));
        std::printf("[   INFO   ] round %d: the burn ended before the kill\n", round);
        Start("DrgToDsc");
        FormatWithDragToDisc();
        CopyFiles();
        WriteText(folder_ + "/Vistane/big.60D", RandomBytes(64 * 1048576, 11));
      }
      WriteText(image_, earlier);
      continue;
    }
    Start("DrgToDsc");
    ASSERT_TRUE(Eventually([&] { return Told("formatted earlier, is held again"); })) << told_;
    EXPECT_EQ(testing::EntriesOf(dir_.File("out")),
              (std::vector<std::string>{"disc.iso", "disc.iso.disc", "disc.iso.disc.medium"}))
        << "no working image after the next start";
    EXPECT_EQ(ReadText(image_), earlier);
    EXPECT_EQ(Snapshot(folder_), staged);
    EXPECT_EQ(*Medium(), 200 * 1048576);
  }

  ASSERT_TRUE(platform::RingDoor(folder_));
  ASSERT_TRUE(WaitShown(kDragToDiscEject));
  Activate(kDragToDiscEject);
  Keys("%(E)");
  ReplaceTheImage();
  ASSERT_TRUE(Eventually([&] { return Told("was written and checked"); })) << told_;
  int status = 0;
  const std::string out = dir_.File("extracted");
  const std::string log = Xorriso({"-osirrox", "on", "-indev", QString::fromStdString("stdio:" + image_), "-extract",
                                   "/", QString::fromStdString(out)},
                                  &status);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(Snapshot(out), staged) << "the staged files, burned whole";
  ExpectDiscClosed();
}

// A program killed while it emptied the folder of a burned disc left the
// disc closed (its closing mark, no medium file) with files in its folder:
// the next start removes what the mark lists as burned, as long as it is
// still what was burned, and the image stays as it is. A bare file of the
// closing mark's name is not the program's: it and the folder stay, and the
// operator is told.
TEST_F(DiscProgramTest, TheNextStartFinishesTheClosingOfABurnedDisc) {
  Declare(image_, "", "200");
  fs::create_directories(folder_ + "/Vistane");
  WriteText(folder_ + "/Vistane/clip.60D", "burned already");
  WriteText(folder_ + "/changed.60D", "changed since");
  WriteText(image_, "the image of that disc");
  auto sha = [](const std::string& text) {
    return evidence::HexText(evidence::Sha256Of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  };
  // A bare file of the mark's name first.
  WriteText(disc::ClosingFile(folder_), "200");
  Start("DrgToDsc");
  ASSERT_TRUE(Eventually([&] { return Told("is not this program's own; it is left as it is."); })) << told_;
  EXPECT_EQ(ReadText(disc::ClosingFile(folder_)), "200");
  EXPECT_EQ(testing::EntriesOf(folder_), (std::vector<std::string>{"Vistane", "changed.60D"}));
  program_.kill();
  program_.waitForFinished();

  fs::remove(disc::ClosingFile(folder_));
  ASSERT_TRUE(disc::WriteMark(files_, disc::ClosingFile(folder_),
                              disc::ClosingHeader(files_, folder_, std::string(32, 'a')) + "file " +
                                  sha("burned already") + " Vistane/clip.60D\nfile " + sha("as burned") +
                                  " changed.60D\nfolder Vistane\n"));
  Start("DrgToDsc");
  ASSERT_TRUE(Eventually([&] { return !fs::exists(disc::ClosingFile(folder_)); })) << "the closing is finished";
  EXPECT_EQ(testing::EntriesOf(folder_), std::vector<std::string>{"changed.60D"}) << "what changed since stays";
  EXPECT_EQ(ReadText(image_), "the image of that disc");
  EXPECT_FALSE(platform::RingDoor(folder_)) << "the closed disc is not held";
}

}  // namespace
}  // namespace trimora::disc

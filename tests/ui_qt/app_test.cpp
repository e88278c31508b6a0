// The desktop program as an operator uses it: the main window opens on a
// sample recording, the range and cameras are chosen with real clicks and
// keys, the target through the real save dialog, and "Save File" writes the
// excerpt in the modal save window. Screenshots of each state go into the
// build folder.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolTip>
#include <QHelpEvent>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/desktop_app.h"
#include "platform/qt/clip_player.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tests/ui_qt/gui_helpers.h"
#include "tests/ui_qt/main_window_fixture.h"
#include "tools/sample_writer.h"

namespace trimora::app {
namespace {

using trimora::testing::Eventually;
using trimora::testing::FindWindow;
using trimora::testing::Screenshot;
using trimora::testing::When;
using trimora::testing::ReadText;

constexpr std::int64_t kBlock = 2097152;

// PATH set to path for as long as this lives.
class PathFor {
 public:
  explicit PathFor(const std::string& path) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathFor() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

class AppTest : public testing::MainWindowFixture {
 protected:
  // A sample of `blocks` blocks loaded, and target chosen through the dialog.
  std::string LoadWithTarget(const std::string& name, std::int32_t blocks, const QString& target) {
    const std::string source = Sample(name, blocks);
    program.OpenSource(source);
    ChooseTarget(target);
    EXPECT_FALSE(W<QLineEdit>("Text6")->text().isEmpty());
    return source;
  }
  // Saves the loaded source to target and, once the save window offers its
  // buttons, runs done(window) from inside it; false when it never did.
  bool SaveThen(const QString& target, std::function<void(QWidget*)> done) {
    ChooseTarget(target);
    bool timedOut = false;
    When([&] { return SaveWindow() && SaveWindow()->findChild<QPushButton*>("cmdOpen")->isEnabled(); },
         [&] { done(SaveWindow()); }, 60000, &timedOut);
    QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);  // returns when the save window has closed
    return !timedOut;
  }
};

TEST_F(AppTest, SaveFileClickWritesTheChosenBlocksAndShowsTheDoneWindow) {
  tools::SampleOptions o;
  o.blocks = 16;
  o.seed = 11;
  const std::string source = Sample("source.60D", o);
  program.OpenSource(source);
  EXPECT_EQ(W<QLineEdit>("Text1")->text().toStdString(), source);
  EXPECT_EQ(W<QLineEdit>("Text3")->text(), "32");
  Screenshot(host, "main_collapsed");

  // Blocks 3 to 14, with the keyboard on the sliders as an operator would.
  QTest::keyClick(W<QSlider>("Slider1"), Qt::Key_Right);
  QTest::keyClick(W<QSlider>("Slider1"), Qt::Key_Right);
  QTest::keyClick(W<QSlider>("Slider2"), Qt::Key_Left);
  QTest::keyClick(W<QSlider>("Slider2"), Qt::Key_Left);
  ASSERT_EQ(program.window().Slider1.Value(), 3);
  ASSERT_EQ(program.window().Slider2.Value(), 14);
  EXPECT_EQ(W<QLineEdit>("Text4")->text(), "24");

  When([] { return FindWindow<QFileDialog>() != nullptr; },
       [] { Screenshot(FindWindow<QFileDialog>(), "save_target_dialog"); });
  ChooseTarget("excerpt");
  const std::string target = dir.File("excerpt.60D");
  ASSERT_EQ(W<QLineEdit>("Text6")->text().toStdString(), target);
  EXPECT_FALSE(W<QLineEdit>("Text7")->text().isEmpty());

  std::string waitingShot, doneShot, status, percent;
  bool clipShown = false, timedOut = false;
  When([&] { return SaveWindow() != nullptr; },
       [&] {
         QWidget* w = SaveWindow();
         auto* clip = w->findChild<platform::qt::ClipPlayer*>("Animation1");
         clipShown = clip && clip->HasClip() && clip->isVisible();
         waitingShot = Screenshot(w, "save_waiting");
         When([&] { return SaveWindow() && SaveWindow()->findChild<QPushButton*>("cmdOpen")->isEnabled(); },
              [&] {
                QWidget* done = SaveWindow();
                status = done->findChild<QLabel*>("Label2")->text().toStdString();
                percent = done->findChild<QLabel*>("Label3")->text().toStdString();
                doneShot = Screenshot(done, "save_done");
                QTest::mouseClick(done->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
              },
              60000, &timedOut);
       },
       10000, &timedOut);
  QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);  // returns when the save window has closed
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(clipShown) << "the copy animation plays in the save window";
  EXPECT_EQ(status, "File saving has been done!");
  EXPECT_EQ(percent, "100%");
  EXPECT_EQ(SaveWindow(), nullptr);

  const std::vector<std::uint8_t> src = trimora::testing::ReadAll(source);
  const std::vector<std::uint8_t> out = trimora::testing::ReadAll(target);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(12 * kBlock));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin() + 2 * kBlock)) << "blocks 3 to 14, byte for byte";
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"excerpt.60D", "source.60D"})) << "no temporary file is left";
}

TEST_F(AppTest, CancelDuringTheCopyLeavesNoFileAndTheMainWindowUsable) {
  const std::string source = LoadWithTarget("big.60D", 64, "cut.60D");
  ASSERT_FALSE(HasFailure());

  bool cancelledMidway = false, timedOut = false;
  When([&] {
         QWidget* w = SaveWindow();
         if (!w) return false;
         const int v = w->findChild<QProgressBar*>("ProgressBar1")->value();
         return v > 0 && v < 1000;
       },
       [&] {
         cancelledMidway = true;
         QTest::mouseClick(SaveWindow()->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
       },
       60000, &timedOut, /*everyPass=*/true);
  QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);
  ASSERT_FALSE(timedOut);
  ASSERT_TRUE(cancelledMidway);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.60D"}) << "the partial excerpt is removed";
  EXPECT_FALSE(program.flags().gSaveRunning);
  EXPECT_TRUE(host->isEnabled());
  EXPECT_EQ(W<QLineEdit>("Text1")->text().toStdString(), source);
}

// The share of the bar's width drawn in the highlight colour, read along its
// middle line from a picture of the screen (what the operator sees, not a
// fresh rendering of the widget).
double FilledShare(const QImage& screen, const QProgressBar* bar) {
  const QColor fill = bar->palette().color(QPalette::Highlight);
  const QColor empty = bar->palette().color(QPalette::Base);
  auto distance = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  const QRect r = QRect(bar->mapTo(bar->window(), QPoint(0, 0)), bar->size()).adjusted(3, 0, -3, 0);
  const int y = r.center().y();
  int filled = 0;
  for (int x = r.left(); x <= r.right(); ++x) {
    const QColor c = screen.pixelColor(x, y);
    if (distance(c, fill) < distance(c, empty)) ++filled;
  }
  return static_cast<double>(filled) / r.width();
}

// Mid-save, the bar on the screen is filled as far as the copy has come, in
// the block copy and in the camera filter (one camera left out).
TEST_F(AppTest, ProgressBarOnTheScreenFillsDuringTheSave) {
  LoadWithTarget("long.60D", 200, "long-cut.60D");
  ASSERT_FALSE(HasFailure());

  for (const bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "camera filter" : "block copy");
    if (filter) QTest::mouseClick(W<QCheckBox>("Check1(0)"), Qt::LeftButton);
    int value = 0;
    double share = -1;
    bool timedOut = false;
    When([&] {
           QWidget* w = SaveWindow();
           return w && w->findChild<QProgressBar*>("ProgressBar1")->value() > 300;
         },
         [&] {
           QWidget* w = SaveWindow();
           auto* bar = w->findChild<QProgressBar*>("ProgressBar1");
           value = bar->value();
           const QImage shot = w->screen()->grabWindow(w->winId()).toImage();
           share = FilledShare(shot, bar);
           shot.save(QString::fromStdString(
               trimora::testing::ScreenshotPath(std::string("save_mid_copy") + (filter ? "_cameras" : ""))));
           QTest::mouseClick(w->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
         },
         120000, &timedOut, /*everyPass=*/true);
    QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(program.flags().gCameraFilter, filter);
    ASSERT_LT(value, 1000) << "taken before the end of the copy";
    EXPECT_GT(share, 0.05) << "the bar shows the copy's progress, not an empty groove";
    EXPECT_LT(share, 0.95) << "the bar is not shown full before the end";
    EXPECT_NEAR(share, value / 1000.0, 0.1) << "the bar is drawn as far as the copy has come";
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"long.60D"}) << "the cancelled excerpt is removed";
  }
}

// Operators press Return on the focused button.
TEST_F(AppTest, ReturnOnTheFocusedSaveFileButtonStartsTheSave) {
  tools::SampleOptions o;
  o.blocks = 8;
  program.OpenSource(Sample("keys.60D", o));
  ChooseTarget("keys-cut");
  ASSERT_FALSE(W<QLineEdit>("Text6")->text().isEmpty());
  ASSERT_TRUE(trimora::testing::Activate(host));
  auto* save = W<QPushButton>("Command3");
  save->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), save);

  bool saveWindowShown = false, timedOut = false;
  When([&] { return SaveWindow() && SaveWindow()->findChild<QPushButton*>("cmdOpen")->isEnabled(); },
       [&] {
         saveWindowShown = true;
         QTest::mouseClick(SaveWindow()->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
       },
       60000, &timedOut);
  QTest::keyClick(save, Qt::Key_Return);  // returns when the save window has closed
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(saveWindowShown);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"keys-cut.60D", "keys.60D"}));
}

// Tab follows the window's reading order: from the last camera box only the
// camera panel's buttons at the right of the row come before "Save File",
// and "Exit" after it.
TEST_F(AppTest, TabFromTheLastCameraBoxReachesSaveFile) {
  tools::SampleOptions o;
  program.OpenSource(Sample("tabs.60D", o));
  ASSERT_TRUE(trimora::testing::Activate(host));
  W<QCheckBox>("Check1(15)")->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), W<QCheckBox>("Check1(15)"));
  QStringList passed;
  for (int i = 0; i < 6 && QApplication::focusWidget() != W<QPushButton>("Command3"); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    passed << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(passed, QStringList({"cmdClear", "cmdSet", "Command8", "Command3"}));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Command4");
  // Shift+Tab goes back the same way.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Command8");
  // The boxes of the row in their order, left to right.
  W<QCheckBox>("Check1(3)")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Check1(4)");
}

TEST_F(AppTest, CustomRangePanelAndThirtyTwoCameraPanel) {
  tools::SampleOptions sixteen;
  sixteen.blocks = 6;
  program.OpenSource(Sample("sixteen.60D", sixteen));
  const int collapsedHeight = host->height();
  const int collapsedTop = host->y();
  EXPECT_FALSE(W<QWidget>("Frame4")->isVisible());
  QTest::mouseClick(W<QCheckBox>("CheckCTRS"), Qt::LeftButton);
  EXPECT_TRUE(W<QWidget>("Frame4")->isVisible());
  EXPECT_EQ(host->height() - collapsedHeight, host->Px(11205) - host->Px(7305));
  EXPECT_EQ(collapsedTop - host->y(), host->Px(1950));
  // Reset has put the panel on the source's range: its first start and last end.
  EXPECT_EQ(W<QLineEdit>("Text8")->text(), "3");
  EXPECT_EQ(W<QLineEdit>("Text9")->text(), "33");
  Screenshot(host, "main_expanded");
  QTest::mouseClick(W<QCheckBox>("CheckCTRS"), Qt::LeftButton);
  EXPECT_EQ(host->height(), collapsedHeight);
  EXPECT_EQ(host->y(), collapsedTop);

  tools::SampleOptions o;
  o.layout = capture::DirectoryLayout::SixByte;
  o.typeByte = 0x20;
  o.cameras = 32;
  o.blocks = 4;
  program.OpenSource(Sample("thirtytwo.60D", o));
  EXPECT_TRUE(W<QCheckBox>("Check1(31)")->isVisible());
  EXPECT_EQ(W<QWidget>("Frame7")->width(), host->Px(9975));
  Screenshot(host, "main_32_cameras");
}

// Open Folder after a save: the real folder dialog on the target's folder,
// then the chosen file goes to xdg-open as its one argument. A stand-in
// xdg-open first on PATH records what it was given.
TEST_F(AppTest, OpenFolderAfterASaveStartsXdgOpen) {
  const std::string bin = dir.File("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string record = dir.File("xdg-open.args");
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".part' && mv '" << record << ".part' '"
           << record << "'\n";
  }
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  PathFor onPath(bin + ":" + (path ? path : "/usr/bin:/bin"));

  tools::SampleOptions o;
  o.blocks = 4;
  program.OpenSource(Sample("source.60D", o));
  const std::string target = dir.File("excerpt.60D");
  QString dialogFolder;
  const bool done = SaveThen("excerpt", [&](QWidget* w) {
    When([] { return FindWindow<QFileDialog>() != nullptr; },
         [&] {
           QFileDialog* d = FindWindow<QFileDialog>();
           dialogFolder = d->directory().absolutePath();
           auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
           edit->setText("excerpt.60D");
           QTest::keyClick(edit, Qt::Key_Return);
         });
    QTest::mouseClick(w->findChild<QPushButton*>("cmdOpenFolder"), Qt::LeftButton);
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(SaveWindow(), nullptr);
  EXPECT_EQ(dialogFolder.toStdString(), dir.path());
  EXPECT_TRUE(Eventually([&] { return !ReadText(record).empty(); })) << "xdg-open was not started";
  EXPECT_EQ(ReadText(record), target + "\n") << "xdg-open was started with the excerpt as its argument";
}

// Nothing on PATH opens files: Open says so and closes the save window.
TEST_F(AppTest, OpenWithoutAnyOpenerSaysSo) {
  const std::string empty = dir.File("empty");
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  PathFor onPath(empty);
  tools::SampleOptions o;
  o.blocks = 2;
  program.OpenSource(Sample("source.60D", o));
  std::string title, text;
  const bool done = SaveThen("excerpt", [&](QWidget* w) {
    trimora::testing::AnswerMessageBox(QMessageBox::Ok, &title, &text);
    QTest::mouseClick(w->findChild<QPushButton*>("cmdOpen"), Qt::LeftButton);
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(title, "Trimora");
  EXPECT_EQ(text, "No program could be started to open the file.");
  EXPECT_EQ(SaveWindow(), nullptr);
}

// A window near the top of the screen: expanding would move it 100 px above
// the top edge; it stays wholly on screen instead, and collapsing puts it
// back.
TEST_F(AppTest, ExpandingAtTheTopEdgeKeepsTheWindowOnScreen) {
  // A window manager places a new window where it likes once it maps it, and
  // moves and resizes it in its own time.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
  ASSERT_TRUE(trimora::testing::Activate(host));
  const QRect area = host->screen()->availableGeometry();
  const forms::Rect r = program.window().Bounds();
  auto settles = [&](int top) { return QTest::qWaitFor([&] { return host->frameGeometry().top() == top; }, 5000); };
  program.window().SetBounds({r.left, host->Twips(area.top() + 30), r.width, r.height});
  ASSERT_TRUE(settles(area.top() + 30)) << host->frameGeometry().top();
  const int collapsedHeight = host->height();

  QTest::mouseClick(W<QCheckBox>("CheckCTRS"), Qt::LeftButton);
  ASSERT_TRUE(W<QWidget>("Frame4")->isVisible());
  EXPECT_TRUE(settles(area.top())) << host->frameGeometry().top();
  EXPECT_TRUE(QTest::qWaitFor([&] { return host->height() - collapsedHeight == host->Px(11205) - host->Px(7305); }, 5000))
      << host->height() - collapsedHeight;
  EXPECT_TRUE(area.contains(host->frameGeometry()))
      << "window " << host->frameGeometry().top() << ".." << host->frameGeometry().bottom() << ", screen "
      << area.top() << ".." << area.bottom();
  QWidget* save = W<QPushButton>("Command3");
  EXPECT_TRUE(area.contains(QRect(save->mapToGlobal(QPoint(0, 0)), save->size()))) << "Save File is on screen";
  Screenshot(host, "main_expanded_at_top");

  QTest::mouseClick(W<QCheckBox>("CheckCTRS"), Qt::LeftButton);
  EXPECT_TRUE(settles(area.top() + 30)) << host->frameGeometry().top();
  EXPECT_TRUE(QTest::qWaitFor([&] { return host->height() == collapsedHeight; }, 5000)) << host->height();
}

TEST_F(AppTest, SaveWithoutTargetSaysSoInAMessageBox) {
  tools::SampleOptions o;
  program.OpenSource(Sample("s.60D", o));
  std::string title, text;
  trimora::testing::AnswerMessageBox(QMessageBox::Ok, &title, &text);
  QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);
  EXPECT_EQ(title, "Message");
  EXPECT_EQ(text, "Please select the target file first!");
}

}  // namespace
}  // namespace trimora::app

namespace trimora::app {
namespace {

// The columns of a slider's own picture where the strong coverage colour
// lies on its middle line.
std::vector<int> GreenColumns(QSlider* slider) {
  const QImage image = slider->grab().toImage();
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    bool green = false;
    for (int y = image.height() / 2 - 4; y <= image.height() / 2 + 4 && !green; ++y)
      green = image.pixelColor(x, y) == QColor(0x2e, 0x9b, 0x3a);
    if (green) columns.push_back(x);
  }
  return columns;
}

// Every named widget of the window with its rectangle in the window.
std::map<QString, QRect> Layout(QWidget* window) {
  std::map<QString, QRect> out;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
      out[w->objectName()] = QRect(w->mapTo(window, QPoint(0, 0)), w->size());
  out["(window)"] = window->rect();
  return out;
}

// The grooves show where the checked cameras have footage; nothing moves.
TEST_F(AppTest, SliderGroovesShowTheFootageOfTheCheckedCamerasAndNothingMoves) {
  tools::SampleOptions o;
  o.blocks = 60;
  o.cameras = 8;
  o.sparse = true;
  o.burstCameras = 1u << 1 | 1u << 6;  // cameras 2 and 7 record in bursts
  const std::string source = Sample("bursts.60D", o);
  Screenshot(host, "main_before_source");
  program.OpenSource(source);
  auto* slider1 = W<QSlider>("Slider1");
  auto* slider2 = W<QSlider>("Slider2");
  QApplication::processEvents();
  const std::map<QString, QRect> withAll = Layout(host);
  const std::vector<int> all = GreenColumns(slider1);
  // Both grooves alike, away from the thumbs (at either end).
  auto middle = [&](std::vector<int> columns) {
    std::erase_if(columns, [&](int x) { return x < 20 || x > slider1->width() - 20; });
    return columns;
  };
  EXPECT_FALSE(middle(all).empty());
  EXPECT_EQ(middle(GreenColumns(slider2)), middle(all));
  Screenshot(host, "main_coverage_all_cameras");

  QTest::mouseClick(W<QWidget>("cmdClear"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(GreenColumns(slider1).empty()) << "no camera checked: no footage marked";
  const std::map<QString, QRect> without = Layout(host);
  Screenshot(host, "main_no_coverage");

  QTest::mouseClick(W<QCheckBox>("Check1(1)"), Qt::LeftButton);
  QTest::mouseClick(W<QCheckBox>("Check1(6)"), Qt::LeftButton);
  QApplication::processEvents();
  const std::vector<int> two = GreenColumns(slider1);
  Screenshot(host, "main_coverage_two_cameras");
  EXPECT_FALSE(two.empty());
  EXPECT_LT(two.size(), all.size()) << "cameras in bursts leave gaps";
  EXPECT_TRUE(std::includes(all.begin(), all.end(), two.begin(), two.end()));
  EXPECT_EQ(Layout(host), without);
  EXPECT_EQ(withAll, without);

  // A tool tip over a mark gives its times; elsewhere the slider's own.
  const int x = two[two.size() / 2];
  QHelpEvent over(QEvent::ToolTip, QPoint(x, slider1->height() / 2), slider1->mapToGlobal(QPoint(x, slider1->height() / 2)));
  QApplication::sendEvent(slider1, &over);
  EXPECT_TRUE(QToolTip::text().startsWith("Footage ")) << QToolTip::text().toStdString();
  QToolTip::hideText();
}

}  // namespace
}  // namespace trimora::app

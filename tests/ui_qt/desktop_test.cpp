// What a desktop user expects of the program's windows, tried with the
// program's own windows, with and without a window manager (this program
// runs under both): Escape is the window's Cancel, the first focus shows,
// a dragged slider tells where it is, the grooves show only the coverage,
// a box that cannot be typed into says so, and a refused source says why.
// Mouse input goes through the X server (XTest), as a user's would.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/desktop_app.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tests/ui_qt/gui_helpers.h"
#include "tests/ui_qt/main_window_fixture.h"
#include "tools/sample_writer.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace trimora::app {
namespace {

using trimora::testing::Activate;
using trimora::testing::FindWindow;
using trimora::testing::Screenshot;
using trimora::testing::When;
using trimora::testing::Eventually;

// The pointer of the X server, moved and pressed as a user's hand would.
class Pointer {
 public:
  Pointer() : display_(XOpenDisplay(nullptr)) {}
  ~Pointer() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  void MoveTo(QPoint global) {
    XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
    XSync(display_, False);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

QRect ThumbOf(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = opt.sliderValue = s->sliderPosition();
  opt.tickPosition = s->tickPosition();
  opt.tickInterval = s->tickInterval();
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

// The main window also holds the keyboard focus.
class DesktopTest : public testing::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Activate(host));
  }
};

// Escape in the save window does what its Cancel does: while the save waits
// or runs it is cancelled and no file is left, once it is done the window
// closes.
TEST_F(DesktopTest, EscapeInTheSaveWindowIsItsCancel) {
  program.OpenSource(Sample("source.60D", 4));
  ChooseTarget("excerpt");
  const std::string target = dir.File("excerpt.60D");
  bool closedByEscape = false, ringShown = false, hadFocus = false;
  When([&] { return SaveWindow() != nullptr; }, [&] { Screenshot(SaveWindow(), "save_window_opening"); }, 10000,
       nullptr, true);
  When([&] { return SaveWindow() != nullptr && SaveWindow()->isActiveWindow(); },
       [&] {
         QWidget* w = SaveWindow();
         auto* cancel = w->findChild<QPushButton*>("cmdCancel");
         hadFocus = cancel->hasFocus();
         trimora::testing::ScreenPicture("save_window_opened", w->frameGeometry());
         // The focus is drawn from the opening on: the cancel button looks
         // otherwise than it does without the focus.
         const QImage focused = cancel->grab().toImage();
         ringShown = w->testAttribute(Qt::WA_KeyboardFocusChange);
         cancel->clearFocus();
         const QImage plain = cancel->grab().toImage();
         ringShown = ringShown && focused != plain;
         cancel->setFocus();
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
         closedByEscape = SaveWindow() == nullptr;
       },
       10000);
  QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);  // returns once the save window has closed
  EXPECT_TRUE(hadFocus) << "Cancel has the first focus";
  EXPECT_TRUE(ringShown) << "the first focus is drawn";
  EXPECT_TRUE(closedByEscape);
  EXPECT_FALSE(std::filesystem::exists(target)) << "a cancelled save leaves no file";

  // Done: Escape is Exit.
  bool exited = false;
  When([&] { return SaveWindow() && SaveWindow()->findChild<QPushButton*>("cmdOpen")->isEnabled(); },
       [&] {
         QWidget* w = SaveWindow();
         EXPECT_EQ(w->findChild<QPushButton*>("cmdCancel")->text(), "Exit");
         QTest::keyClick(w, Qt::Key_Escape);
         exited = SaveWindow() == nullptr;
       },
       60000);
  QTest::mouseClick(W<QPushButton>("Command3"), Qt::LeftButton);
  EXPECT_TRUE(exited);
  EXPECT_TRUE(std::filesystem::exists(target));
}

// A thumb dragged with the mouse shows the instant under it in its tip;
// the window's texts and the model change only at the release, which runs
// the checks that belong to a move.
TEST_F(DesktopTest, DraggingASliderShowsTheInstantUnderTheThumb) {
  program.OpenSource(Sample("source.60D", 40));
  auto* slider = W<QSlider>("Slider1");
  ASSERT_NE(slider, nullptr);
  Pointer pointer;
  ASSERT_TRUE(pointer.ok());
  const std::string before5 = program.window().Text5.Text();
  const QRect thumb = ThumbOf(slider);
  pointer.MoveTo(slider->mapToGlobal(thumb.center()));
  pointer.Button(true);
  ASSERT_TRUE(Eventually([&] { return slider->isSliderDown(); })) << "the press did not reach the thumb";
  const int grooveWidth = slider->width() - thumb.width();
  pointer.MoveTo(slider->mapToGlobal(thumb.center() + QPoint(grooveWidth / 2, 0)));
  ASSERT_TRUE(Eventually([&] { return slider->sliderPosition() > 10 && QToolTip::isVisible(); }));
  const int under = slider->sliderPosition();
  const std::string want = QToolTip::text().toStdString();
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(program.window().Slider1.Value(), 1) << "nothing is committed during the drag";
  EXPECT_EQ(program.window().Text5.Text(), before5);
  trimora::testing::ScreenPicture("slider_drag", host->frameGeometry());
  pointer.Button(false);
  ASSERT_TRUE(Eventually([&] { return !slider->isSliderDown(); }));
  EXPECT_TRUE(Eventually([&] { return program.window().Slider1.Value() == under; }));
  EXPECT_EQ(program.window().Slider1.ToolTipText(), want) << "the tip told the instant the release selects";
  EXPECT_NE(program.window().Text5.Text(), before5);
}

// The groove left of the thumb looks as the groove right of it: the style's
// own fill from the start to the thumb is not drawn, so the coverage marks
// are the groove's only colour.
TEST_F(DesktopTest, TheGrooveHasNoFillOfTheStyles) {
  program.OpenSource(Sample("source.60D", 40));
  ui::frmTrimora& w = program.window();
  w.Slider1.SetMarks({});
  w.Slider2.SetMarks({});
  auto* slider = W<QSlider>("Slider2");
  ASSERT_NE(slider, nullptr);
  slider->setFocus();
  auto grooveRow = [&](int value) {
    w.Slider2.SetValue(value);
    w.Slider2.SetMarks({});
    const QImage image = slider->grab().toImage();
    const QRect thumb = ThumbOf(slider);
    // The part of the groove that the thumb covers in neither position.
    const int y = thumb.center().y();
    std::vector<QRgb> row;
    for (int x = thumb.width() + 2; x < image.width() - thumb.width() - 2; ++x) row.push_back(image.pixel(x, y));
    return row;
  };
  const auto atEnd = grooveRow(40), atStart = grooveRow(1);
  EXPECT_EQ(atEnd, atStart);
}

// The target's File Name box cannot be typed into: Tab passes it by and it
// is drawn on the window's colour, not as a box to write in.
TEST_F(DesktopTest, TheTargetNameBoxIsPlainlyReadOnly) {
  auto* box = W<QLineEdit>("Text6");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(box->palette().color(QPalette::Base), box->palette().color(QPalette::Window));
  // Tab from the target's "..." button goes on without stopping in a box.
  auto* choose = W<QPushButton>("Command2");
  choose->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                 qobject_cast<QLineEdit*>(QApplication::focusWidget())->isReadOnly())
        << QApplication::focusWidget()->objectName().toStdString();
  }
  QTest::keyClicks(box, "/tmp/typed.60D");
  EXPECT_EQ(program.window().Text6.Text(), "");
}

// A refused source is named with its reason below the program's message.
TEST_F(DesktopTest, TheInvalidSourceMessageSaysWhy) {
  const std::string path = dir.File("short.60D");
  testing::WriteText(path, std::string(1000, 'x'));
  std::string text;
  When([] { return FindWindow<QMessageBox>() != nullptr; },
       [&] {
         QMessageBox* box = FindWindow<QMessageBox>();
         text = box->text().toStdString();
         Screenshot(box, "invalid_source_message");
         // As the screen shows it, framed once the window manager has it.
         if (QTest::qWaitForWindowExposed(box)) QTest::qWait(300);
         trimora::testing::ScreenPicture("invalid_source_message_framed", box->frameGeometry());
         box->button(QMessageBox::Ok)->click();
       });
  program.OpenSource(path);
  EXPECT_EQ(text, "This file is not a valid source file!\n\n" + path +
                      ": is not a capture file: its size, 1000 bytes, is not a whole number of 2 MiB blocks");
}

}  // namespace
}  // namespace trimora::app

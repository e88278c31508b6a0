// The Qt form host with a small form of its own: positions, names, both
// directions of property sync, modal windows, message boxes, file dialogs,
// timers, drops, the busy pointer and the keys of sliders, spinner boxes and
// buttons; drop-down lists and the keyboard focus on a second small form.
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/qt/clip_player.h"
#include "platform/qt/qt_ui.h"
#include "tests/common/temp_dir.h"
#include "tests/ui_qt/gui_helpers.h"

namespace trimora::platform::qt {
namespace {

using namespace trimora::forms;

using trimora::testing::AnswerMessageBox;
using trimora::testing::Eventually;
using trimora::testing::FindWindow;
using trimora::testing::ServeTimerIntervals;
using trimora::testing::When;

class TestForm : public Form {
 public:
  TestForm() : Form("frmTest") {
    SetCaption("Host Test");
    SetBounds({0, 0, 6120, 5220});
    Frame1.SetText("Group");
    Frame1.SetBounds({120, 120, 3000, 1800});
    Label1.SetText("Name:");
    Label1.SetBounds({120, 300, 900, 255});
    Text1.SetBounds({1080, 270, 1800, 285});
    Check3.SetText("Camera");
    Check3.SetBounds({120, 720, 1440, 240});
    Command1.SetText("Press");
    Command1.SetBounds({3300, 120, 1200, 435});
    Slider1.SetBounds({3300, 720, 2400, 495});
    Slider1.SetMax(20);
    Slider1.SetLargeChange(5);
    Text8.SetBounds({3300, 1380, 480, 285});
    UpDownH.SetBounds({3780, 1380, 240, 285});
    UpDownH.SetRange(0, 23);
    ProgressBar1.SetBounds({120, 2040, 3000, 240});
    Calendar1.SetBounds({120, 2400, 3600, 2280});
    Calendar1.SetValue({2024, 5, 17});
    Timer1.SetInterval(10);
  }
  Frame Frame1{*this, "Frame1"};
  Label Label1{*this, "Label1", &Frame1};
  TextBox Text1{*this, "Text1", &Frame1};
  CheckBox Check3{*this, "Check1(3)", &Frame1};
  Button Command1{*this, "Command1"};
  Slider Slider1{*this, "Slider1"};
  TextBox Text8{*this, "Text8"};
  UpDown UpDownH{*this, "UpDownH", Text8};
  ProgressBar ProgressBar1{*this, "ProgressBar1"};
  Calendar Calendar1{*this, "Calendar1"};
  Timer Timer1{*this, "Timer1"};

  int loads = 0, unloads = 0;
  std::function<void()> onLoad;
  void Form_Load() override {
    ++loads;
    if (onLoad) onLoad();
  }
  void Form_Unload() override { ++unloads; }
  bool refuseClose = false;
  bool Form_QueryUnload() override { return !refuseClose; }
};

class DialogForm : public Form {
 public:
  DialogForm() : Form("frmDialog") {
    SetCaption("Dialog");
    SetFixedDialog(true);
    SetBounds({0, 0, 3000, 2000});
    cmdClose.SetText("Close");
    cmdClose.SetBounds({900, 900, 1200, 360});
    cmdClose.Click = [this] { RequestClose(); };
  }
  Button cmdClose{*this, "cmdClose"};
  int loads = 0, unloads = 0;
  void Form_Load() override { ++loads; }
  void Form_Unload() override { ++unloads; }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { host = &ui.Show(form); }
  void TearDown() override {
    if (ui.HostOf(&form)) {
      form.RequestClose();
      ui.WaitClosed(form);
    }
  }
  template <typename T>
  T* W(const char* name) {
    return host->findChild<T*>(name);
  }
  QtUi ui;
  TestForm form;
  FormHost* host = nullptr;
};

TEST_F(HostTest, PlacesEveryControlAtItsScaledPositionUnderItsContainer) {
  const double dpi = host->DotsPerInch();
  auto px = [dpi](int twips) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); };
  EXPECT_EQ(host->Px(1440), static_cast<int>(std::lround(dpi)));
  for (Control* c : form.Controls()) {
    if (c->kind() == ControlKind::Timer) continue;
    QWidget* w = host->WidgetOf(*c);
    ASSERT_NE(w, nullptr) << c->name();
    EXPECT_EQ(w->objectName().toStdString(), c->name());
    const Rect& r = c->Bounds();
    EXPECT_EQ(w->geometry(), QRect(px(r.left), px(r.top), px(r.width), px(r.height))) << c->name();
    QWidget* expectedParent = c->container() ? host->WidgetOf(*c->container()) : host;
    EXPECT_EQ(w->parentWidget(), expectedParent) << c->name();
  }
  EXPECT_NE(W<QCheckBox>("Check1(3)"), nullptr);
  EXPECT_NE(W<QGroupBox>("Frame1"), nullptr);
  // The bounds are the outer size: the client area leaves out the frame.
  EXPECT_EQ(host->size(), QSize(px(6120) - px(120), px(5220) - px(420)));
  EXPECT_EQ(host->windowTitle(), "Host Test");
  EXPECT_EQ(form.loads, 1);
}

TEST_F(HostTest, ModelChangesReachTheWidgets) {
  form.Text1.SetText("abc");
  form.Label1.SetText("File <b>Name</b>:");
  form.Check3.SetValue(1);
  form.Slider1.SetValue(7);
  form.Slider1.SetToolTipText("tip 7");
  form.UpDownH.SetValue(12);
  form.ProgressBar1.SetValue(42.5f);
  form.Command1.SetEnabled(false);
  form.Frame1.SetText("Source File");
  form.Calendar1.SetValue({2023, 2, 31});
  form.Text1.SetLocked(true);
  form.Check3.SetVisible(false);
  form.Label1.SetFont({"Times New Roman", 12, true});
  form.Label1.SetForeColor(0x0000FF);

  EXPECT_EQ(W<QLineEdit>("Text1")->text(), "abc");
  EXPECT_TRUE(W<QLineEdit>("Text1")->isReadOnly());
  EXPECT_EQ(W<QLabel>("Label1")->text(), "File <b>Name</b>:");
  EXPECT_EQ(W<QLabel>("Label1")->textFormat(), Qt::PlainText);
  EXPECT_TRUE(W<QCheckBox>("Check1(3)")->isChecked());
  EXPECT_FALSE(W<QCheckBox>("Check1(3)")->isVisible());
  EXPECT_EQ(W<QSlider>("Slider1")->value(), 7);
  EXPECT_EQ(W<QSlider>("Slider1")->maximum(), 20);
  EXPECT_EQ(W<QSlider>("Slider1")->toolTip(), "tip 7");
  EXPECT_EQ(W<QLineEdit>("Text8")->text(), "12");
  EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 425);
  EXPECT_FALSE(W<QPushButton>("Command1")->isEnabled());
  EXPECT_EQ(W<QGroupBox>("Frame1")->title(), "Source File");
  EXPECT_EQ(W<QCalendarWidget>("Calendar1")->selectedDate(), QDate(2023, 2, 28));
  EXPECT_EQ(W<QCalendarWidget>("Calendar1")->monthShown(), 2);

  const QFont font = W<QLabel>("Label1")->font();
  EXPECT_TRUE(font.bold());
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 12.0);
  const QString face = QFontInfo(font).family();
  EXPECT_FALSE(face.contains("Sans")) << face.toStdString() << " stands in for a serif face";
  EXPECT_EQ(W<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // Controls without a font of their own take the window's.
  EXPECT_EQ(W<QLineEdit>("Text1")->font().family(), host->font().family());
}

TEST_F(HostTest, OperatorInputReachesTheModelAndItsHandlers) {
  int changes = 0, clicks = 0, checkClicks = 0, scrolls = 0, sliderChanges = 0, dateClicks = 0, monthChanges = 0;
  form.Text1.Change = [&] { ++changes; };
  form.Command1.Click = [&] { ++clicks; };
  form.Check3.Click = [&] { ++checkClicks; };
  form.Slider1.Scroll = [&] { ++scrolls; };
  form.Slider1.Change = [&] { ++sliderChanges; };
  form.Calendar1.DateClick = [&] { ++dateClicks; };
  form.Calendar1.MonthChange = [&] { ++monthChanges; };

  QTest::keyClicks(W<QLineEdit>("Text1"), "hello");
  EXPECT_EQ(form.Text1.Text(), "hello");
  EXPECT_EQ(changes, 5);

  QTest::mouseClick(W<QPushButton>("Command1"), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  QTest::mouseClick(W<QCheckBox>("Check1(3)"), Qt::LeftButton);
  EXPECT_EQ(form.Check3.Value(), 1);
  EXPECT_EQ(checkClicks, 1);

  QTest::keyClick(W<QSlider>("Slider1"), Qt::Key_Right);
  QTest::keyClick(W<QSlider>("Slider1"), Qt::Key_PageDown);
  EXPECT_EQ(form.Slider1.Value(), 7);
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(sliderChanges, 2);
  form.Slider1.SetValue(3);  // the program's own setting: a change, no scroll
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(sliderChanges, 3);

  QWidget* spinner = W<QWidget>("UpDownH");
  QTest::mouseClick(spinner->findChild<QToolButton*>("up"), Qt::LeftButton);
  QTest::mouseClick(spinner->findChild<QToolButton*>("up"), Qt::LeftButton);
  EXPECT_EQ(form.Text8.Text(), "2");
  QTest::mouseClick(spinner->findChild<QToolButton*>("down"), Qt::LeftButton);
  EXPECT_EQ(W<QLineEdit>("Text8")->text(), "1");
  form.UpDownH.SetValue(0);
  QTest::mouseClick(spinner->findChild<QToolButton*>("down"), Qt::LeftButton);
  EXPECT_EQ(form.Text8.Text(), "0") << "the spinner stops at its minimum";
  QTest::keyClicks(W<QLineEdit>("Text8"), "9");  // "09": typed into the buddy
  QTest::keyClick(W<QLineEdit>("Text8"), Qt::Key_Up);
  EXPECT_EQ(form.Text8.Text(), "10");

  auto* cal = W<QCalendarWidget>("Calendar1");
  cal->setSelectedDate(QDate(2024, 5, 3));  // what a click or a key does to the widget
  EXPECT_EQ(form.Calendar1.Value(), (Date{2024, 5, 3}));
  EXPECT_EQ(dateClicks, 1);
  cal->showNextMonth();
  EXPECT_EQ(form.Calendar1.Value(), (Date{2024, 6, 3}));
  EXPECT_EQ(monthChanges, 1);
  EXPECT_EQ(cal->selectedDate(), QDate(2024, 6, 3));
}

// Home and End go to the ends; PageDown moves toward the end and PageUp
// toward the start by the slider's page, as on Windows.
TEST_F(HostTest, SliderKeysMoveAsOnWindows) {
  int scrolls = 0;
  form.Slider1.Scroll = [&] { ++scrolls; };
  form.Slider1.SetMax(151);  // 1 to 151: a page of 15
  auto* slider = W<QSlider>("Slider1");
  EXPECT_EQ(slider->pageStep(), 15);
  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  const Case cases[] = {
      {40, Qt::Key_Home, 1},     {40, Qt::Key_End, 151},     {40, Qt::Key_PageDown, 55},
      {40, Qt::Key_PageUp, 25},  {145, Qt::Key_PageDown, 151}, {7, Qt::Key_PageUp, 1},
  };
  for (const Case& c : cases) {
    form.Slider1.SetValue(c.from);
    scrolls = 0;
    QTest::keyClick(slider, c.key);
    EXPECT_EQ(form.Slider1.Value(), c.to) << "from " << c.from << " key " << c.key;
    EXPECT_EQ(slider->value(), c.to);
    EXPECT_EQ(scrolls, 1) << "the operator's move reaches the form once";
  }
  form.Slider1.SetLargeChange(40);  // the program's own page
  form.Slider1.SetValue(10);
  QTest::keyClick(slider, Qt::Key_PageDown);
  EXPECT_EQ(form.Slider1.Value(), 50);
}

// A spinner's text box keeps the last valid value: letters and numbers out
// of the range are refused as they are typed, and a box left empty gets its
// value back when the focus leaves it.
TEST_F(HostTest, SpinnerBoxKeepsItsLastValidValue) {
  ASSERT_TRUE(trimora::testing::Activate(host));
  int changes = 0;
  form.Text8.Change = [&] { ++changes; };
  auto* box = W<QLineEdit>("Text8");
  form.UpDownH.SetValue(7);
  struct Case {
    const char* typed;
    const char* kept;
  };
  for (const Case& c : {Case{"abc", "7"}, Case{"99", "9"}, Case{"24", "2"}, Case{"-1", "1"}, Case{"23", "23"},
                        Case{"1x5", "15"}}) {
    form.UpDownH.SetValue(7);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->text(), c.kept) << "typed " << c.typed;
    EXPECT_EQ(form.Text8.Text(), c.kept) << "typed " << c.typed;
  }
  form.UpDownH.SetValue(12);
  changes = 0;
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(form.Text8.Text(), "");
  form.Text1.SetFocus();
  EXPECT_EQ(box->text(), "12") << "an emptied box gets its last valid value back";
  EXPECT_EQ(form.Text8.Text(), "12");
  EXPECT_EQ(changes, 2) << "the deletion and the restored value";
}

// Return and Enter press the focused button, whichever it is.
TEST_F(HostTest, ReturnAndEnterPressTheFocusedButton) {
  ASSERT_TRUE(trimora::testing::Activate(host));
  int clicks = 0;
  form.Command1.Click = [&] { ++clicks; };
  form.Command1.SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks, 2);
  form.Text1.SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(clicks, 2) << "Return in a text box presses no button";

  // In a message box the focused button, not only the default one.
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton focused;
    Qt::Key key;
    MessageAnswer answer;
  };
  for (const Case& c : {Case{MessageButtons::YesNo, QMessageBox::No, Qt::Key_Return, MessageAnswer::No},
                        Case{MessageButtons::YesNo, QMessageBox::No, Qt::Key_Enter, MessageAnswer::No},
                        Case{MessageButtons::YesNo, QMessageBox::Yes, Qt::Key_Return, MessageAnswer::Yes},
                        Case{MessageButtons::Ok, QMessageBox::Ok, Qt::Key_Enter, MessageAnswer::Ok}}) {
    bool focused = false;
    When([] { return FindWindow<QMessageBox>() && FindWindow<QMessageBox>()->isActiveWindow(); },
         [&] {
           QAbstractButton* b = FindWindow<QMessageBox>()->button(c.focused);
           b->setFocus(Qt::TabFocusReason);
           focused = QApplication::focusWidget() == b;
           QTest::keyClick(QApplication::focusWidget(), c.key,
                           c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
         });
    EXPECT_EQ(ui.MessageBox(&form, "Go on?", "Question", c.buttons), c.answer) << c.focused << " " << c.key;
    EXPECT_TRUE(focused);
  }
}

TEST_F(HostTest, HandlersThatChangeTheModelAgainDoNotLoop) {
  int changes = 0, scrolls = 0;
  form.Text1.Change = [&] {
    ++changes;
    form.Text1.SetText(QString::fromStdString(form.Text1.Text()).toUpper().toStdString());
  };
  form.Check3.Click = [&] { form.Check3.SetValue(0); };  // refuses the tick
  form.Slider1.Scroll = [&] {
    ++scrolls;
    if (form.Slider1.Value() > 4) form.Slider1.SetValue(4);
  };
  QTest::keyClicks(W<QLineEdit>("Text1"), "ab");
  EXPECT_EQ(W<QLineEdit>("Text1")->text(), "AB");
  EXPECT_EQ(changes, 2);
  QTest::mouseClick(W<QCheckBox>("Check1(3)"), Qt::LeftButton);
  EXPECT_FALSE(W<QCheckBox>("Check1(3)")->isChecked());
  EXPECT_EQ(form.Check3.Value(), 0);
  QTest::keyClick(W<QSlider>("Slider1"), Qt::Key_End);
  EXPECT_EQ(form.Slider1.Value(), 4);
  EXPECT_EQ(W<QSlider>("Slider1")->value(), 4);
  EXPECT_EQ(scrolls, 1);
}

TEST_F(HostTest, ModalWindowIsCentredOnItsOwnerAndClosesOnRequest) {
  DialogForm dialog;
  bool sawModal = false, timedOut = false;
  QPoint dialogCentre;
  When([&] { return ui.HostOf(&dialog) && ui.HostOf(&dialog)->isVisible(); },
       [&] {
         FormHost* h = ui.HostOf(&dialog);
         sawModal = h->isModal() && QApplication::activeModalWidget() == h;
         dialogCentre = h->geometry().center();
         QTest::mouseClick(h->findChild<QPushButton*>("cmdClose"), Qt::LeftButton);
       },
       10000, &timedOut);
  ui.ShowModal(dialog, &form);
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(sawModal);
  EXPECT_LE((dialogCentre - host->geometry().center()).manhattanLength(), host->Px(600));
  EXPECT_EQ(dialog.loads, 1);
  EXPECT_EQ(dialog.unloads, 1);
  EXPECT_EQ(ui.HostOf(&dialog), nullptr);
  EXPECT_EQ(dialog.Observer(), nullptr);
  EXPECT_FALSE(dialog.RequestClose);
  // The owner is usable again and a second window of the same form starts fresh.
  When([&] { return ui.HostOf(&dialog) != nullptr; }, [&] { dialog.RequestClose(); });
  ui.ShowModal(dialog, &form);
  EXPECT_EQ(dialog.loads, 2);
  EXPECT_EQ(dialog.unloads, 2);
}

TEST_F(HostTest, WindowClosedDuringLoadDoesNotHang) {
  TestForm other;
  other.onLoad = [&] { other.RequestClose(); };
  ui.ShowModal(other, &form);
  EXPECT_EQ(other.loads, 1);
  EXPECT_EQ(other.unloads, 1);
}

TEST_F(HostTest, CloseBoxRunsUnloadOnce) {
  host->close();
  host->close();
  EXPECT_EQ(form.unloads, 1);
  ui.WaitClosed(form);
  EXPECT_EQ(ui.HostOf(&form), nullptr);
}

TEST_F(HostTest, AFormThatRefusesToCloseStaysOpen) {
  form.refuseClose = true;
  host->close();  // the close box
  form.RequestClose();
  QApplication::processEvents();
  EXPECT_TRUE(host->isVisible());
  EXPECT_FALSE(host->Closed());
  EXPECT_EQ(form.unloads, 0);
  form.refuseClose = false;
  host->close();
  EXPECT_EQ(form.unloads, 1);
}

TEST_F(HostTest, MessageBoxesShowTitleAndTextAndReturnTheButtonPressed) {
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton press;
    MessageAnswer expected;
  };
  for (const Case& c : {Case{MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
                        Case{MessageButtons::YesNo, QMessageBox::Yes, MessageAnswer::Yes},
                        Case{MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No}}) {
    std::string title, text;
    AnswerMessageBox(c.press, &title, &text);
    EXPECT_EQ(ui.MessageBox(&form, "Please select the <source> file first!", "Message", c.buttons), c.expected);
    EXPECT_EQ(title, "Message");
    EXPECT_EQ(text, "Please select the <source> file first!");
  }
}

TEST(QtFilters, TurnsTheBarFormIntoQtNameFilters) {
  struct Case {
    std::string in;
    QStringList out;
  };
  const Case cases[] = {
      {"Wavelet Image Sequences (*.60D)|*.60D", {"Wavelet Image Sequences (*.60D)"}},
      {"JPEG2000 Image Sequences (*.20D)|*.20D|Wavelet Image Sequences (*.60D)|*.60D",
       {"JPEG2000 Image Sequences (*.20D)", "Wavelet Image Sequences (*.60D)"}},
      {"Captures|*.60D;*.20D", {"Captures (*.60D *.20D)"}},
      {"Wrong (*.txt)|*.60D", {"Wrong (*.60D)"}},  // the pattern column decides
      {"|*.60D", {"*.60D"}},
      {"", {}},
      {"Lonely description", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(QtFilters(c.in), c.out) << c.in;
}

class FileDialogTest : public HostTest {
 protected:
  // Answers the next file dialog by typing name into it; records what it showed.
  void Answer(const QString& name) {
    When([] { return FindWindow<QFileDialog>() != nullptr; },
         [=, this] {
           QFileDialog* d = FindWindow<QFileDialog>();
           shownTitle = d->windowTitle();
           shownFilters = d->nameFilters();
           shownFolder = d->directory().absolutePath();
           if (name.isEmpty()) {
             d->reject();
             return;
           }
           auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
           edit->setText(name);
           QTest::keyClick(edit, Qt::Key_Return);
         });
  }
  trimora::testing::TempDir dir;
  QString shownTitle, shownFolder;
  QStringList shownFilters;
};

TEST_F(FileDialogTest, OpenDialogShowsTitleFolderAndFiltersAndReturnsTheChoice) {
  trimora::testing::WriteAll(dir.File("rec.60D"), {1, 2, 3});
  Answer("rec.60D");
  FileDialogOptions o;
  o.title = "Select Source File";
  o.initialFolder = dir.path();
  o.filter = "JPEG2000 Image Sequences (*.20D)|*.20D|Wavelet Image Sequences (*.60D)|*.60D";
  EXPECT_EQ(ui.OpenFileDialog(&form, o), dir.File("rec.60D"));
  EXPECT_EQ(shownTitle, "Select Source File");
  EXPECT_EQ(shownFolder.toStdString(), dir.path());
  EXPECT_EQ(shownFilters, QStringList({"JPEG2000 Image Sequences (*.20D)", "Wavelet Image Sequences (*.60D)"}));

  Answer({});
  EXPECT_EQ(ui.OpenFileDialog(&form, o), std::nullopt) << "Cancel is no choice";
}

TEST_F(FileDialogTest, SaveDialogAddsTheOfferedExtensionAndAsksBeforeReplacing) {
  FileDialogOptions o;
  o.title = "Save New File";
  o.initialFolder = dir.path();
  o.filter = "Wavelet Image Sequences (*.60D)|*.60D";
  o.overwritePrompt = true;
  Answer("excerpt");
  EXPECT_EQ(ui.SaveFileDialog(&form, o), dir.File("excerpt.60D"));
  EXPECT_EQ(shownTitle, "Save New File");

  trimora::testing::WriteAll(dir.File("old.60D"), {1});
  std::string question;
  Answer("old.60D");
  When([] { return FindWindow<QMessageBox>() != nullptr; },
       [&] {
         QMessageBox* box = FindWindow<QMessageBox>();
         question = box->text().toStdString();
         QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
       });
  EXPECT_EQ(ui.SaveFileDialog(&form, o), dir.File("old.60D"));
  EXPECT_NE(question.find("old.60D"), std::string::npos) << question;
}

TEST_F(HostTest, EnabledTimerTicksUntilDisabled) {
  int ticks = 0;
  form.Timer1.Tick = [&] {
    if (++ticks == 3) form.Timer1.SetEnabled(false);
  };
  form.Timer1.SetEnabled(true);
  ASSERT_TRUE(Eventually([&] { return ticks >= 3; }));
  ASSERT_TRUE(ServeTimerIntervals(form.Timer1.Interval(), 5));
  EXPECT_EQ(ticks, 3) << "the timer ticked on after it was disabled";
}

TEST_F(HostTest, TimerStopsWhenTheWindowCloses) {
  int ticks = 0;
  form.Timer1.Tick = [&] { ++ticks; };
  form.Timer1.SetEnabled(true);
  form.RequestClose();
  ASSERT_TRUE(ServeTimerIntervals(form.Timer1.Interval(), 5));
  EXPECT_EQ(ticks, 0);
}

TEST_F(HostTest, DroppedFilesReachTheForm) {
  std::vector<std::string> dropped;
  form.FileDropped = [&](const std::string& path) { dropped.push_back(path); };
  for (QWidget* target : {static_cast<QWidget*>(host), static_cast<QWidget*>(W<QLineEdit>("Text1"))}) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a b.60D"), QUrl::fromLocalFile("/tmp/c.60D")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  }
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a b.60D", "/tmp/a b.60D"}));
  EXPECT_EQ(form.Text1.Text(), "") << "a file dropped on a text box is not typed into it";
}

TEST_F(HostTest, BusyShowsTheWaitPointer) {
  form.SetBusy(true);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  form.SetBusy(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(HostTest, MovingTheWindowByTheFormKeepsItsPlace) {
  const Rect before = form.Bounds();
  form.SetBounds({before.left, before.top - 1950, before.width, before.height + 3900});
  EXPECT_EQ(host->y(), host->Px(before.top - 1950));
  EXPECT_EQ(host->height(), host->Px(before.height + 3900) - host->Px(420));
  EXPECT_EQ(form.Bounds().top, before.top - 1950);
}

class ListForm : public Form {
 public:
  ListForm() : Form("frmList") {
    SetCaption("List Test");
    SetBounds({0, 0, 5000, 3000});
    Combo1.SetBounds({1380, 600, 1200, 315});
    Text1.SetBounds({780, 1200, 2400, 285});
    Command1.SetText("&Next >");
    Command1.SetBounds({2640, 2000, 988, 358});
    Combo1.Click = [this] { picked.push_back(Combo1.Text()); };
  }
  ComboBox Combo1{*this, "Combo1"};
  TextBox Text1{*this, "Text1"};
  Button Command1{*this, "Command1"};
  std::vector<std::string> picked;  // Combo1's text at each Click
};

class ListHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &ui.Show(form);
    combo = host->findChild<QComboBox*>("Combo1");
    ASSERT_NE(combo, nullptr);
  }
  void TearDown() override {
    form.RequestClose();
    ui.WaitClosed(form);
  }
  static QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
  QtUi ui;
  ListForm form;
  FormHost* host = nullptr;
  QComboBox* combo = nullptr;
};

TEST_F(ListHostTest, ListShowsTheModelsItemsAndChoice) {
  EXPECT_FALSE(combo->isEditable()) << "the operator picks, never types";
  EXPECT_EQ(host->WidgetOf(form.Combo1), combo);
  EXPECT_EQ(combo->geometry(), QRect(host->Px(1380), host->Px(600), host->Px(1200), host->Px(315)));

  for (const char* drive : {"D:", "E:", "F:"}) form.Combo1.AddItem(drive);
  EXPECT_EQ(Items(combo), QStringList({"D:", "E:", "F:"}));
  EXPECT_EQ(combo->currentIndex(), -1) << "no choice until the program or the operator makes one";
  form.Combo1.SetListIndex(2);
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_EQ(combo->currentText(), "F:");
  form.Combo1.SetEnabled(false);
  EXPECT_FALSE(combo->isEnabled());
  form.Combo1.SetVisible(false);
  EXPECT_FALSE(combo->isVisible());

  form.Combo1.Clear();
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(combo->currentIndex(), -1);
  form.Combo1.AddItem("G:");
  EXPECT_EQ(Items(combo), QStringList({"G:"}));
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_TRUE(form.picked.empty()) << "the program's own choices are no clicks";
}

TEST_F(ListHostTest, OperatorPickReachesTheModelAndItsHandler) {
  for (const char* drive : {"D:", "E:", "F:"}) form.Combo1.AddItem(drive);
  form.Combo1.SetListIndex(2);
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(form.Combo1.ListIndex(), 1);
  EXPECT_EQ(form.picked, std::vector<std::string>{"E:"});

  // Picked from the opened list with the mouse.
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  EXPECT_EQ(form.Combo1.ListIndex(), 0);
  EXPECT_EQ(form.picked, (std::vector<std::string>{"E:", "D:"}));

  // A handler that overrules the pick: the list shows what the model holds.
  form.Combo1.Click = [this] {
    if (form.Combo1.ListIndex() == 2) form.Combo1.SetListIndex(1);
  };
  QTest::keyClick(combo, Qt::Key_End);
  EXPECT_EQ(form.Combo1.ListIndex(), 1);
  EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(ListHostTest, FocusFollowsTheProgramAndTheOperator) {
  ASSERT_TRUE(trimora::testing::Activate(host));
  form.Text1.SetFocus();
  EXPECT_EQ(QApplication::focusWidget(), host->findChild<QLineEdit*>("Text1"));
  form.Command1.SetFocus();
  EXPECT_EQ(QApplication::focusWidget(), host->findChild<QPushButton*>("Command1"));
  EXPECT_EQ(form.ActiveControl(), &form.Command1);

  // Tab from the last control goes round to the first.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), combo);
  EXPECT_EQ(form.ActiveControl(), &form.Combo1);
  QTest::mouseClick(host->findChild<QLineEdit*>("Text1"), Qt::LeftButton);
  EXPECT_EQ(form.ActiveControl(), &form.Text1);

  // Hiding the control with the focus moves it on, and the model learns where.
  form.Text1.SetVisible(false);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(host->WidgetOf(*form.ActiveControl()), QApplication::focusWidget());
}

}  // namespace
}  // namespace trimora::platform::qt

// Helpers of the GUI tests: finding and pressing a window's widgets, waiting
// for a window to appear, acting from inside a modal window's event loop, and
// screenshots.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScreen>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/eventually.h"

namespace trimora::testing {

// The visible top-level widget of type T (optionally with that object name).
template <typename T>
T* FindWindow(const QString& name = {}) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && (name.isEmpty() || t->objectName() == name)) return t;
  return nullptr;
}
template <typename T>
T* FindWindowOfClass(const QString& name = {}) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible() && (name.isEmpty() || t->objectName() == name)) return t;
  return nullptr;
}

// The child widget of type T named name inside window; a failure is recorded
// when there is none.
template <typename T>
T* Child(QWidget* window, const char* name) {
  T* w = window->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}
// Clicks the named push button of window, which must be shown and enabled.
inline void Press(QWidget* window, const char* name) {
  QPushButton* b = Child<QPushButton>(window, name);
  ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
  QTest::mouseClick(b, Qt::LeftButton);
}

// Runs action once ready() holds, checking every 20 ms from the event loop
// (so it runs inside modal windows' loops). Gives up after timeoutMs and
// records a failure in *timedOut when given.
// With everyPass, the check runs at every pass of the event loop, including
// the one an operation makes when it yields.
inline void When(std::function<bool()> ready, std::function<void()> action, int timeoutMs = 20000,
                 bool* timedOut = nullptr, bool everyPass = false) {
  auto* timer = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  timer->setInterval(everyPass ? 0 : 20);
  QObject::connect(timer, &QTimer::timeout, [=] {
    if (ready()) {
      timer->stop();
      timer->deleteLater();
      action();
    } else if (started->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      if (timedOut) *timedOut = true;
    }
  });
  timer->start();
}

// Serves the event loop until a timer of intervalMs, started now, has fired
// times times: by then a timer of that interval that was running before has
// had its chance to fire as well, however busy the machine. For the cases
// that show that something does not happen; false when the bound passed first.
inline bool ServeTimerIntervals(int intervalMs, int times) {
  QTimer reference;
  int fired = 0;
  QObject::connect(&reference, &QTimer::timeout, [&] { ++fired; });
  reference.start(intervalMs);
  return Eventually([&] { return fired >= times; });
}

// Answers the next message box with the button of the given role; its
// title and text go to *title and *text.
inline void AnswerMessageBox(QMessageBox::StandardButton button, std::string* title = nullptr,
                             std::string* text = nullptr) {
  When([] { return FindWindow<QMessageBox>() != nullptr; },
       [=] {
         QMessageBox* box = FindWindow<QMessageBox>();
         if (title) *title = box->windowTitle().toStdString();
         if (text) *text = box->text().toStdString();
         // click() rather than a synthetic mouse event, which a loaded server can lose.
         if (QAbstractButton* b = box->button(button)) b->click();
       });
}

// Makes window the active window and waits until it is, with or without a
// window manager: a test that needs the focus asks for it instead of relying
// on whom the window system activated last. The request is repeated, since
// a window manager may still be busy with a window that just closed.
inline bool Activate(QWidget* window, int timeoutMs = 5000) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < timeoutMs) {
    window->raise();
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, 500)) return true;
  }
  return false;
}

// Where the picture name goes in the build folder; the runs under a window
// manager keep theirs apart (openbox_NAME.png).
inline std::string ScreenshotPath(const std::string& name) {
  const char* wm = std::getenv("TRIMORA_TEST_WM");
  return std::string(TRIMORA_SCREENSHOT_DIR) + "/" + (wm && *wm ? std::string(wm) + "_" : "") + name + ".png";
}
// Saves a picture of a window into the build folder; returns its path.
inline std::string Screenshot(QWidget* window, const std::string& name) {
  QApplication::processEvents();
  const std::string path = ScreenshotPath(name);
  window->grab().save(QString::fromStdString(path));
  return path;
}
// Saves a picture of area of the screen (the whole screen when empty), as
// the server shows it: the window manager's frames, pop-ups and tips
// included; returns its path.
inline std::string ScreenPicture(const std::string& name, const QRect& area = {}) {
  QApplication::processEvents();
  const std::string path = ScreenshotPath(name);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap p = area.isEmpty() ? screen->grabWindow(0)
                                   : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  p.save(QString::fromStdString(path));
  return path;
}

// Shows the desktop program's main window; its host, nullptr when it has none.
template <typename Program>
auto* ShowMainWindow(Program& program) {
  program.Show();
  return program.ui().HostOf(&program.window());
}

// Closes the main window when a test left it open and waits until it has gone.
template <typename Program>
void CloseMainWindow(Program& program) {
  if (program.ui().HostOf(&program.window())) {
    program.window().RequestClose();
    program.WaitClosed();
  }
}

}  // namespace trimora::testing

#include "disc/window_place.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace trimora::disc {
namespace {

constexpr int kGap = 12;  // between a window and the one under it

QRect Area(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Where window stands, or, not placed yet, the middle of its screen with the
// size it shows with: its own once resized, else the one its layout asks for.
QRect Place(QWidget* window) {
  if (window->testAttribute(Qt::WA_Moved)) return window->frameGeometry();
  if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
  QRect r(QPoint(), window->size());
  r.moveCenter(Area(window).center());
  return r;
}

}  // namespace

void ShowInTheMiddle(QWidget* window, QWidget* under) {
  if (!window->testAttribute(Qt::WA_Moved) && !Area(window).isEmpty()) {
    QRect r = Place(window);
    if (under) {
      const QRect area = Area(window);
      r.moveTop(std::min(Place(under).bottom() + kGap, area.bottom() - r.height()));
      r.moveTop(std::max(r.top(), area.top()));
    }
    window->move(r.topLeft());
  }
  window->show();
  window->raise();
}

}  // namespace trimora::disc

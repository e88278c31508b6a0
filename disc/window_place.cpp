#include "disc/window_place.h"

#include <QGuiApplication>
#include <QScreen>

namespace trimora::disc {

void ShowInTheMiddle(QWidget* window) {
  if (!window->testAttribute(Qt::WA_Moved)) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      // The size the window shows with: its own once resized, else the one
      // its layout asks for.
      if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
      const QRect area = screen->availableGeometry();
      window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
  }
  window->show();
  window->raise();
}

}  // namespace trimora::disc

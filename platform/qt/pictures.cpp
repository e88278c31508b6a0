#include "platform/qt/pictures.h"

#include <QPainter>
#include <QPixmap>

namespace trimora::platform::qt {

QIcon PictureIcon(const std::string& name) {
  const bool ticked = name == "select-all";
  if (!ticked && name != "clear-all") return {};
  QIcon icon;
  for (int side : {12, 16, 24, 32}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 12.0;
    p.setPen(QPen(QColor(64, 64, 64), unit));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5 * unit, 1.5 * unit, 9 * unit, 9 * unit));
    if (ticked) {
      p.setPen(QPen(QColor(0, 120, 0), 1.6 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF tick[] = {{3.5 * unit, 6 * unit}, {5.2 * unit, 8 * unit}, {8.7 * unit, 3.8 * unit}};
      p.drawPolyline(tick, 3);
    }
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace trimora::platform::qt

// A stand-in for Drag-to-Disc in the wizard's GUI test, started by the
// wizard by its path with no arguments: a window titled "DrgToDsc" whose
// buttons have the mnemonics K, F and O, and, when the door of the drive it
// holds is opened, the eject dialog "Drag-to-Disc   Eject Options". It
// appends what happens to it to the file $TRIMORA_STANDIN_LOG, one word a
// line: "K", "F", "O" for each button pressed, "eject" for the door, "active"
// when the eject dialog got the focus. It holds the drive of the folder
// $TRIMORA_STANDIN_DISC and ends once that folder is gone (the test's
// folder removed), 60 s after its start at the latest.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/posix/disc_door.h"

namespace {

void Log(const char* word) {
  QFile f(QString::fromLocal8Bit(std::getenv("TRIMORA_STANDIN_LOG")));
  if (f.open(QIODevice::Append)) f.write(QByteArray(word) + "\n");
}

class EjectDialog : public QWidget {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) Log("active");
    return QWidget::event(e);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!std::getenv("TRIMORA_STANDIN_LOG") || !std::getenv("TRIMORA_STANDIN_DISC")) return 2;
  QTimer::singleShot(60000, &app, &QApplication::quit);

  QWidget window;
  window.setWindowTitle("DrgToDsc");
  auto* layout = new QHBoxLayout(&window);
  for (const char* caption : {"Pic&k", "&Format", "&OK"}) {
    auto* b = new QPushButton(caption, &window);
    const QString key = QString(caption).section('&', 1).left(1).toUpper();
    QObject::connect(b, &QPushButton::clicked, [key] { Log(key.toLatin1().constData()); });
    layout->addWidget(b);
  }
  window.show();

  EjectDialog dialog;
  dialog.setWindowTitle("Drag-to-Disc   Eject Options");
  dialog.resize(300, 100);
  const int door = trimora::platform::HoldDoor(std::getenv("TRIMORA_STANDIN_DISC"));
  if (door < 0) return 3;
  const QString folder = QString::fromLocal8Bit(std::getenv("TRIMORA_STANDIN_DISC"));
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!QFileInfo(folder).isDir()) {
      app.quit();
      return;
    }
    if (!trimora::platform::TakeEjectRequest(door)) return;
    Log("eject");
    // A while later, so that the wizard has to wait for it.
    QTimer::singleShot(700, [&] { dialog.show(); });
  });
  poll.start(50);
  return app.exec();
}

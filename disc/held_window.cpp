#include "disc/held_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "disc/window_place.h"

namespace trimora::disc {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

HeldDiscWindow::HeldDiscWindow(const QString& program, const platform::CdRecorder& drive) {
  setWindowTitle(Q("Formatted disc in " + drive.name));
  auto* layout = new QVBoxLayout(this);
  // Each path begins a line of its own, so that a line break never cuts
  // one off at its first "/".
  const std::string where = drive.image ? "Its image file:\n" + drive.device : "Its drive:\n" + drive.device;
  words_ = new QLabel(program + Q(" holds the formatted disc in " + drive.name + ".\n" + where +
                                  "\nIts files are in:\n" + drive.discFolder +
                                  "\nEject it to write the files and close the disc."),
                      this);
  words_->setWordWrap(true);
  words_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(words_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  button_ = new QPushButton("&Eject", this);
  button_->setDefault(true);
  buttons->addWidget(button_);
  layout->addLayout(buttons);
  setMinimumWidth(460);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (written_)
      close();
    else
      emit EjectClicked();
  });
}

void HeldDiscWindow::Written(const QString& words) {
  written_ = true;
  setWindowTitle("Disc written");
  words_->setText(words);
  button_->setText("&Close");
  adjustSize();
  Bring();
}

void HeldDiscWindow::ShowQuietly() {
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  ShowInTheMiddle(this);
  setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void HeldDiscWindow::Bring() {
  ShowInTheMiddle(this);
  activateWindow();
}

void HeldDiscWindow::closeEvent(QCloseEvent* event) {
  // While the disc is held the window stays: it is the way to the eject.
  if (!written_) {
    event->ignore();
    return;
  }
  event->accept();
  emit Dismissed();
}

}  // namespace trimora::disc

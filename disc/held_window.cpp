#include "disc/held_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScreen>

#include <algorithm>

#include "disc/window_place.h"

namespace trimora::disc {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

HeldDiscsWindow::HeldDiscsWindow(const QString& program, QWidget* under) : program_(program), under_(under) {
  list_ = new QVBoxLayout(this);
  setMinimumWidth(460);
}

HeldDiscsWindow::Row& HeldDiscsWindow::RowOf(const platform::CdRecorder& drive) {
  Row& row = rows_[drive.discFolder];
  if (row.box) return row;
  row.name = drive.name;
  // Each disc in a frame of its own, so that its Eject is plainly its own.
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  row.box = frame;
  auto* layout = new QVBoxLayout(row.box);
  row.words = new QLabel(row.box);
  row.words->setWordWrap(true);
  row.words->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(row.words);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  row.button = new QPushButton(row.box);
  buttons->addWidget(row.button);
  layout->addLayout(buttons);
  list_->addWidget(row.box);
  row.box->show();  // a row added to the shown window shows too
  const std::string folder = drive.discFolder;
  connect(row.button, &QPushButton::clicked, this, [this, folder] {
    auto it = rows_.find(folder);
    if (it == rows_.end()) return;
    if (!it->second.written) {
      emit EjectClicked(Q(folder));
      return;
    }
    Remove(folder);
    if (rows_.empty()) {
      hide();
      emit Dismissed();
    }
  });
  return row;
}

void HeldDiscsWindow::Held(const platform::CdRecorder& drive) {
  Row& row = RowOf(drive);
  row.written = false;
  // Each path begins a line of its own, so that a line break never cuts
  // one off at its first "/".
  const std::string where = drive.image ? "Its image file:\n" + drive.device : "Its drive:\n" + drive.device;
  row.words->setText(program_ + Q(" holds the formatted disc in " + drive.name + ".\n" + where +
                                  "\nIts files are in:\n" + drive.discFolder +
                                  "\nEject it to write the files and close the disc."));
  row.button->setText("&Eject");
  row.button->setEnabled(true);
  Retitle();
  Fit();
}

void HeldDiscsWindow::Ejecting(const std::string& folder, bool ejecting) {
  auto it = rows_.find(folder);
  if (it != rows_.end() && !it->second.written) it->second.button->setEnabled(!ejecting);
}

void HeldDiscsWindow::Written(const std::string& folder, const QString& words) {
  auto it = rows_.find(folder);
  if (it == rows_.end()) return;
  it->second.written = true;
  it->second.words->setText(words);
  it->second.button->setText("&Close");
  it->second.button->setEnabled(true);
  Retitle();
  Fit();
  Bring();
}

void HeldDiscsWindow::Released(const std::string& folder) {
  auto it = rows_.find(folder);
  if (it == rows_.end() || it->second.written) return;
  Remove(folder);
  if (rows_.empty()) hide();
}

void HeldDiscsWindow::Remove(const std::string& folder) {
  auto it = rows_.find(folder);
  if (it == rows_.end()) return;
  it->second.box->hide();
  it->second.box->deleteLater();
  rows_.erase(it);
  Retitle();
  Fit();
}

void HeldDiscsWindow::Fit() {
  adjustSize();
  QScreen* screen = this->screen();
  if (!isVisible() || !screen) return;
  // Grown past the bottom of the screen: up by as much, as far as its top.
  const QRect area = screen->availableGeometry();
  const int over = frameGeometry().bottom() - area.bottom();
  if (over > 0) move(x(), std::max(area.top(), y() - over));
}

bool HeldDiscsWindow::Offers() const {
  for (const auto& [folder, row] : rows_)
    if (row.button->isEnabled()) return true;
  return false;
}

void HeldDiscsWindow::Retitle() {
  bool held = false;
  for (const auto& [folder, row] : rows_) held = held || !row.written;
  if (rows_.size() == 1)
    setWindowTitle(held ? Q("Formatted disc in " + rows_.begin()->second.name) : QString("Disc written"));
  else
    setWindowTitle(held ? "Formatted discs" : "Discs written");
}

void HeldDiscsWindow::ShowQuietly() {
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  ShowInTheMiddle(this, under_);
  setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void HeldDiscsWindow::Bring() {
  ShowInTheMiddle(this, under_);
  activateWindow();
}

void HeldDiscsWindow::closeEvent(QCloseEvent* event) {
  for (const auto& [folder, row] : rows_) {
    if (!row.written) {
      event->ignore();
      return;
    }
  }
  event->accept();
  while (!rows_.empty()) Remove(rows_.begin()->first);
  emit Dismissed();
}

}  // namespace trimora::disc

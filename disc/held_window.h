// The window the disc program shows for as long as it holds a formatted
// disc: which disc it is, where its files are, and Eject. After the disc is
// written it says so, with where it went, until the operator closes it.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/system.h"

namespace trimora::disc {

class HeldDiscWindow : public QWidget {
  Q_OBJECT
 public:
  // program: the role's name as the operator knows it ("Drag-to-Disc").
  HeldDiscWindow(const QString& program, const platform::CdRecorder& drive);
  // The disc was written and checked: words say where; Close replaces Eject.
  void Written(const QString& words);
  // Shown without taking the keyboard from the window that has it.
  void ShowQuietly();
  // Shown, raised and given the keyboard.
  void Bring();

 signals:
  void EjectClicked();
  // Closed by the operator once the disc was written.
  void Dismissed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* words_;
  QPushButton* button_;
  bool written_ = false;
};

}  // namespace trimora::disc

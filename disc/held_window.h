// The one window the disc program shows for as long as it holds formatted
// discs: a row for each held disc (which disc, where its files are, and
// Eject), and for each disc written since, what became of it, until the
// operator closes that row. However many discs the program holds (a new
// start holds again every disc formatted earlier), they are listed here.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <string>

#include "platform/system.h"

namespace trimora::disc {

class HeldDiscsWindow : public QWidget {
  Q_OBJECT
 public:
  // program: the role's name as the operator knows it ("Drag-to-Disc");
  // under: the program's main window, which the list first shows under.
  HeldDiscsWindow(const QString& program, QWidget* under);

  // The disc in drive is held: its row offers Eject (a row of the drive
  // that said the disc was written becomes a held disc's again).
  void Held(const platform::CdRecorder& drive);
  // The disc of the drive of disc folder folder is being ejected (its eject
  // dialog is open) or not: its Eject is disabled meanwhile.
  void Ejecting(const std::string& folder, bool ejecting);
  // The disc of folder was written and checked: its row says words, and
  // Close takes the row away.
  void Written(const std::string& folder, const QString& words);
  // The disc of folder is no longer held: its row goes, unless it says the
  // disc was written.
  void Released(const std::string& folder);

  // True while some row offers something to do: an Eject that is not under
  // way, or the words of a disc written.
  bool Offers() const;
  // True while any row is listed.
  bool Lists() const { return !rows_.empty(); }

  // Shown without taking the keyboard from the window that has it.
  void ShowQuietly();
  // Shown, raised and given the keyboard.
  void Bring();

 signals:
  void EjectClicked(const QString& folder);
  // The last row was closed by the operator: the window has been hidden.
  void Dismissed();

 protected:
  // While a disc is held the window stays: it is the way to its eject.
  // Otherwise closing it closes the rows of the discs written.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Row {
    QWidget* box = nullptr;
    QLabel* words = nullptr;
    QPushButton* button = nullptr;
    std::string name;  // the drive's
    bool written = false;
  };
  Row& RowOf(const platform::CdRecorder& drive);
  void Remove(const std::string& folder);
  // The title names the one disc listed, or says that there are several.
  void Retitle();
  // The size the rows ask for, the window kept on the screen as it grows.
  void Fit();

  QString program_;
  QWidget* under_;
  QVBoxLayout* list_;
  std::map<std::string, Row> rows_;  // by disc folder
};

}  // namespace trimora::disc

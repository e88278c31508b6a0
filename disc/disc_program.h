// The disc program in its two roles. It lists the drives, formats the disc
// in one (empties the drive's folder and records the medium's capacity), and
// holds the drive's door from then on: the door call of the CD wizard makes
// it show its eject dialog, where Eject (or OK) closes the disc by burning
// the folder (see burn.h).
//
// DirectCD: main window "DirectCD" with the drive list and 'format CD';
// formatting ends with the "CD Ready" dialog.
// Drag-to-Disc: main window "DrgToDsc"; Alt+K chooses the drive list, Alt+F
// the choice to format, and Alt+O carries the choice out on the selected
// drive.
// Closing the main window ends the program when no formatted disc waits;
// otherwise the program stays in the background, holding the door, and ends
// once the last disc is closed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/burn.h"
#include "disc/held_window.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"

namespace trimora::disc {

enum class Role { DirectCD, DragToDisc };

// What the operator is told of a file that has the name of mark of folder
// and is not the program's own.
std::string NotOurMark(const std::string& mark, const std::string& folder);

// The role of the name the program was started under (the last part of
// argv[0], with or without ".exe"); nothing for any other name.
std::optional<Role> RoleOfName(std::string_view argv0);

// The eject dialog of one drive: the option to close the disc for any drive,
// the button that burns, the burn's progress and its outcome.
class EjectDialog : public QDialog {
  Q_OBJECT
 public:
  // silenceSeconds: the bound of the burn's wait for xorriso (Burn).
  EjectDialog(Role role, platform::FileSystem& fs, const platform::CdRecorder& drive, int silenceSeconds);

 signals:
  // The disc was written and checked; the dialog has closed.
  void Closed(const QString& words);

 protected:
  void reject() override;  // while the burn runs: cancels it

 private:
  void StartBurn();
  void Finished(bool ok, const QString& words);

  platform::FileSystem& fs_;
  platform::CdRecorder drive_;
  int silenceSeconds_;
  QCheckBox* anyDrive_;
  QPushButton* eject_;
  QPushButton* cancel_;  // shown while the burn runs
  QLabel* status_;
  QProgressBar* progress_;
  Burn* burn_ = nullptr;
};

class DiscProgram : public QObject {
  Q_OBJECT
 public:
  // drive: the disc folder of the drive chosen at the start; "" (or a folder
  // of no drive) chooses none. system, fs and settings must outlive the
  // program. A disc that an earlier run formatted and did not close (its
  // medium file is there) is held again from the start, ready to be ejected
  // and burned.
  DiscProgram(Role role, const std::string& drive, platform::System& system, platform::FileSystem& fs,
              platform::SettingsStore& settings);
  ~DiscProgram() override;
  void Show();
  // A later start of the same role: the drive of disc folder drive chosen
  // (none given: the choice stays), the window shown and brought forward.
  void BringForward(const std::string& drive);
  // Says words in the window's status line and on the error output.
  void Say(const QString& words);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Held {
    platform::CdRecorder drive;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    EjectDialog* dialog = nullptr;
  };

  void BuildDirectCD(int chosen);
  void BuildDragToDisc(int chosen);
  const platform::CdRecorder* Selected() const;
  // Chooses the i-th drive of the list (-1: none).
  void Choose(int i);
  // Reads the drives of the settings anew; when they are not the drives
  // listed (each known by SameDrive, in order), lists them, keeps the drive
  // chosen where it is still declared (none is chosen otherwise), and
  // returns true.
  bool ReadDrives();
  // ReadDrives before a format: true, and the operator told to choose
  // again, when the list changed, so that a choice made in the list as it
  // was never formats another drive.
  bool DrivesChanged();
  // Formats the disc in drive; "" when done, otherwise why not. A disc
  // holding files that were not burned yet is erased only when the
  // operator says so.
  QString Format(const platform::CdRecorder& drive);
  // Holds the door of drive's disc from now on; false (*why says so) when
  // another program holds it or it cannot be held.
  bool Hold(const platform::CdRecorder& drive, QString* why);
  // The capacity of the blank medium in drive; nothing when there is none
  // (*why says so).
  std::optional<std::int64_t> BlankCapacity(const platform::CdRecorder& drive, QString* why);
  void DoorRung(const std::string& folder);
  // Shows the eject dialog of the held disc in folder (made when missing).
  void OpenEjectDialog(const std::string& folder);
  // The held disc in folder listed in the window of the held discs, shown.
  void ShowHeldWindow(const std::string& folder);
  void DiscClosed(const std::string& folder, const QString& words);
  void Release(const std::string& folder);
  void QuitWhenIdle();

  Role role_;
  platform::System& system_;
  platform::FileSystem& fs_;
  platform::SettingsStore& settings_;
  std::vector<platform::CdRecorder> drives_;
  std::map<std::string, Held> held_;  // by disc folder
  HeldDiscsWindow* discs_ = nullptr;   // lists the held discs, with Eject, and the discs written
  QWidget* window_ = nullptr;
  QListWidget* list_ = nullptr;    // DirectCD
  QComboBox* combo_ = nullptr;     // Drag-to-Disc
  QRadioButton* format_ = nullptr; // Drag-to-Disc: the choice to format
  QLabel* status_ = nullptr;
};

}  // namespace trimora::disc

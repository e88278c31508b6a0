#include "disc/disc_program.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProcess>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "disc/disc_drives.h"
#include "disc/window_place.h"
#include "disc/xorriso.h"
#include "platform/posix/disc_door.h"
#include "platform/posix/identity.h"

namespace trimora::disc {
namespace {


constexpr int kMediumQueryMs = 60000;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString DriveText(const platform::CdRecorder& d) { return Q(d.name + "   (" + d.discFolder + ")"); }

// Makes the missing folders that lead to path (not path itself).
void MakeFoldersOnTheWay(platform::FileSystem& fs, const std::string& path) {
  std::vector<std::string> missing;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (p = platform::FolderOf(p); p.size() > 1; p = platform::FolderOf(p)) {
    p.pop_back();  // the final '/'
    if (fs.KindOf(p) != platform::NameKind::Missing) break;
    missing.push_back(p);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) fs.MakeFolder(*folder);
}

}  // namespace

std::string NotOurMark(const std::string& mark, const std::string& folder) {
  return "The file " + mark + " has the name of a mark of the disc folder " + folder +
         " but is not this program's own; it is left as it is.";
}

std::optional<Role> RoleOfName(std::string_view argv0) {
  std::string_view name = argv0.substr(argv0.rfind('/') == std::string_view::npos ? 0 : argv0.rfind('/') + 1);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.remove_suffix(4);
  if (name == "DirectCD") return Role::DirectCD;
  if (name == "DrgToDsc") return Role::DragToDisc;
  return std::nullopt;
}

// ---------------------------------------------------------------------------

EjectDialog::EjectDialog(Role role, platform::FileSystem& fs, const platform::CdRecorder& drive, int silenceSeconds)
    : fs_(fs), drive_(drive), silenceSeconds_(silenceSeconds) {
  const bool dtd = role == Role::DragToDisc;
  setWindowTitle(dtd ? "Drag-to-Disc   Eject Options" : "DirectCD Eject");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("The disc in " + drive_.name + " is about to be ejected.\nIts files are in " +
                                 drive_.discFolder + "."),
                               this));
  anyDrive_ = new QCheckBox(dtd ? "&Make this disc readable on any CD or DVD drive" : "&Close to Read on Any Computer",
                            this);
  layout->addWidget(anyDrive_);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);  // the status line above says it
  progress_->hide();
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  eject_ = new QPushButton(dtd ? "&Eject" : "&OK", this);
  eject_->setDefault(true);
  buttons->addWidget(eject_);
  // A burn that hangs can be stopped; its files stay for another try.
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->hide();
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  setMinimumWidth(460);
  connect(eject_, &QPushButton::clicked, this, &EjectDialog::StartBurn);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (burn_) burn_->Cancel();
  });
}

void EjectDialog::reject() {
  if (burn_ && burn_->Running()) {
    burn_->Cancel();
    return;
  }
  QDialog::reject();
}

void EjectDialog::StartBurn() {
  if (burn_ && burn_->Running()) return;
  // An earlier burn's image is replaced only when the operator says so.
  if (drive_.image && fs_.KindOf(drive_.device) != platform::NameKind::Missing &&
      QMessageBox::question(this, "Replace the image?",
                            Q("The image " + drive_.device +
                              " holds an earlier disc already. Replace it with this one?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  delete burn_;
  burn_ = new Burn(fs_, drive_, anyDrive_->isChecked(), true, silenceSeconds_, this);
  connect(burn_, &Burn::Progress, this, [this](const QString& words, int percent) {
    status_->setText(words);
    progress_->show();
    if (percent < 0) {
      progress_->setRange(0, 0);
    } else {
      progress_->setRange(0, 100);
      progress_->setValue(percent);
    }
  });
  connect(burn_, &Burn::Finished, this, &EjectDialog::Finished);
  eject_->setEnabled(false);
  anyDrive_->setEnabled(false);
  cancel_->show();
  burn_->Start();
  adjustSize();
}

void EjectDialog::Finished(bool ok, const QString& words) {
  progress_->hide();
  cancel_->hide();
  eject_->setEnabled(true);
  anyDrive_->setEnabled(true);
  if (ok) {
    accept();
    emit Closed(words);
    return;
  }
  std::fprintf(stderr, "%s: %s (the disc was not closed)\n", qPrintable(windowTitle()), qPrintable(words));
  status_->setText(words + Q("\n\nThe disc was not closed. Its files stay in " + drive_.discFolder + "; press ") +
                   eject_->text().remove('&') + " to try again.");
  adjustSize();
}

// ---------------------------------------------------------------------------

DiscProgram::DiscProgram(Role role, const std::string& drive, platform::System& system, platform::FileSystem& fs,
                         platform::SettingsStore& settings)
    : role_(role), system_(system), fs_(fs), settings_(settings) {
  drives_ = disc::DiscDrives(system_, settings_, disc::DiscFolderRoot());
  // Only the drive it is told: formatting without a choice formats nothing.
  int chosen = -1;
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (!drive.empty() && !drives_[i].discFolder.empty() && platform::SameName(drives_[i].discFolder, drive))
      chosen = static_cast<int>(i);
  window_ = new QWidget;
  window_->installEventFilter(this);
  discs_ = new HeldDiscsWindow(role_ == Role::DirectCD ? "DirectCD" : "Drag-to-Disc", window_);
  connect(discs_, &HeldDiscsWindow::EjectClicked, this,
          [this](const QString& folder) { OpenEjectDialog(folder.toStdString()); });
  connect(discs_, &HeldDiscsWindow::Dismissed, this, &DiscProgram::QuitWhenIdle);
  if (role_ == Role::DirectCD)
    BuildDirectCD(chosen);
  else
    BuildDragToDisc(chosen);
  if (drives_.empty()) Say("No CD recorder found, and no image recorder is declared in the settings.");
  QStringList told;
  for (const platform::CdRecorder& d : drives_) {
    if (std::string refused = disc::RecorderRefusal(fs_, d); !refused.empty() ||
                                                        !(refused = SharedRefusal(drives_, d)).empty()) {
      told << Q(refused);
      continue;
    }
    // What a killed burn left beside the image goes.
    if (d.image) fs_.RemoveLeftovers(platform::FolderOf(d.device), Burn::WorkingPrefix(d.device));
    if (d.discFolder.empty() || fs_.KindOf(d.discFolder) != platform::NameKind::Folder) continue;
    const std::string& folder = d.discFolder;
    // A disc closed after its burn by a program killed before it took the
    // burned files from the folder: they go now.
    const MarkState closing = StateOfMark(fs_, ClosingFile(folder), folder);
    if (closing == MarkState::Own) {
      if (!FinishClosing(fs_, folder))
        told << Q("The folder " + folder + " of a disc closed earlier could not be emptied.");
      continue;
    }
    if (closing == MarkState::Foreign) told << Q(NotOurMark(ClosingFile(folder), folder));
    // A burn that a killed program left unfinished: the disc is held again.
    const MarkState burning = StateOfMark(fs_, BurningFile(folder), folder);
    if (burning == MarkState::Foreign) told << Q(NotOurMark(BurningFile(folder), folder));
    if (burning == MarkState::Own && fs_.KindOf(MediumFile(folder)) == platform::NameKind::Missing)
      fs_.Move(BurningFile(folder), MediumFile(folder));
    const MarkState medium = StateOfMark(fs_, MediumFile(folder), folder);
    if (medium == MarkState::Foreign) told << Q(NotOurMark(MediumFile(folder), folder));
    if (!MediumCapacity(fs_, folder)) continue;
    QString why;
    if (Hold(d, &why)) {
      told << Q("The disc in " + d.name + ", formatted earlier, is held again: its files in " + d.discFolder +
                " are burned when it is ejected.");
      ShowHeldWindow(d.discFolder);
    } else {
      told << why;
    }
  }
  if (!told.isEmpty()) Say(told.join("\n"));
}

DiscProgram::~DiscProgram() {
  for (auto& [folder, held] : held_) {
    ::close(held.fd);
    delete held.dialog;
  }
  delete discs_;
  delete window_;
}

void DiscProgram::Show() {
  ShowInTheMiddle(window_);
  // Drag-to-Disc is activated by whoever keys it: an activation of its own,
  // which the desktop may carry out only once the window is shown, would
  // take the keyboard back from the CD wizard after formatting.
  if (role_ == Role::DirectCD) window_->activateWindow();
}

void DiscProgram::BringForward(const std::string& drive) {
  ReadDrives();
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (!drive.empty() && !drives_[i].discFolder.empty() && platform::SameName(drives_[i].discFolder, drive))
      Choose(static_cast<int>(i));
  Show();
}

void DiscProgram::Choose(int i) {
  if (list_) list_->setCurrentRow(i);
  if (combo_) combo_->setCurrentIndex(i);
}

bool DiscProgram::ReadDrives() {
  std::vector<platform::CdRecorder> now = disc::DiscDrives(system_, settings_, disc::DiscFolderRoot());
  if (std::equal(now.begin(), now.end(), drives_.begin(), drives_.end(), disc::SameDrive)) return false;
  const platform::CdRecorder* selected = Selected();
  const std::optional<platform::CdRecorder> was = selected ? std::optional(*selected) : std::nullopt;
  drives_ = std::move(now);
  QStringList texts;
  for (const platform::CdRecorder& d : drives_) texts << DriveText(d);
  if (list_) {
    list_->clear();
    list_->addItems(texts);
  }
  if (combo_) {
    combo_->clear();
    combo_->addItems(texts);
  }
  int chosen = -1;
  for (std::size_t i = 0; was && i < drives_.size(); ++i)
    if (disc::SameDrive(drives_[i], *was)) chosen = static_cast<int>(i);
  Choose(chosen);
  return true;
}

bool DiscProgram::DrivesChanged() {
  if (!ReadDrives()) return false;
  Say("The drives of the settings changed while this program ran; the list shows them anew. Choose the drive "
      "again: no disc was formatted.");
  return true;
}

void DiscProgram::BuildDirectCD(int chosen) {
  window_->setWindowTitle("DirectCD");
  auto* layout = new QVBoxLayout(window_);
  layout->addWidget(new QLabel("Drives:", window_));
  list_ = new QListWidget(window_);
  for (const platform::CdRecorder& d : drives_) list_->addItem(DriveText(d));
  list_->setCurrentRow(chosen);
  list_->installEventFilter(this);
  layout->addWidget(list_);
  status_ = new QLabel(window_);
  status_->setWordWrap(true);
  layout->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  auto* format = new QPushButton("&format CD", window_);
  auto* close = new QPushButton("&Close", window_);
  buttons->addWidget(format);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  window_->resize(480, 260);
  connect(close, &QPushButton::clicked, window_, &QWidget::close);
  connect(format, &QPushButton::clicked, this, [this] {
    if (DrivesChanged()) return;
    if (!Selected()) {
      Say("Choose the drive whose disc is to be formatted.");
      return;
    }
    // A copy: the list may be read anew while a question is open.
    const platform::CdRecorder d = *Selected();
    const QString why = Format(d);
    if (!why.isEmpty()) {
      QMessageBox::warning(window_, "DirectCD", why);
      return;
    }
    const QString words = Q("The disc in " + d.name + " is ready. Copy files to " + d.discFolder + ".");
    Say(words);
    QMessageBox ready(QMessageBox::Information, "CD Ready", words, QMessageBox::Ok, window_);
    ready.exec();
  });
}

void DiscProgram::BuildDragToDisc(int chosen) {
  window_->setWindowTitle("DrgToDsc");
  auto* layout = new QVBoxLayout(window_);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("Dis&k drive:", window_);
  combo_ = new QComboBox(window_);
  for (const platform::CdRecorder& d : drives_) combo_->addItem(DriveText(d));
  combo_->setCurrentIndex(chosen);
  combo_->installEventFilter(this);
  label->setBuddy(combo_);
  row->addWidget(label);
  row->addWidget(combo_, 1);
  layout->addLayout(row);
  format_ = new QRadioButton("&Format the disc for writing files", window_);
  auto* leave = new QRadioButton("&Leave the disc as it is", window_);
  leave->setChecked(true);
  layout->addWidget(format_);
  layout->addWidget(leave);
  status_ = new QLabel(window_);
  status_->setWordWrap(true);
  layout->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("&OK", window_);
  auto* close = new QPushButton("&Close", window_);
  buttons->addWidget(ok);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  window_->resize(480, 200);
  connect(close, &QPushButton::clicked, window_, &QWidget::close);
  connect(ok, &QPushButton::clicked, this, [this, leave] {
    if (!format_->isChecked() || DrivesChanged()) return;
    if (!Selected()) {
      Say("Choose the drive whose disc is to be formatted.");
      return;
    }
    // A copy: the list may be read anew while a question is open.
    const platform::CdRecorder d = *Selected();
    const QString why = Format(d);
    Say(why.isEmpty() ? Q("The disc in " + d.name + " is formatted: drag files to " + d.discFolder + ".") : why);
    leave->setChecked(true);
  });
}

const platform::CdRecorder* DiscProgram::Selected() const {
  const int i = list_ ? list_->currentRow() : combo_->currentIndex();
  return i >= 0 && i < static_cast<int>(drives_.size()) ? &drives_[static_cast<std::size_t>(i)] : nullptr;
}

std::optional<std::int64_t> DiscProgram::BlankCapacity(const platform::CdRecorder& drive, QString* why) {
  if (drive.image) return drive.imageCapacity;
  const std::vector<std::string> a = MediumQuery(Target(drive.device, false));
  QStringList rest;
  for (std::size_t i = 1; i < a.size(); ++i) rest << Q(a[i]);
  QProcess query;
  const pid_t parent = ::getpid();
  query.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // xorriso ends with this program
    if (::getppid() != parent) ::_exit(127);
  });
  query.setProcessChannelMode(QProcess::MergedChannels);
  query.start(Q(a[0]), rest);
  if (!query.waitForFinished(kMediumQueryMs)) {
    query.kill();
    query.waitForFinished();
    *why = "xorriso could not ask " + Q(drive.name) + " for its disc: " + query.errorString() + ".";
    return std::nullopt;
  }
  const std::optional<std::int64_t> capacity = disc::BlankCapacity(query.readAll().toStdString());
  if (!capacity) *why = "There is no blank disc in " + Q(drive.name) + ".";
  return capacity;
}

bool DiscProgram::Hold(const platform::CdRecorder& drive, QString* why) {
  if (held_.count(drive.discFolder)) return true;
  std::string reason;
  const int fd = platform::HoldDoor(drive.discFolder, &reason);
  if (fd < 0) {
    *why = Q("The drive " + drive.name + " cannot be held: " + reason);
    return false;
  }
  const std::string folder = drive.discFolder;
  Held h{drive, fd, new QSocketNotifier(fd, QSocketNotifier::Read, this), nullptr};
  connect(h.notifier, &QSocketNotifier::activated, this, [this, folder] { DoorRung(folder); });
  held_.emplace(folder, h);
  return true;
}

QString DiscProgram::Format(const platform::CdRecorder& drive) {
  const std::string& folder = drive.discFolder;
  if (folder.empty()) return "The drive " + Q(drive.name) + " has no folder for its disc.";
  if (const std::string refused = disc::RecorderRefusal(fs_, drive); !refused.empty()) return Q(refused);
  // Against the others of the list as the settings declare them now.
  const auto listed = std::find_if(drives_.begin(), drives_.end(),
                                   [&](const platform::CdRecorder& d) { return disc::SameDrive(d, drive); });
  if (listed == drives_.end()) return "The drive " + Q(drive.name) + " is no longer declared in the settings.";
  if (const std::string refused = SharedRefusal(drives_, *listed); !refused.empty()) return Q(refused);
  auto held = held_.find(folder);
  if (held != held_.end() && held->second.dialog) return "The disc in " + Q(drive.name) + " is being ejected.";
  const bool wasHeld = held != held_.end();
  for (const std::string& mark : {MediumFile(folder), BurningFile(folder), ClosingFile(folder)})
    if (StateOfMark(fs_, mark, folder) == MarkState::Foreign)
      return Q(NotOurMark(mark, folder) + " The disc in " + drive.name + " was not formatted.");
  if (StateOfMark(fs_, BurningFile(folder), folder) == MarkState::Own)
    return "The disc in " + Q(drive.name) + " is being ejected.";
  QString why;
  const std::optional<std::int64_t> capacity = BlankCapacity(drive, &why);
  if (!capacity) return why;

  if (!Hold(drive, &why)) return why;
  auto fail = [&](const QString& words) {
    if (!wasHeld) Release(folder);
    return words;
  };
  // The folder is emptied only when it stands for a disc: missing, empty,
  // beside a medium file, or beside the closing mark of a burned disc whose
  // folder could not be emptied. A folder of files that never was a disc is
  // left alone; files staged on a disc and not burned yet go only when the
  // operator says so.
  switch (fs_.KindOf(folder)) {
    case platform::NameKind::Missing:
      break;
    case platform::NameKind::Folder: {
      std::vector<platform::FolderEntry> entries;
      fs_.ListFolder(folder, &entries);
      const bool staged = MediumCapacity(fs_, folder).has_value();
      const bool burned = StateOfMark(fs_, ClosingFile(folder), folder) == MarkState::Own;
      if (!entries.empty() && !staged && !burned)
        return fail(Q("The folder " + folder + " of the drive " + drive.name +
                      " holds files but no disc; it is left as it is. Give the drive a Folder of its own."));
      if (!entries.empty() && staged) {
        const QString question =
            Q("The disc in " + drive.name + " holds files that were not burned yet (in " + folder +
              "). Formatting erases them.\n\nErase these files and format the disc?");
        if (QMessageBox::question(window_, "Files not burned yet", question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
          return fail(Q("The disc in " + drive.name + " was not formatted; its files stay in " + folder + "."));
      }
      if (!fs_.RemoveFolder(folder))
        return fail(Q("The folder " + folder +
                      " could not be emptied: what is left of it could not be removed or lies on another file "
                      "system, and stays as it is."));
      // The marks of the erased disc name the folder that went: they go too.
      if (staged) fs_.Remove(MediumFile(folder));
      if (burned) fs_.Remove(ClosingFile(folder));
      break;
    }
    default:
      return fail(Q(folder + " is not a folder."));
  }
  MakeFoldersOnTheWay(fs_, folder);
  if (!fs_.MakeFolder(folder)) return fail(Q("The folder " + folder + " could not be made."));
  if (!disc::WriteMedium(fs_, folder, *capacity))
    return fail(Q("The disc's size could not be written to " + disc::MediumFile(folder) + "."));
  ShowHeldWindow(folder);
  return "";
}

void DiscProgram::DoorRung(const std::string& folder) {
  auto held = held_.find(folder);
  if (held == held_.end() || !platform::TakeEjectRequest(held->second.fd)) return;
  OpenEjectDialog(folder);
}

void DiscProgram::OpenEjectDialog(const std::string& folder) {
  auto held = held_.find(folder);
  if (held == held_.end()) return;
  Held& h = held->second;
  if (!h.dialog) {
    h.dialog = new EjectDialog(role_, fs_, h.drive, disc::BurnSilenceSeconds(settings_));
    connect(h.dialog, &EjectDialog::Closed, this, [this, folder](const QString& words) { DiscClosed(folder, words); });
    // Closed without burning: back to the window of the held disc.
    connect(h.dialog, &QDialog::rejected, this, [this, folder] {
      auto it = held_.find(folder);
      if (it == held_.end()) return;
      it->second.dialog->deleteLater();
      it->second.dialog = nullptr;
      discs_->Ejecting(folder, false);
      discs_->Bring();
    });
  }
  // The dialog stands for the disc meanwhile; the list stays while it
  // offers other discs.
  discs_->Ejecting(folder, true);
  if (!discs_->Offers()) discs_->hide();
  ShowInTheMiddle(h.dialog);
  h.dialog->activateWindow();
}

void DiscProgram::ShowHeldWindow(const std::string& folder) {
  auto held = held_.find(folder);
  if (held == held_.end()) return;
  discs_->Held(held->second.drive);
  discs_->ShowQuietly();
}

void DiscProgram::DiscClosed(const std::string& folder, const QString& words) {
  // The disc's row now says where it went, until it is closed.
  discs_->Written(folder, words);
  Release(folder);
  Say(words);
  QuitWhenIdle();
}

void DiscProgram::Release(const std::string& folder) {
  auto held = held_.find(folder);
  if (held == held_.end()) return;
  delete held->second.notifier;
  ::close(held->second.fd);
  if (held->second.dialog) held->second.dialog->deleteLater();
  held_.erase(held);
  discs_->Released(folder);
}

void DiscProgram::QuitWhenIdle() {
  if (held_.empty() && !discs_->Lists() && !window_->isVisible()) QApplication::quit();
}

void DiscProgram::Say(const QString& words) {
  status_->setText(words);
  std::fprintf(stderr, "%s: %s\n", qPrintable(window_->windowTitle()), qPrintable(words));
}

bool DiscProgram::eventFilter(QObject* watched, QEvent* event) {
  // Brought forward (by the CD wizard too, before its keys choose a drive by
  // its place in the list), the window lists the drives as the settings
  // declare them now.
  if (watched == window_ && event->type() == QEvent::WindowActivate) ReadDrives();
  // A window that stays active sees no activation: the list is also read
  // anew when a choice in it begins, before the key that moves in it.
  if ((watched == list_ || watched == combo_) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress))
    ReadDrives();
  if (watched == window_ && event->type() == QEvent::Close) {
    // Hidden, not ended, while a formatted disc waits for its eject.
    window_->hide();
    event->ignore();
    QuitWhenIdle();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace trimora::disc

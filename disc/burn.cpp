#include "disc/burn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "disc/xorriso.h"
#include "disc/disc_drives.h"

namespace trimora::disc {

Burn::Burn(platform::FileSystem& fs, platform::CdRecorder drive, bool close, bool emptyFolder, QObject* parent)
    : QObject(parent), fs_(fs), drive_(std::move(drive)), close_(close), emptyFolder_(emptyFolder) {}

void Burn::Start() {
  if (Running()) return;
  if (const std::string refused = disc::RecorderRefusal(drive_); !refused.empty()) {
    emit Finished(false, QString::fromStdString(refused));
    return;
  }
  // An image recorder's disc holds no more than a real one of its size.
  const std::optional<std::int64_t> capacity = disc::MediumCapacity(fs_, drive_.discFolder);
  const std::optional<std::int64_t> used = disc::DiscBytesUsed(fs_, drive_.discFolder);
  if (drive_.image && capacity && used && *used > *capacity) {
    emit Finished(false, QString("The files take %1 MB, more than the disc's %2 MB.")
                             .arg(static_cast<double>(*used) / 1048576, 0, 'f', 1)
                             .arg(static_cast<double>(*capacity) / 1048576, 0, 'f', 1));
    return;
  }
  if (drive_.image) {
    const std::string& image = drive_.device;
    const platform::NameKind kind = fs_.KindOf(image);
    if (kind != platform::NameKind::Missing && kind != platform::NameKind::RegularFile) {
      emit Finished(false, QString::fromStdString("The image " + image +
                                                  " is not a regular file (a link, device, FIFO, socket or folder "
                                                  "has its name); nothing was written there."));
      return;
    }
    work_ = fs_.CreateNew(platform::FolderOf(image), WorkingPrefix(image));
    if (!work_ || work_->Descriptor() < 0) {
      work_.reset();
      emit Finished(false, QString::fromStdString("No new file can be made in the folder of the image " + image + "."));
      return;
    }
    target_ = Target("/dev/fd/" + std::to_string(work_->Descriptor()), true);
  } else {
    target_ = Target(drive_.device, false);
  }
  Run(Step::Write, BurnArguments(drive_.discFolder, target_, close_));
}

void Burn::Run(Step step, const std::vector<std::string>& arguments) {
  step_ = step;
  problems_.clear();
  pending_.clear();
  process_ = new QProcess(this);
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->setStandardInputFile(QProcess::nullDevice());
  QStringList rest;
  for (std::size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
  // xorriso ends with this program (a kill included), and gets the working
  // image as an open descriptor.
  const pid_t parent = ::getpid();
  const int keep = work_ ? work_->Descriptor() : -1;
  process_->setChildProcessModifier([parent, keep] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
  });
  process_->setProgram(QString::fromStdString(arguments[0]));
  process_->setArguments(rest);
  connect(process_, &QProcess::readyRead, this, &Burn::Read);
  connect(process_, &QProcess::finished, this, &Burn::Ended);
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) Fail("xorriso could not be started: " + process_->errorString() + ".");
  });
  if (step == Step::Write)
    emit Progress(drive_.image ? "Writing the image…" : "Writing the disc…", 0);
  else
    emit Progress("Checking what was written…", -1);
  process_->start();
}

void Burn::Read() {
  pending_ += process_->readAll().toStdString();
  std::size_t start = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i] != '\n' && pending_[i] != '\r') continue;
    const std::string line = pending_.substr(start, i - start);
    start = i + 1;
    if (std::string words = Problem(line); !words.empty()) problems_.push_back(std::move(words));
    if (step_ == Step::Write)
      if (const std::optional<double> p = WritePercent(line)) {
        const int percent = static_cast<int>(*p);
        emit Progress(QString(drive_.image ? "Writing the image… %1%" : "Writing the disc… %1%").arg(percent), percent);
      }
  }
  pending_.erase(0, start);
}

void Burn::Ended(int exitCode, QProcess::ExitStatus status) {
  if (!process_) return;  // already failed to start
  Read();
  if (!pending_.empty()) {
    if (std::string words = Problem(pending_); !words.empty()) problems_.push_back(std::move(words));
    pending_.clear();
  }
  if (status != QProcess::NormalExit || exitCode != 0) {
    QString words = step_ == Step::Write ? "xorriso could not write the disc" : "The written disc did not pass its check";
    if (status != QProcess::NormalExit)
      words += " (xorriso stopped)";
    else if (problems_.empty())
      words += QString(" (xorriso ended with status %1)").arg(exitCode);
    words += ".";
    for (const std::string& p : problems_) words += "\n" + QString::fromStdString(p);
    Fail(words);
    return;
  }
  process_->deleteLater();
  process_ = nullptr;
  if (step_ == Step::Write)
    Run(Step::Check, VerifyArguments(target_, !drive_.image));
  else
    Done();
}

void Burn::Fail(const QString& words) {
  if (process_) {
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
  }
  work_.reset();
  emit Finished(false, words);
}

void Burn::Done() {
  const std::string& folder = drive_.discFolder;
  if (drive_.image) {
    const std::string& image = drive_.device;
    const platform::PublishStatus published =
        work_->Sync() ? work_->Publish(image, true) : platform::PublishStatus::Failed;
    const bool named = published == platform::PublishStatus::Published && fs_.SyncFolder(platform::FolderOf(image));
    work_.reset();
    if (!named) {
      emit Finished(false, QString::fromStdString(
                               published == platform::PublishStatus::TargetNotRegular
                                   ? "The image was written and checked, but something other than a regular file "
                                     "took the name " + image + " meanwhile; nothing was written there."
                                   : "The image was written and checked, but could not be given the name " + image +
                                         "."));
      return;
    }
  }
  QString words = drive_.image ? QString::fromStdString("The image " + drive_.device + " was written and checked.")
                               : QString("The disc was written and checked.");
  if (emptyFolder_) {
    // The disc is closed in one step, its medium file renamed to the closing
    // mark, before the folder is emptied: a program killed meanwhile leaves
    // a closed disc whose closing its next start finishes, never a disc held
    // again with part of its files, whose burn would replace the whole image
    // with a part.
    const std::string medium = disc::MediumFile(folder);
    const bool closed = fs_.KindOf(medium) == platform::NameKind::Missing || fs_.Move(medium, disc::ClosingFile(folder));
    if (!closed || !FinishClosing(fs_, folder))
      words += QString::fromStdString(" The folder " + folder + " could not be emptied.");
  }
  emit Finished(true, words);
}

bool FinishClosing(platform::FileSystem& fs, const std::string& folder) {
  const std::string closing = disc::ClosingFile(folder);
  return fs.RemoveFolder(folder) && fs.MakeFolder(folder) &&
         (fs.KindOf(closing) == platform::NameKind::Missing || fs.Remove(closing));
}

}  // namespace trimora::disc

#include "disc/burn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "disc/xorriso.h"
#include "disc/disc_drives.h"

namespace trimora::disc {

Burn::Burn(platform::FileSystem& fs, platform::CdRecorder drive, bool close, bool emptyFolder, int silenceSeconds,
           QObject* parent)
    : QObject(parent),
      fs_(fs),
      drive_(std::move(drive)),
      close_(close),
      emptyFolder_(emptyFolder),
      silenceSeconds_(silenceSeconds),
      silence_(new QTimer(this)) {
  silence_->setSingleShot(true);
  connect(silence_, &QTimer::timeout, this, [this] {
    Stop(QString("The burn was stopped: xorriso reported nothing for %1 seconds.").arg(silenceSeconds_));
  });
}

void Burn::Start() {
  if (Running()) return;
  if (const std::string refused = disc::RecorderRefusal(fs_, drive_); !refused.empty()) {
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
  staged_ = Listing();
  // No copy onto the disc from here on: the wizard finds the disc being
  // closed, and a program killed meanwhile holds the disc again at its next
  // start.
  const std::string& folder = drive_.discFolder;
  if (emptyFolder_ && disc::StateOfMark(fs_, disc::MediumFile(folder), folder) == disc::MarkState::Own) {
    if (!fs_.Move(disc::MediumFile(folder), disc::BurningFile(folder))) {
      work_.reset();
      emit Finished(false, QString::fromStdString("The medium file " + disc::MediumFile(folder) +
                                                  " could not be renamed to mark the disc as being closed."));
      return;
    }
    burning_ = true;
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
  silence_->start(std::chrono::seconds(silenceSeconds_));
  process_->start();
}

void Burn::Read() {
  const QByteArray said = process_->readAll();
  if (!said.isEmpty()) silence_->start(std::chrono::seconds(silenceSeconds_));
  pending_ += said.toStdString();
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
  silence_->stop();
  if (step_ == Step::Write)
    Run(Step::Check, VerifyArguments(target_, !drive_.image));
  else
    Done();
}

void Burn::Cancel() { Stop("The burn was cancelled: xorriso was stopped."); }

void Burn::Stop(const QString& words) {
  if (!process_) return;
  process_->disconnect(this);
  process_->kill();
  process_->waitForFinished(10000);
  Fail(words);
}

void Burn::Fail(const QString& words) {
  silence_->stop();
  if (process_) {
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
  }
  work_.reset();
  QString said = words;
  if (burning_) {
    burning_ = false;
    const std::string& folder = drive_.discFolder;
    if (!fs_.Move(disc::BurningFile(folder), disc::MediumFile(folder)))
      said += QString::fromStdString("\nThe mark " + disc::BurningFile(folder) + " could not take back the name " +
                                     disc::MediumFile(folder) + "; the next start of the program does it.");
  }
  emit Finished(false, said);
}

namespace {

// A path in a mark: one line, its '%' and line breaks written as %25, %0A, %0D.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += "%25";
    else if (c == '\n') out += "%0A";
    else if (c == '\r') out += "%0D";
    else out += c;
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string code = text.substr(i, 3);
    const char c = code == "%25" ? '%' : code == "%0A" ? '\n' : code == "%0D" ? '\r' : 0;
    out += c ? c : text[i];
    if (c) i += 2;
  }
  return out;
}

// True when every folder on the way from folder to folder/relative is a
// folder, not a link to one: what is removed lies inside the folder.
bool ThroughFolders(platform::FileSystem& fs, const std::string& folder, const std::string& relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
    if (fs.KindOf(folder + "/" + relative.substr(0, slash)) != platform::NameKind::Folder) return false;
  return true;
}

// At most ten names, and how many more.
std::string Names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 10; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > 10) out += " and " + std::to_string(names.size() - 10) + " more";
  return out;
}

}  // namespace

std::map<std::string, Burn::Entry> Burn::Listing() {
  std::map<std::string, Entry> listing;
  std::vector<std::string> folders{""};
  while (!folders.empty()) {
    const std::string relative = folders.back();
    folders.pop_back();
    std::vector<platform::FolderEntry> entries;
    fs_.ListFolder(relative.empty() ? drive_.discFolder : drive_.discFolder + "/" + relative, &entries);
    for (const platform::FolderEntry& e : entries) {
      const std::string path = relative.empty() ? e.name : relative + "/" + e.name;
      Entry entry{e.kind, e.size, 0, 0};
      platform::NameInfo info;
      if (e.kind == platform::EntryKind::File && fs_.InfoOf(drive_.discFolder + "/" + path, &info)) {
        entry.device = info.device;
        entry.inode = info.inode;
      }
      if (e.kind == platform::EntryKind::Folder) folders.push_back(path);
      listing.emplace(path, entry);
    }
  }
  return listing;
}

std::string Burn::Compare(const std::optional<std::map<std::string, ImageEntry>>& image, std::string* burned,
                          std::vector<std::string>* kept) {
  const std::string& folder = drive_.discFolder;
  const std::map<std::string, Entry> now = Listing();
  std::vector<std::string> folders;  // burned, deepest last
  std::set<std::string> gone;        // into the closing mark
  for (const auto& [path, was] : staged_) {
    auto it = now.find(path);
    const bool unchanged = it != now.end() && it->second.kind == was.kind && it->second.size == was.size &&
                           it->second.device == was.device && it->second.inode == was.inode;
    const ImageEntry* on = nullptr;
    if (image) {
      auto i = image->find(path);
      if (i != image->end()) on = &i->second;
    }
    const ImageEntry::Kind kind = was.kind == platform::EntryKind::File     ? ImageEntry::Kind::File
                                  : was.kind == platform::EntryKind::Folder ? ImageEntry::Kind::Folder
                                                                            : ImageEntry::Kind::Other;
    if (image && (!on || on->kind != kind)) {
      if (unchanged && kind != ImageEntry::Kind::Other) return path + " is not on the image";
      continue;
    }
    if (!unchanged) continue;
    if (kind == ImageEntry::Kind::Folder) {
      folders.push_back(path);
    } else if (kind == ImageEntry::Kind::Other) {
      *burned += "other " + Escaped(path) + "\n";
      gone.insert(path);
    } else {
      const std::string sha = FileSha256(fs_, folder + "/" + path);
      if (sha.empty()) return path + " cannot be read from the folder";
      if (on && on->sha256 != sha) return "the image's copy of " + path + " is not the file that was staged";
      *burned += "file " + sha + " " + Escaped(path) + "\n";
      gone.insert(path);
    }
  }
  std::sort(folders.begin(), folders.end(), std::greater<>());  // a folder's entries before the folder
  for (const std::string& f : folders) *burned += "folder " + Escaped(f) + "\n";
  for (const auto& [path, entry] : now)
    if (entry.kind != platform::EntryKind::Folder && !gone.count(path)) kept->push_back(path);
  return "";
}

void Burn::Done() {
  const std::string& folder = drive_.discFolder;
  std::optional<std::map<std::string, ImageEntry>> contents;
  if (drive_.image) {
    emit Progress("Reading the image back…", -1);
    std::string why;
    contents = ReadImage(*work_, &why);
    if (!contents) {
      Fail(QString::fromStdString("xorriso said the image was written, but it is not: " + why + "."));
      return;
    }
  }
  std::string burned;
  std::vector<std::string> kept;
  if (const std::string wrong = Compare(contents, &burned, &kept); !wrong.empty()) {
    Fail(QString::fromStdString("xorriso said the " + std::string(drive_.image ? "image" : "disc") +
                                " was written, but it is not what was staged: " + wrong + "."));
    return;
  }
  if (drive_.image) {
    const std::string& image = drive_.device;
    const platform::PublishStatus published =
        work_->Sync() ? work_->Publish(image, true) : platform::PublishStatus::Failed;
    const bool named = published == platform::PublishStatus::Published && fs_.SyncFolder(platform::FolderOf(image));
    work_.reset();
    if (!named) {
      Fail(QString::fromStdString(published == platform::PublishStatus::TargetNotRegular
                                      ? "The image was written and checked, but something other than a regular file "
                                        "took the name " + image + " meanwhile; nothing was written there."
                                      : "The image was written and checked, but could not be given the name " + image +
                                            "."));
      return;
    }
  }
  std::string words = drive_.image ? "The image " + drive_.device + " was written and checked."
                                   : "The disc was written and checked.";
  if (emptyFolder_) {
    // The disc is closed in one step, its closing mark listing what was
    // burned, before anything goes from the folder: a program killed
    // meanwhile leaves a closed disc whose closing its next start finishes,
    // never a disc held again with part of its files, whose burn would
    // replace the whole image with a part.
    const std::string token = disc::MarkValue(fs_, disc::BurningFile(folder), "token");
    const std::string header = disc::ClosingHeader(fs_, folder, token.empty() ? std::string(32, '0') : token);
    const bool closed = !header.empty() && disc::WriteMark(fs_, disc::ClosingFile(folder), header + burned);
    if (closed) burning_ = false;
    if (!closed || !FinishClosing(fs_, folder)) {
      words += " The folder " + folder + " could not be emptied.";
    }
    if (!kept.empty())
      words += " These files came or changed while the disc was burned, are not on it as they are now, and stay in " +
               folder + ": " + Names(kept) + ".";
  }
  emit Finished(true, QString::fromStdString(words));
}

bool FinishClosing(platform::FileSystem& fs, const std::string& folder) {
  const std::string closing = disc::ClosingFile(folder);
  std::string text;
  if (disc::StateOfMark(fs, closing, folder) != disc::MarkState::Own || !fs.ReadFile(closing, &text)) return false;
  bool ok = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string kind = line.substr(0, space);
    std::string rest = line.substr(space + 1);
    std::string sha;
    if (kind == "file") {
      sha = rest.substr(0, rest.find(' '));
      rest = rest.size() > sha.size() ? rest.substr(sha.size() + 1) : "";
    }
    const std::string relative = Unescaped(rest);
    if (relative.empty() || !ThroughFolders(fs, folder, relative)) continue;
    const std::string path = folder + "/" + relative;
    const platform::NameKind now = fs.KindOf(path);
    if (kind == "file" && now == platform::NameKind::RegularFile && FileSha256(fs, path) == sha) {
      ok = fs.Remove(path) && ok;
    } else if (kind == "other" && now == platform::NameKind::Other) {
      ok = fs.Remove(path) && ok;
    } else if (kind == "folder" && now == platform::NameKind::Folder) {
      std::vector<platform::FolderEntry> entries;
      if (fs.ListFolder(path, &entries) && entries.empty()) ok = fs.RemoveFolder(path) && ok;
    }
  }
  for (const std::string& mark : {disc::MediumFile(folder), disc::BurningFile(folder)})
    if (disc::StateOfMark(fs, mark, folder) == disc::MarkState::Own) ok = fs.Remove(mark) && ok;
  return ok && fs.Remove(closing) && fs.SyncFolder(platform::FolderOf(closing));
}

}  // namespace trimora::disc

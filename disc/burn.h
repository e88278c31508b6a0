// Closing a disc: xorriso writes the drive's folder onto its medium, or into
// its image file, and checks the written session by its MD5. While it burns,
// the medium file carries the name of the burning mark, so that no copy is
// made onto the disc meanwhile (disc_drives.h). An image is then read back
// by this program itself (iso_image.h): it must be an ISO 9660 image that
// holds every file staged when the burn started, each with the SHA-256 the
// file has in the folder. Only then is it "written and checked", and only
// the entries that are on the disc as they are in the folder go from it; a
// file that came or changed during the burn stays, and the operator is told. Only a regular file or a
// new name becomes the image: a link, device, FIFO, socket or folder under
// the image's name is refused. The image is written into a new file beside
// it that has no name (or, where the file system needs one, an exclusive
// working name, locked while it is written), handed to xorriso by its
// descriptor and never opened by name; once checked it takes the image's
// name in one step, so a failed burn leaves an earlier image as it was. A
// failed burn leaves the folder and the medium file as they were. xorriso
// is killed with the program that started it.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disc/iso_image.h"
#include "platform/files.h"
#include "platform/system.h"

namespace trimora::disc {

class Burn : public QObject {
  Q_OBJECT
 public:
  // close: no session can be added to the disc afterwards. emptyFolder:
  // a checked burn empties the folder and removes the medium file (false:
  // both stay, for writing an image of a folder). silenceSeconds: a xorriso
  // that reports nothing for that long is stopped, and the burn fails as a
  // cancelled one does (BurnSilenceSeconds). fs must outlive the burn.
  Burn(platform::FileSystem& fs, platform::CdRecorder drive, bool close, bool emptyFolder, int silenceSeconds,
       QObject* parent = nullptr);

  // Starts the burn; Finished follows, once.
  void Start();
  // Stops xorriso while it writes or checks: the burn fails (Finished) and
  // keeps what a failed burn keeps. Nothing when xorriso does not run.
  void Cancel();
  bool Running() const { return process_ != nullptr; }

  // The start of the working name of an image, where its file needs one.
  static std::string WorkingPrefix(const std::string& image) { return platform::LastPathPart(image) + ".burning-"; }

 signals:
  // words: what is being done; percent 0 to 100, or -1 when not known.
  void Progress(const QString& words, int percent);
  // ok: written and checked. words: what happened, the problems in xorriso's
  // own words on a failure.
  void Finished(bool ok, const QString& words);

 private:
  enum class Step { Write, Check };
  void Run(Step step, const std::vector<std::string>& arguments);
  void Read();
  void Ended(int exitCode, QProcess::ExitStatus status);
  void Fail(const QString& words);
  // Stops xorriso; the burn fails with words.
  void Stop(const QString& words);
  void Done();
  // The entries of the folder now, as the snapshot at the start holds them.
  struct Entry {
    platform::EntryKind kind = platform::EntryKind::File;
    std::int64_t size = 0;
    std::uint64_t device = 0, inode = 0;
  };
  std::map<std::string, Entry> Listing();
  // What goes from the folder after a checked burn: the closing mark's
  // entries into *burned, the names that stay into *kept. "" when the image
  // (nothing for a real drive) holds what was staged, else why not.
  std::string Compare(const std::optional<std::map<std::string, ImageEntry>>& image, std::string* burned,
                      std::vector<std::string>* kept);

  platform::FileSystem& fs_;
  platform::CdRecorder drive_;
  bool close_;
  bool emptyFolder_;
  std::string target_;  // what xorriso writes to
  std::unique_ptr<platform::NewFile> work_;  // the image being written
  Step step_ = Step::Write;
  std::map<std::string, Entry> staged_;  // the folder when the burn started
  bool burning_ = false;                 // the medium file has the burning mark's name
  QProcess* process_ = nullptr;
  int silenceSeconds_;
  QTimer* silence_ = nullptr;  // runs out when xorriso has reported nothing for silenceSeconds_
  std::string pending_;                // output not yet ending in a line break
  std::vector<std::string> problems_;  // xorriso's problem lines of the current run
};

// The last step of closing a disc after its burn, done again by a program
// started after one killed in that step: removes from the folder the
// entries the closing mark lists that are still as they were burned (a
// regular file with the listed SHA-256, a link or other entry, a folder
// left empty), reached through folders only, then the disc's marks. False
// when the closing mark is not the program's own or an entry could not be
// removed (the mark then stays for the next start).
bool FinishClosing(platform::FileSystem& fs, const std::string& folder);

}  // namespace trimora::disc

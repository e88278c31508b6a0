// Closing a disc: xorriso writes the drive's folder onto its medium, or into
// its image file, and checks the written session by its MD5; only then is
// the folder emptied and the medium file removed. An image is written under
// a name of its own beside the image file and takes the image's name only
// once it has been checked, so a failed burn leaves an earlier image as it
// was. A failed burn leaves the folder and the medium file as they were.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"

namespace trimora::disc {

class Burn : public QObject {
  Q_OBJECT
 public:
  // close: no session can be added to the disc afterwards. emptyFolder:
  // a checked burn empties the folder and removes the medium file (false:
  // both stay, for writing an image of a folder). system and fs must
  // outlive the burn.
  Burn(platform::System& system, platform::FileSystem& fs, platform::CdRecorder drive, bool close, bool emptyFolder,
       QObject* parent = nullptr);

  // Starts the burn; Finished follows, once.
  void Start();
  bool Running() const { return process_ != nullptr; }

  // The file xorriso writes an image into before it is checked.
  static std::string PartFile(const std::string& image) { return image + ".burning"; }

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
  void Done();

  platform::System& system_;
  platform::FileSystem& fs_;
  platform::CdRecorder drive_;
  bool close_;
  bool emptyFolder_;
  std::string target_;  // what xorriso writes to
  Step step_ = Step::Write;
  QProcess* process_ = nullptr;
  std::string pending_;                // output not yet ending in a line break
  std::vector<std::string> problems_;  // xorriso's problem lines of the current run
};

}  // namespace trimora::disc

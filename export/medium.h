// A medium: where an excerpt goes, how its file is published, and what is
// written beside it. Export (export/export.h) runs the same steps for every
// medium and asks the medium only these questions.
#pragma once

#include <string>

#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::exports {

class Medium {
 public:
  virtual ~Medium() = default;
  // How the engine writes the excerpt's file: a new file that takes the
  // target's name once complete, or the target itself.
  virtual extract::OutputMode Output() const = 0;
  // Before the excerpt is written: takes away what an excerpt at target
  // would make untrue (an earlier record, a list of sums). What the system
  // answered when one of them stays (nothing is written then); no error
  // when all went.
  virtual platform::Error Prepare(const std::string& target) = 0;
  // After the excerpt and its record stand: what else the medium holds
  // beside them. No error on success, else what failed.
  virtual platform::Error WriteBeside(const std::string& target, const std::string& sha256) = 0;
  // The words the operator is told for a failure of WriteBeside.
  virtual std::string BesideProblem(const platform::Error& error) const = 0;
  // Whether a replace, and an export of more than one file, is written
  // under working names and named at the end, the excerpt last
  // (export/naming.h); when false the engine names the excerpt itself.
  virtual bool NamesAtTheEnd() const = 0;
  // Whether an excerpt may stand without its record: when false, an excerpt
  // whose record, seal or beside files failed is taken off again (Withdraw).
  virtual bool KeepsExcerptWithoutRecord() const = 0;
  // Removes the excerpt at target and what was written with it. What the
  // system answered for the first file that stays; no error when all went.
  virtual platform::Error Withdraw(const std::string& target) = 0;
};

// A folder of a volume: the export is named at the end (export/naming.h),
// so that an older export at the name stays whole until the newer one has
// all its names; an excerpt whose record failed stays, the failure
// reported.
class FolderMedium : public Medium {
 public:
  extract::OutputMode Output() const override { return extract::OutputMode::NewFile; }
  platform::Error Prepare(const std::string&) override { return {}; }
  platform::Error WriteBeside(const std::string&, const std::string&) override { return {}; }
  std::string BesideProblem(const platform::Error& error) const override { return error.Reason(); }
  bool NamesAtTheEnd() const override { return true; }
  bool KeepsExcerptWithoutRecord() const override { return true; }
  platform::Error Withdraw(const std::string&) override { return {}; }
};

// The folder that stands for a disc (root), the excerpt in it or in a folder
// below: written as a new file that takes its name only once complete and
// flushed (as Save File writes), so that a killed copy leaves no part of an
// excerpt under a name the disc would burn, with root/SHA256SUMS over every
// file on the disc when a record is asked for. The working files that killed
// excerpt writers left at the root and in the excerpt's folder are removed
// before it is written. A disc never says less than it holds: the
// record and the sums of an earlier excerpt go before the new one is
// written, and an excerpt whose record or sums cannot be written is taken
// off again.
class DiscFolderMedium : public Medium {
 public:
  DiscFolderMedium(platform::FileSystem& fs, std::string root) : fs_(fs), root_(std::move(root)) {}
  extract::OutputMode Output() const override { return extract::OutputMode::NewFile; }
  platform::Error Prepare(const std::string& target) override;
  platform::Error WriteBeside(const std::string& target, const std::string& sha256) override;
  std::string BesideProblem(const platform::Error& error) const override;
  bool NamesAtTheEnd() const override { return false; }
  bool KeepsExcerptWithoutRecord() const override { return false; }
  platform::Error Withdraw(const std::string& target) override;

 private:
  std::string SumsPath() const;

  platform::FileSystem& fs_;
  std::string root_;
};

}  // namespace trimora::exports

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
  // Whether an excerpt may stand without its record: when false, an excerpt
  // whose record, seal or beside files failed is taken off again (Withdraw).
  virtual bool KeepsExcerptWithoutRecord() const = 0;
  // Removes the excerpt at target and what was written with it. What the
  // system answered for the first file that stays; no error when all went.
  virtual platform::Error Withdraw(const std::string& target) = 0;
};

// A folder of a volume: the excerpt is a new file named when complete (an
// earlier file replaced in one step), its record beside it; nothing else is
// written, and an excerpt whose record failed stays, the failure reported.
// With replace, the proof of an earlier export at the name (its .sha256,
// record and seal) goes before anything is written, so that an earlier
// excerpt never stands beside a proof of the new one, nor the new one
// beside the old proof.
class FolderMedium : public Medium {
 public:
  FolderMedium(platform::FileSystem& fs, bool replace) : fs_(fs), replace_(replace) {}
  extract::OutputMode Output() const override { return extract::OutputMode::NewFile; }
  platform::Error Prepare(const std::string& target) override;
  platform::Error WriteBeside(const std::string&, const std::string&) override { return {}; }
  std::string BesideProblem(const platform::Error& error) const override { return error.Reason(); }
  bool KeepsExcerptWithoutRecord() const override { return true; }
  platform::Error Withdraw(const std::string&) override { return {}; }

 private:
  platform::FileSystem& fs_;
  bool replace_;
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
  bool KeepsExcerptWithoutRecord() const override { return false; }
  platform::Error Withdraw(const std::string& target) override;

 private:
  std::string SumsPath() const;

  platform::FileSystem& fs_;
  std::string root_;
};

}  // namespace trimora::exports

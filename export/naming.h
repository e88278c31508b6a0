// How a new export takes the names of an export at a target in a folder:
// every file of it written whole under a working name first, then the
// names given in one turn of the folder, the excerpt last.
//
// The guarantee, through a kill at any moment: the files at the target are
// the older export whole, or the newer export whole, or the replace's
// intent file (evidence::ReplacingPathOf) stands beside them. It is written
// whole before the first name changes and removed after the last; while it
// stands, `verify` says that a replace was interrupted, the excerpt is never
// called verified, and the next export to the target (trimora-cli cut, Save
// File) first finishes the replace, so that the newer export is whole
// again. A proof file never takes its name before the files it would be
// checked against are those of its own export, except while the intent
// file stands.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

namespace trimora::exports {

// The start of the working name of a new export's excerpt
// (".trimora-export-XXXX.tmp"); its proof files are named after it
// (".trimora-export-XXXX.tmp.sha256", …).
inline constexpr const char* kExportWorkingPrefix = ".trimora-export-";

// One new export at target, from its working files to its names.
class NewExport {
 public:
  // Picks a working name in target's folder that nothing has.
  NewExport(platform::FileSystem& fs, std::string target);
  // Unless named, the working files go.
  ~NewExport();
  NewExport(const NewExport&) = delete;
  NewExport& operator=(const NewExport&) = delete;

  // The excerpt's working name: the engine writes it there, the record and
  // its seal beside it.
  const std::string& WorkingName() const { return working_; }
  // The excerpt's file once written, held open (see EngineOptions) so that
  // its working files are known as a living run's own.
  std::unique_ptr<platform::NewFile> excerpt;

  // In the folder's turn: finishes an interrupted replace at the target,
  // removes what dead runs left, and gives every working file there is its
  // name (see above), removing the proof files of an older export that the
  // new one has not. Without replace, refused (EEXIST on the name) when
  // any file of an export is at the target; a folder, link or device under
  // one of its names is never replaced (ErrorKind::NotRegular on it), and
  // stays where the new export has no file of that name. No
  // error on success; on a failure before the first name changed, the
  // target is as it was.
  platform::Error Name(bool replace);

 private:
  platform::FileSystem& fs_;
  std::string target_, working_;
  bool named_ = false;
};

// The name a file of a newer export has from just before the first name at
// the target changes until it takes its own name final: the same for every
// run, and no longer than any name may be; only a run in the folder's turn
// makes one.
std::string StagedNameOf(const std::string& final);

// Finishes a replace at target that a killed run left (its intent file
// stands): the newer export's files take their names as Name gives them.
// Call it in the folder's turn. No error when there was none to finish or
// it is finished; else what failed.
platform::Error FinishReplace(platform::FileSystem& fs, const std::string& target);

}  // namespace trimora::exports

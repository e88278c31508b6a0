// A case exported as one package in a folder: every excerpt of its plan
// through the one export (exports::Export), each with its record carrying
// the case's custody details; the case manifest (every item, excerpt,
// source, range and hash); with a key, the seal over the manifest; and
// SHA256SUMS over every file. The package is written under a working name
// (PACKAGE.incomplete) and takes its name only when complete; a failure or
// a cancel removes it, and what a kill leaves keeps the working name and
// has no SHA256SUMS, so that it is never taken for a whole package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cases/case.h"
#include "cases/plan.h"
#include "cases/report.h"
#include "evidence/package_check.h"
#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::cases {

inline constexpr const char* kManifestName = evidence::kCaseManifestName;
inline constexpr const char* kManifestFormat = evidence::kCaseManifestFormat;
inline constexpr const char* kWorkingSuffix = evidence::kPackageWorkingSuffix;

// The view of a case export.
class CaseProgress {
 public:
  virtual ~CaseProgress() = default;
  // done of at most total bytes are written; excerpt (1-based) of excerpts
  // is being written.
  virtual void Progress(std::int64_t done, std::int64_t total, std::size_t excerpt, std::size_t excerpts) = 0;
  // Serves the event loop once; a cancel clears the running flag of the
  // export's token.
  virtual void Yield() = 0;
  // A step after the excerpts (the burn of an image: "Writing the image…
  // 42%"); percent 0 to 100, or -1 when not known.
  virtual void Stage(const std::string& /*words*/, int /*percent*/) {}
};

struct PackageResult {
  bool done = false;
  bool cancelled = false;
  // Why it failed, naming the item and the file ("item 2,
  // '20260515-140000_20260515-141958_item02.60D': Error writing file ...").
  std::string message;
  platform::Error error;  // the system's answer, when there was one
};

// Exports c, as planned (a plan without Problems), into the new folder
// package, whose parent must exist; with signKey (a PEM private key) the
// records and the manifest are sealed. The hand-over report is written as
// HTML and, with pdf, as PDF too; the manifest names both. Nothing stands
// under package's name unless the result is done.
PackageResult ExportPackage(platform::FileSystem& fs, const Case& c, const CasePlan& plan, const std::string& package,
                            const std::string& signKey, CaseProgress& progress,
                            const extract::CancelToken& cancel = {}, const PdfWriter& pdf = {});

}  // namespace trimora::cases

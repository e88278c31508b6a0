// The receiver's check of a case package: a folder holding the case
// manifest (case-manifest.json), its seal when it was sealed, SHA256SUMS
// over every other file, and per excerpt the excerpt, its NAME.sha256, its
// record and the record's seal, and the hand-over report the manifest
// names. The package is verified when every file is the one SHA256SUMS
// and the manifest say, nothing is missing and nothing was added, every
// excerpt is verified by the excerpt checker (evidence/verify.h) with a
// record that carries the manifest's case and hash, the report's hashes are
// the manifest's, and, with a key, every seal holds; given the folders of
// the sources, every excerpt is also proven from its source.
//
// The checker reads the files only: it shares no code with the export that
// wrote them, so that it judges the package, not the program's intentions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evidence/verify.h"
#include "platform/files.h"

namespace trimora::evidence {

inline constexpr const char* kCaseManifestName = "case-manifest.json";
inline constexpr const char* kCaseManifestFormat = "trimora-case-manifest/1";
// What an export leaves under its working name until the package is whole.
inline constexpr const char* kPackageWorkingSuffix = ".incomplete";

struct PackageRequest {
  std::string package;               // the package's folder
  std::vector<std::string> sources;  // folders (or files) holding the sources; none: provenance not checked
  std::string key;                   // a public key (PEM) every seal must hold for; "": seals not checked
};

// One thing that does not hold, with the package's file it concerns
// (relative to the package; "" when none).
struct PackageFinding {
  std::string file;
  std::string what;
};

// The check of one excerpt the manifest lists.
struct PackageExcerpt {
  std::string name;            // the file name in the package
  std::int32_t item = 0;       // 1-based
  std::string source;          // as the manifest names it
  std::string sourceUsed;      // the file it was proved against; "" when none
  std::int64_t size = 0;       // as the manifest says
  std::string sha256;          // as the manifest says
  VerifyReport report;         // the excerpt checker's
  std::vector<PackageFinding> problems;  // of this excerpt, the checker's findings included
  bool ok() const { return problems.empty(); }
};

struct PackageReport {
  // False when the package was never finished: it has its working name,
  // or no manifest, or no SHA256SUMS.
  bool complete = false;
  std::string reference;  // the case's reference, "" when unknown
  // "checked", "absent", "damaged" (no JSON, or not by the format).
  std::string manifest = "absent";
  // "not checked" (no key), "good", "bad", "missing" (sealed, no seal),
  // "unsealed" (the export was not sealed).
  std::string seal = "not checked";
  std::int64_t files = 0;                  // the files SHA256SUMS lists
  bool sourcesChecked = false;
  std::vector<PackageExcerpt> excerpts;    // in the manifest's order
  std::vector<PackageFinding> problems;    // the package's own, then each excerpt's; the first is the reason
  bool ok() const { return problems.empty(); }
};

// Never throws: a file that cannot be read, a hostile manifest or a name
// that leads out of the package is a finding.
PackageReport VerifyPackage(platform::FileSystem& fs, const PackageRequest& request);

}  // namespace trimora::evidence

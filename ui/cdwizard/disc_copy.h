// The CD wizard's writing onto the disc, below its window: the viewer
// package (its ten files, counted and copied into their layout) and the
// excerpt, one export onto the disc folder. It says nothing to the operator:
// each step returns what happened, and the window says it in its own words
// and shows the progress in its controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/file_processing.h"
#include "export/export.h"
#include "extract/excerpt.h"
#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::ui {

// Where the bar stands once the package is on the disc.
inline constexpr std::int32_t kPackageProgress = 16;

inline constexpr std::size_t kPackageEntries = 10;

// The start of the working name of a package file being copied onto the
// disc, where the file system needs one.
inline constexpr const char* kPackageWorkingPrefix = "WAVPKG";

// The ten package files under viewerRoot (which ends with "/"), in their
// order: the first three go to the disc's root, the rest into its folder
// "Vistane".
std::vector<std::string> PackageFiles(const std::string& viewerRoot);

struct PackageCount {
  // Each file's bytes raised to whole KiB, in the files' order; 0 from the
  // first file not counted on.
  std::vector<std::int32_t> sizes;
  std::int32_t mb = 0;  // the whole package, raised to whole MB; 0 when a file was not counted
  // The first file that is missing, no regular file, cannot be measured,
  // or makes the package 2 GiB or more.
  std::optional<std::size_t> uncounted;
};
PackageCount CountPackage(platform::FileSystem& fs, const std::vector<std::string>& files);

// The excerpt's run onto the disc: a new file named once complete and
// flushed, an older file of its name replaced in that step, the bar from
// from to to percent.
extract::ExcerptJob DiscJob(const std::string& source, const std::string& target, std::int32_t first,
                            std::int32_t last, double from, double to);

class DiscCopy {
 public:
  // progress is the wizard's copy page: the bar, and the yields between
  // files. Everything given must outlive the copy.
  DiscCopy(platform::FileSystem& fs, capture::mdlFileProcessing& source, extract::ExcerptProgress& progress);

  // True when the source can still be opened: a source that has gone fails
  // the copy before the disc is touched.
  bool SourcePresent(const std::string& source);
  // The package's folder on the disc whose folder is drive.
  static std::string ViewerFolder(const std::string& drive);
  // Makes the disc ready for the package afresh: its SHA256SUMS go (a copy
  // that fails later leaves no list of files the disc no longer holds), the
  // package's own files go from its folder, and from the root when the disc
  // carries the package's notes there; the folder is made when missing.
  // What killed copies left under working names goes too. Earlier
  // excerpts, their records and the operator's files stay. False
  // when the package's folder name is taken by something else or a step
  // fails.
  bool PreparePackage(const std::string& drive);
  // Copies files (PackageFiles) into their places on the disc, each a new
  // file named once complete and flushed that replaces an older one in that
  // step, reporting the bar after each; false at the first file that is not
  // copied whole.
  bool CopyPackage(const std::vector<std::string>& files, const std::string& drive);
  // Runs plan onto the disc whose folder is root (nobody stops a disc copy):
  // its record beside the excerpt and SHA256SUMS of the whole disc, or the
  // excerpt taken off again (result.withdrawn, result.error).
  exports::ExportResult ExportOntoDisc(const exports::ExportPlan& plan, const std::string& root);

 private:
  platform::FileSystem& fs_;
  capture::mdlFileProcessing& source_;
  extract::ExcerptProgress& progress_;
};

}  // namespace trimora::ui

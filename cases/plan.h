// The plan of a case over the capture files its items name: the sources
// scanned once for the whole case, and per item the files its range
// touches, each file's block range by the rule of the main window's
// Confirm, its engine and cameras by the rules of Save File (PlanExcerpt),
// the excerpt's name in the package, and the gaps and overlaps of the
// files over the range. Planning reads the sources and writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/file_processing.h"
#include "cases/case.h"
#include "extract/excerpt.h"
#include "platform/files.h"

namespace trimora::cases {

// A capture file a source names, scanned once: a valid source.
struct CaptureFile {
  std::string path;          // as the case names it, or its folder and the entry
  platform::NameInfo info;   // identity, size, last change
  capture::SourceScan scan;  // verdict 1, kind, block time index
  capture::DateTime Start() const { return scan.index.gBlockStartTimes[1]; }
  capture::DateTime End() const { return scan.index.gBlockEndTimes[scan.index.gBlockCount]; }
};

// Every capture file the case's sources lead to, each once however many
// names lead to it (by identity, not by spelling), and what a name led to.
struct CaseSources {
  std::vector<CaptureFile> files;
  std::map<std::string, std::vector<std::size_t>> of;  // a source as the case names it -> its files
  std::vector<std::string> problems;  // a name that leads to no capture file
  std::vector<std::string> notes;     // entries of a folder that were not read as capture files
};

// Lists each folder and scans each capture file once. In a folder, the
// regular files whose names end in .60D or .20D (any case) are capture
// files; one that is no valid source is said in notes, a link is not
// followed and is said too. A name that is missing, unreadable, no folder
// and no valid source is a problem.
CaseSources ScanSources(platform::FileSystem& fs, const Case& c);

// One excerpt of an item: the part of the range one file holds.
struct PlannedExcerpt {
  std::size_t file = 0;                 // in CaseSources::files
  std::int32_t first = 0, last = 0;     // blocks of the file, 1-based
  capture::DateTime start, end;         // the recorder's times of the first and the last block
  extract::ExcerptPlan plan;            // engine, masks and cameras kept, as Save File plans them
  std::string name;                     // the file name in the package
  std::int64_t bytes = 0;               // at most this many bytes (whole blocks)
};

// Time no capture file of the item holds: from..to, whole seconds, inclusive.
struct Gap {
  capture::DateTime from, to;
};
// Time two files of an item both hold, within the item's range.
struct Overlap {
  std::size_t a = 0, b = 0;  // in CaseSources::files, a starting first
  capture::DateTime from, to;
};

struct ItemPlan {
  capture::DateTime from, to;            // the range, an end not given taken from the item's files
  std::vector<PlannedExcerpt> excerpts;  // in the order of their files' times
  std::vector<Gap> gaps;
  std::vector<Overlap> overlaps;
  std::vector<std::string> notes;        // files of the range with none of the item's cameras
  std::string problem;                   // why the item gives no excerpt; "" when it gives some
};

struct CasePlan {
  CaseSources sources;
  std::vector<ItemPlan> items;  // one per item of the case
  // Everything that stops an export, the sources' first.
  std::vector<std::string> Problems() const;
  std::int64_t Bytes() const;   // at most, all excerpts together
  std::size_t Excerpts() const;
};

// The plan of c (which must be without CaseProblem). An item's file is one
// whose times and the item's range share more than an instant; its part of
// the range is cut to the file's own times and turned into blocks by the
// Confirm rule. Names are "START_END_itemNN.60D" (the first and last
// block's times, "YYYYMMDD-HHMMSS"), so that they sort in time order; a
// name that would come twice, also in another case of letters, gets "_2",
// "_3" ... before its extension.
CasePlan PlanCase(platform::FileSystem& fs, const Case& c);

// "YYYYMMDD-HHMMSS", a recorder time as an excerpt's name holds it.
std::string NameTimeText(capture::DateTime t);

}  // namespace trimora::cases

// A case: what an operator hands over as one whole. Custody details (who
// asked, who exported, under which reference) and a list of items, each a
// time range and a choice of cameras over a set of capture files and
// folders of capture files. A case is a value; it is saved as a small JSON
// file (format "trimora-case/1", keys in README.md) that the command line
// and the case window read and write alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "platform/error.h"
#include "platform/files.h"

namespace trimora::cases {

inline constexpr const char* kCaseFormat = "trimora-case/1";
// A case file larger than this is no case file (it is read whole).
inline constexpr std::int64_t kMaxCaseFileBytes = 1 << 20;

// Who and what the case is for. Only the reference is required.
struct Custody {
  std::string reference;
  std::string operatorName;
  std::string requestedBy;
  std::string notes;
  bool operator==(const Custody&) const = default;
};

struct CaseItem {
  // Recorder times (naive, as the recorder wrote them). Unset: from the
  // start, or to the end, of what the sources hold.
  std::optional<capture::DateTime> from, to;
  // The cameras to keep, bit k-1 = camera k. Unset: every camera present.
  std::optional<std::uint32_t> cameras;
  // Capture files, and folders whose capture files all take part. A
  // relative path in a case file is relative to the case file's folder.
  std::vector<std::string> sources;
  bool operator==(const CaseItem&) const = default;
};

struct Case {
  Custody custody;
  std::vector<CaseItem> items;
  bool operator==(const Case&) const = default;
};

// What is wrong with a case before anything is planned: a reference, at
// least one item, and per item at least one source, a range that runs
// forwards, a camera list that keeps a camera, names in UTF-8. "" when
// nothing is wrong; else the first fault ("item 2: the range runs
// backwards").
std::string CaseProblem(const Case& c);

// The text of a case file: 2-space indented JSON, then a newline. The
// case must be without CaseProblem.
std::string CaseText(const Case& c);

// The case a case file's text holds; nullopt with the reason in *message
// when the text is no JSON, is not of the format, has a key the format does
// not know (a misspelt "camera" would keep every camera), a value of the
// wrong type, a time that is not "YYYY-MM-DD HH:MM:SS", or a CaseProblem.
std::optional<Case> ParseCase(const std::string& text, std::string* message);

// Reads the case file path: at most kMaxCaseFileBytes, parsed, relative
// sources joined to the file's folder. nullopt with the reason in *message.
std::optional<Case> LoadCase(platform::FileSystem& fs, const std::string& path, std::string* message);

// Writes the case file path as a new file that takes the name when complete
// (an earlier case file replaced in one step, never a folder or a link),
// flushed with its folder. No error on success, else what failed.
platform::Error SaveCase(platform::FileSystem& fs, const std::string& path, const Case& c);

// "YYYY-MM-DD HH:MM:SS", the recorder's time as the case file and the
// records write it.
std::string RecorderTimeText(capture::DateTime t);

}  // namespace trimora::cases

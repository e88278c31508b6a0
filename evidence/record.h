// The export record written beside an excerpt: NAME.sha256, one line that
// `sha256sum -c` checks, and NAME.record.json, which says where the excerpt
// came from, how it was cut and what its bytes hash to, whole and per block.
// Both are written only for a finished excerpt, each created exclusively
// (never replacing a file) and flushed with its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/file_processing.h"
#include "evidence/hashing.h"
#include "extract/excerpt.h"
#include "platform/files.h"

namespace trimora::evidence {

inline constexpr const char* kRecordFormat = "trimora-export-record/1";
inline constexpr const char* kEngineBlockCopy = "block-copy";
inline constexpr const char* kEngineCameraFilter = "camera-filter";

// The case an excerpt was handed over in: its custody details and the
// item (1-based) the excerpt belongs to.
struct CaseFacts {
  std::string reference, operatorName, requestedBy, notes;
  std::int32_t item = 0;
  bool operator==(const CaseFacts&) const = default;
};

// The record, key for key (see the README's list of keys).
struct Record {
  std::string format = kRecordFormat;
  std::string programName = "Trimora", programVersion;
  std::string exportedLocalTime, host, user;  // local time "YYYY-MM-DDTHH:MM:SS+HH:MM"
  std::string sourcePath;                     // absolute
  std::int64_t sourceSize = 0;
  std::string sourceModified;                 // local time with its offset, as exportedLocalTime
  std::int32_t firstBlock = 0, lastBlock = 0; // 1-based source blocks
  std::string start, end;                     // recorder times "YYYY-MM-DD HH:MM:SS" of the first and last block
  std::string engine;                         // kEngineBlockCopy or kEngineCameraFilter
  std::vector<int> cameras;                   // kept, 1-based, ascending
  std::string excerptName;                    // file name, no folder
  std::int64_t excerptSize = 0;
  std::string excerptSha256;
  std::int64_t blockSize = 0;
  std::vector<std::string> blockSha256;
  std::optional<std::string> sourceRangeSha256;  // block copy only
  std::int32_t damagedImages = 0, damagedBlocks = 0, readErrors = 0, unreadImages = 0;
  std::optional<CaseFacts> caseFacts;  // "case", only in the records of a case's excerpts

  bool operator==(const Record&) const = default;
};

// A name (a path, a file name, a host or user name: bytes, as Linux keeps
// them) under key of a JSON object: the name itself when it is UTF-8;
// otherwise its readable form (each byte that is not UTF-8 as U+FFFD)
// under key and its exact bytes, in lowercase hex, under key + "_hex".
void PutName(nlohmann::ordered_json& object, const std::string& key, const std::string& name);

// The JSON object, keys in the record's order; the names (source.path,
// excerpt.name, exported.host and exported.user) by PutName.
nlohmann::ordered_json ToJson(const Record& record);
// The exact text of NAME.record.json: 2-space indented, then a newline.
std::string RecordText(const Record& record);
// A record from the text of NAME.record.json; nullopt with the reason in
// *message when a key is missing or has the wrong type, or the text is no
// JSON. A name with a key + "_hex" beside it is those bytes, and its text
// must be their readable form. Keys the record does not know are ignored.
std::optional<Record> ParseRecord(const std::string& text, std::string* message);
// The line of NAME.sha256: the hash, two blanks, the excerpt's file name.
std::string Sha256Line(const Record& record);

std::string Sha256PathOf(const std::string& excerptPath);
std::string RecordPathOf(const std::string& excerptPath);
// A name in path's folder for a file that belongs to path: prefix and 16
// hex digits of the SHA-256 of path's last part, the same for every run and
// no longer than any name may be, however long path's is.
std::string TaggedNameOf(const std::string& path, const std::string& prefix);
// ".trimora-replacing-" tagged for the excerpt: written whole before the
// first file of a new export at excerptPath takes its name and removed once
// the last has; while it stands, the export there is an older and a newer
// one mixed (see export/naming.h).
std::string ReplacingPathOf(const std::string& excerptPath);

// Where, when and by whom the record is made.
struct ExportFacts {
  std::string localTime, host, user;
};
// This machine's: the local time now with its offset, the host name, the
// name of the user running the program.
ExportFacts CurrentExportFacts();

// The local time of a file's last change with its offset, "" when it cannot
// be looked at.
std::string ModifiedTimeOf(platform::FileSystem& fs, const std::string& path);
// The local time t (seconds since 1970, UTC) as "YYYY-MM-DDTHH:MM:SS+HH:MM".
std::string LocalTimeText(std::int64_t t);

// The record of a finished excerpt (result Done or Incomplete): what the
// plan chose, the job's range and files, the run's counts and the hashes
// taken while it was written. The source's facts are read from its file
// in fs now. For a block copy in which no block was left out, the excerpt's bytes
// are the source's bytes of the range as they were read, so their hash is
// the source range's; when blocks were left out the source could not
// deliver its range, and source_range_sha256 is null.
Record MakeRecord(platform::FileSystem& fs, const capture::mdlFileProcessing& source,
                  const extract::ExcerptPlan& plan, const extract::ExcerptJob& job, const extract::SaveResult& result,
                  const ExcerptHashes& hashes, const ExportFacts& facts);

// Writes NAME.sha256, then NAME.record.json, beside excerptPath: each
// each written whole before it takes its name, and the folder flushed after them. Neither
// is written when either name exists already. No error on success, else
// what failed, with the system's answer (a file written partly is removed
// again); the excerpt is never touched.
platform::Error WriteRecordFiles(platform::FileSystem& fs, const std::string& excerptPath, const Record& record);
// Whether NAME.sha256 and NAME.record.json beside excerptPath can take
// their names: no error when each is free, or with replace a regular file;
// else the failure WriteRecordFiles gives for a name that is not free.
platform::Error CheckRecordNames(platform::FileSystem& fs, const std::string& excerptPath, bool replace);

// The whole step for a caller that has run an excerpt with an
// ExcerptHasher as the job's sink (Save File, trimora-cli cut, the disc
// copy) and finished it: the record of the excerpt job.target made with
// this machine's facts and written beside writtenAt, the file the excerpt
// is now (job.target, or the working name it has until its export is
// named). Refused when the hashes do not cover that file byte for byte in
// count. No error on success, else why no record was written.
platform::Error WriteExportRecord(platform::FileSystem& fs, const capture::mdlFileProcessing& source,
                              const extract::ExcerptPlan& plan, const extract::ExcerptJob& job,
                              const std::string& writtenAt,
                              const extract::SaveResult& result, const ExcerptHashes& hashes,
                              const std::optional<CaseFacts>& caseFacts = std::nullopt);

// The words the operator is told for a failure of WriteRecordFiles or
// WriteExportRecord ("'/x/o.60D.sha256' exists already"); a failure of the
// hasher (operation "hash") in its own words.
std::string RecordProblem(const platform::Error& error);

}  // namespace trimora::evidence

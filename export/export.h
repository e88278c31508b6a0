// One export, whoever asks for it (trimora-cli cut, Save File, the CD
// wizard): the plan the one set of rules made (PlanExcerpt), run onto a
// medium. Export runs the engine with the hasher as its sink, writes the
// record, seals it, and has the medium write what goes beside it (a disc's
// SHA256SUMS), in that order; callers only present its result.
#pragma once

#include <optional>
#include <string>

#include "capture/file_processing.h"
#include "evidence/record.h"
#include "export/medium.h"
#include "extract/excerpt.h"
#include "extract/extraction.h"

namespace trimora::exports {

struct ExportPlan {
  extract::ExcerptPlan excerpt;  // the engine, masks and kept cameras PlanExcerpt chose
  extract::ExcerptJob job;       // source, target, range; how the run reports (job.options.output is the medium's)
  bool record = false;           // hash while writing; NAME.sha256 and NAME.record.json beside the excerpt
  std::string signKey;           // with record: seal it with this private key (PEM); "" leaves it unsealed
  std::optional<evidence::CaseFacts> caseFacts;  // with record: the case the excerpt is handed over in
};

enum class RecordState {
  NotAsked,    // no record was asked for, or no excerpt stands
  Written,     // written, and sealed when a key was given
  NotWritten,  // no record: error says why
  NotSealed,   // the record stands, but its seal could not be made: error says why
};

struct ExportResult {
  extract::SaveResult run;  // the engine's outcome and counts
  RecordState record = RecordState::NotAsked;
  std::string sha256;       // the excerpt's hash, as its record holds it
  platform::Error error;    // why the record, its seal or the medium's beside files failed
  // The medium took the excerpt off again because its record, seal or
  // beside files failed: no excerpt stands.
  bool withdrawn = false;
  // What stayed when the medium could not take the excerpt off again: the
  // excerpt then stands without its record (withdrawn is false).
  platform::Error withdrawal;
  // An excerpt stands under the target's name (complete or with parts left out).
  bool Stands() const {
    return !withdrawn &&
           (run.outcome == extract::SaveOutcome::Done || run.outcome == extract::SaveOutcome::Incomplete);
  }
};

// Runs plan onto medium, reporting to progress. The source is the one the
// plan was made of; its file system is the one written to. The run stops at
// its next block once cancel is cancelled (see extract/engines.h); the
// default token belongs to an export nobody stops. A failure of the
// medium's preparation fails the export before anything is written, with
// "Error writing file ..." in run.message (not shown: the caller says it in
// its own words) and the system's answer in run.error.
ExportResult Export(capture::mdlFileProcessing& source, const ExportPlan& plan, Medium& medium,
                    extract::ExcerptProgress& progress, const extract::CancelToken& cancel = {});

// The words the operator is told for result.error: the record's, the
// seal's, or those of medium (the one exported onto) for what it writes
// beside them; "" when nothing failed there.
std::string RecordProblem(const ExportResult& result, const Medium& medium);

}  // namespace trimora::exports

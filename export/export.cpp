#include "export/export.h"

#include <optional>

#include "evidence/hashing.h"
#include "evidence/record.h"
#include "evidence/seal.h"
#include "export/naming.h"
#include "extract/output_file.h"

namespace trimora::exports {

namespace {

// The record of the excerpt that stands at writtenAt, then its seal, then
// what the medium writes beside them; an excerpt the medium may not keep
// without them is taken off again. A record that could not take its names
// at the target (where the excerpt is written under a working name) is not
// written either.
void WriteProof(capture::mdlFileProcessing& source, const ExportPlan& plan, const std::string& writtenAt,
                evidence::ExcerptHasher& hasher, Medium& medium, ExportResult& out) {
  std::string lost;
  std::optional<evidence::ExcerptHashes> hashes = hasher.Finish(&lost);
  if (writtenAt != plan.job.target) out.error = evidence::CheckRecordNames(source.fs, plan.job.target, plan.job.options.replace);
  if (!out.error)
    out.error = hashes ? evidence::WriteExportRecord(source.fs, source, plan.excerpt, plan.job, writtenAt, out.run,
                                                   *hashes, plan.caseFacts)
                     : platform::Error{"hash", plan.job.target, 0, lost};
  out.record = out.error ? RecordState::NotWritten : RecordState::Written;
  if (out.record == RecordState::Written) {
    out.sha256 = hashes->sha256;
    if (!plan.signKey.empty()) {
      out.error = evidence::SignRecordFile(source.fs, plan.signKey, evidence::RecordPathOf(writtenAt));
      if (out.error) out.record = RecordState::NotSealed;
    }
  }
  if (out.record == RecordState::Written) out.error = medium.WriteBeside(writtenAt, out.sha256);
  if (out.error && !medium.KeepsExcerptWithoutRecord()) {
    out.withdrawal = medium.Withdraw(writtenAt);
    out.withdrawn = !out.withdrawal;
  }
}

// The engine's words for a failure to name the export at target.
std::string NamingMessage(const platform::Error& failed) {
  switch (failed.Kind()) {
    case platform::ErrorKind::Exists:
      return extract::TargetExistsMessage(failed.path);
    case platform::ErrorKind::NotRegular:
      return extract::kTargetNotRegularMessage;
    default:
      return extract::kErrorWritingMessage;
  }
}

}  // namespace

ExportResult Export(capture::mdlFileProcessing& source, const ExportPlan& plan, Medium& medium,
                    extract::ExcerptProgress& progress, const extract::CancelToken& cancel) {
  ExportResult out;
  extract::ExcerptJob job = plan.job;
  job.options.output = medium.Output();
  if (platform::Error stays = medium.Prepare(job.target)) {
    // Nothing written: what stays on the medium would contradict the excerpt.
    out.run.error = std::move(stays);
    out.run.message = extract::kErrorWritingMessage;
    cancel.Ended();
    return out;
  }
  // A replace, and an export of more than one file, is written under
  // working names and named at the end, the excerpt last.
  std::optional<NewExport> staged;
  if (medium.NamesAtTheEnd() && (plan.record || job.options.replace)) {
    staged.emplace(source.fs, job.target);
    job.target = staged->WorkingName();
    job.options.replace = false;
    job.options.keepOpen = &staged->excerpt;
  }

  // The engine, with the hasher taking every byte it writes.
  std::optional<evidence::ExcerptHasher> hasher;
  if (plan.record) job.options.sink = &hasher.emplace(capture::BlockSize);
  extract::ImageTables tables;
  out.run = extract::RunExcerpt(source, tables, progress, plan.excerpt, job, cancel);
  if (hasher && out.Stands()) WriteProof(source, plan, job.target, *hasher, medium, out);
  if (staged) {
    // The operator is told of the files by the names they are written for.
    for (platform::Error* e : {&out.run.error, &out.error})
      if (e->path.starts_with(job.target)) e->path = plan.job.target + e->path.substr(job.target.size());
  }
  if (staged && out.Stands()) {
    if (platform::Error failed = staged->Name(plan.job.options.replace)) {
      // Nothing of this export has a name of its own: it is no excerpt.
      out.run.error = failed;
      out.run = extract::Fail(progress, cancel, out.run, NamingMessage(failed));
      out.record = RecordState::NotAsked;
      out.sha256.clear();
      out.error = {};
    }
  }
  return out;
}

std::string RecordProblem(const ExportResult& result, const Medium& medium) {
  switch (result.record) {
    case RecordState::NotWritten:
      return evidence::RecordProblem(result.error);
    case RecordState::NotSealed:
      return evidence::SealProblem(result.error);
    case RecordState::Written:
      return medium.BesideProblem(result.error);
    case RecordState::NotAsked:
      break;
  }
  return "";
}

}  // namespace trimora::exports

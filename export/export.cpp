#include "export/export.h"

#include <optional>

#include "evidence/hashing.h"
#include "evidence/record.h"
#include "evidence/seal.h"

namespace trimora::exports {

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

  // The engine, with the hasher taking every byte it writes.
  std::optional<evidence::ExcerptHasher> hasher;
  if (plan.record) job.options.sink = &hasher.emplace(capture::BlockSize);
  extract::ImageTables tables;
  out.run = extract::RunExcerpt(source, tables, progress, plan.excerpt, job, cancel);
  if (!hasher || !out.Stands()) return out;

  // The record of the excerpt that stands, then its seal, then what the
  // medium writes beside them.
  std::string lost;
  std::optional<evidence::ExcerptHashes> hashes = hasher->Finish(&lost);
  out.error = hashes ? evidence::WriteExportRecord(source.fs, source, plan.excerpt, job, out.run, *hashes, plan.caseFacts)
                     : platform::Error{"hash", job.target, 0, lost};
  out.record = out.error ? RecordState::NotWritten : RecordState::Written;
  if (out.record == RecordState::Written) {
    out.sha256 = hashes->sha256;
    if (!plan.signKey.empty()) {
      out.error = evidence::SignRecordFile(source.fs, plan.signKey, evidence::RecordPathOf(job.target));
      if (out.error) out.record = RecordState::NotSealed;
    }
  }
  if (out.record == RecordState::Written) out.error = medium.WriteBeside(job.target, out.sha256);
  if (out.error && !medium.KeepsExcerptWithoutRecord()) {
    out.withdrawal = medium.Withdraw(job.target);
    out.withdrawn = !out.withdrawal;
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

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
  std::optional<evidence::ExcerptHashes> hashes = hasher->Finish(&out.why);
  if (hashes) out.why = evidence::WriteExportRecord(source.fs, source, plan.excerpt, job, out.run, *hashes);
  out.record = out.why.empty() ? RecordState::Written : RecordState::NotWritten;
  if (out.record == RecordState::Written) {
    out.sha256 = hashes->sha256;
    if (!plan.signKey.empty()) {
      out.why = evidence::SignRecordFile(source.fs, plan.signKey, evidence::RecordPathOf(job.target));
      if (!out.why.empty()) out.record = RecordState::NotSealed;
    }
  }
  if (out.record == RecordState::Written) out.why = medium.WriteBeside(job.target, out.sha256);
  if (!out.why.empty() && !medium.KeepsExcerptWithoutRecord()) {
    medium.Withdraw(job.target);
    out.withdrawn = true;
  }
  return out;
}

}  // namespace trimora::exports

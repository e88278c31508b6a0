#include "cases/package.h"

#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "cases/plan_json.h"
#include "evidence/record.h"
#include "evidence/seal.h"
#include "evidence/sha256.h"
#include "evidence/sums.h"
#include "export/export.h"
#include "platform/utf8.h"
#include "trimora/version.h"

namespace trimora::cases {

using Json = nlohmann::ordered_json;

namespace {

// One excerpt's export, reported to the case's view as bytes of the whole.
class ExcerptView : public extract::ExcerptProgress {
 public:
  // running is the excerpt's own flag, cleared when the case's cancel is.
  ExcerptView(CaseProgress& view, const extract::CancelToken& cancel, bool& running, std::int64_t before,
              std::int64_t bytes, std::int64_t total, std::size_t excerpt, std::size_t excerpts)
      : view_(view), cancel_(cancel), running_(running), before_(before), bytes_(bytes), total_(total),
        excerpt_(excerpt), excerpts_(excerpts) {}
  void Progress(double percent, std::int32_t, std::int32_t) override {
    const double share = percent < 0 ? 0 : percent > 100 ? 1 : percent / 100;
    view_.Progress(before_ + static_cast<std::int64_t>(share * static_cast<double>(bytes_)), total_, excerpt_,
                   excerpts_);
  }
  void Message(const std::string& text) override { message_ = text; }
  void Yield() override {
    view_.Yield();
    if (cancel_.Cancelled()) running_ = false;
  }
  bool IsOpen() const override { return true; }
  const std::string& message() const { return message_; }

 private:
  CaseProgress& view_;
  const extract::CancelToken& cancel_;
  bool& running_;
  std::int64_t before_, bytes_, total_;
  std::size_t excerpt_, excerpts_;
  std::string message_;
};

// text as the new file path, flushed. No error, or what failed.
platform::Error WriteNew(platform::FileSystem& fs, const std::string& path, const std::string& text) {
  std::unique_ptr<platform::File> f = fs.CreateExclusive(path);
  if (!f) return platform::Failed("create", path, fs.LastError());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (f->Write(bytes) != bytes.size()) return platform::Failed("write", path, f->LastError());
  if (!f->Sync() || !f->Close()) return platform::Failed("flush", path, f->LastError());
  return {};
}

std::string Sha256OfText(const std::string& text) {
  return evidence::HexText(
      evidence::Sha256Of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

// The working folder beside package: its name and ".incomplete", or with a
// number when a killed export left one.
std::string MakeWorkingFolder(platform::FileSystem& fs, const std::string& package, platform::Error* error) {
  for (int n = 1; n < 100; ++n) {
    const std::string work = package + kWorkingSuffix + (n == 1 ? "" : std::to_string(n));
    if (fs.KindOf(work) != platform::NameKind::Missing) continue;
    if (fs.MakeFolder(work)) return work;
    *error = platform::Failed("make the folder", work, fs.LastError());
    return "";
  }
  *error = {"make the folder", package + kWorkingSuffix, 0, "too many working folders of earlier exports are left"};
  return "";
}

// The name of the local time zone now ("CET", "UTC").
std::string LocalZoneName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char name[64] = "";
  if (localtime_r(&now, &local)) std::strftime(name, sizeof name, "%Z", &local);
  return name;
}

}  // namespace

PackageResult ExportPackage(platform::FileSystem& fs, const Case& c, const CasePlan& plan, const std::string& package,
                            const std::string& signKey, CaseProgress& progress, const extract::CancelToken& cancel,
                            const PdfWriter& pdf) {
  PackageResult out;
  auto fail = [&](std::string message, platform::Error error) {
    out.message = std::move(message);
    out.error = std::move(error);
    return out;
  };
  if (fs.KindOf(package) != platform::NameKind::Missing)
    return fail("'" + platform::Utf8Escaped(package) + "' exists already: a package is written under a new name",
                {"create", package, EEXIST});
  const std::string parent = platform::FolderOf(package).empty() ? std::string("./") : platform::FolderOf(package);
  if (!signKey.empty())
    if (platform::Error bad = evidence::CheckPrivateKey(fs, signKey)) return fail(evidence::SealProblem(bad), bad);
  if (fs.FreeBytes(parent) < static_cast<std::uint64_t>(plan.Bytes()))
    return fail("There is not enough space on the disk for the case's excerpts.", {});
  platform::Error made;
  const std::string work = MakeWorkingFolder(fs, package, &made);
  if (work.empty()) return fail("The package's folder could not be made.", made);

  // From here on every way out but the last removes the working folder.
  struct Discard {
    platform::FileSystem& fs;
    const std::string& work;
    bool keep = false;
    ~Discard() {
      if (!keep) fs.RemoveFolder(work);
    }
  } discard{fs, work};

  Json items = Json::array();
  std::map<std::string, std::string> known;  // name -> SHA-256 taken while it was written
  const std::int64_t total = plan.Bytes();
  const std::size_t count = plan.Excerpts();
  std::int64_t before = 0;
  std::size_t number = 0;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    Json item = ItemJson(c, plan, i);
    for (std::size_t k = 0; k < plan.items[i].excerpts.size(); ++k) {
      const PlannedExcerpt& e = plan.items[i].excerpts[k];
      const CaptureFile& file = plan.sources.files[e.file];
      const std::string where = "item " + std::to_string(i + 1) + ", '" + e.name + "' from '" +
                                platform::Utf8Escaped(file.path) + "'";
      capture::mdlFileProcessing source(fs);
      source.Load(file.scan);
      exports::ExportPlan p;
      p.excerpt = e.plan;
      p.job = {file.path, work + "/" + e.name, e.first, e.last, {}, extract::ReadMode::PerImage};
      p.record = true;
      p.signKey = signKey;
      p.caseFacts = evidence::CaseFacts{c.custody.reference, c.custody.operatorName, c.custody.requestedBy,
                                        c.custody.notes, static_cast<std::int32_t>(i + 1)};
      // Each run ends its own token; the case's stays the operator's.
      bool running = !cancel.Cancelled();
      ExcerptView view(progress, cancel, running, before, e.bytes, total, ++number, count);
      exports::FolderMedium folder;
      const exports::ExportResult r = exports::Export(source, p, folder, view, extract::CancelToken(running));
      if (r.run.outcome == extract::SaveOutcome::Cancelled) {
        out.cancelled = true;
        return fail("Cancelled: no package was written.", {});
      }
      if (r.run.outcome != extract::SaveOutcome::Done) {
        const std::string why = r.run.outcome == extract::SaveOutcome::Incomplete
                                    ? "the source could not deliver all of its range"
                                    : !view.message().empty() ? view.message()
                                    : !r.run.message.empty()  ? r.run.message
                                                              : "File saving has failed!";
        return fail(where + ": " + why, r.run.error);
      }
      if (r.record != exports::RecordState::Written)
        return fail(where + ": " + exports::RecordProblem(r, folder), r.error);
      before += e.bytes;
      std::string recordText;
      if (!fs.ReadFile(evidence::RecordPathOf(p.job.target), &recordText))
        return fail(where + ": its record cannot be read back", fs.LastError());
      Json& x = item["excerpts"][k];
      platform::NameInfo written;
      x["size"] = fs.InfoOf(p.job.target, &written) ? written.size : 0;
      x["sha256"] = r.sha256;
      x["record_sha256"] = Sha256OfText(recordText);
      x["source_size"] = file.info.size;
      known[e.name] = r.sha256;
    }
    items.push_back(item);
  }
  progress.Progress(total, total, count, count);

  // The manifest, its seal, then the sums over everything.
  const evidence::ExportFacts facts = evidence::CurrentExportFacts();
  Json manifest;
  manifest["format"] = kManifestFormat;
  manifest["program"] = Json{{"name", "Trimora"}, {"version", kVersion}};
  Json exported{{"local_time", facts.localTime}};
  evidence::PutName(exported, "host", facts.host);
  evidence::PutName(exported, "user", facts.user);
  exported["zone"] = LocalZoneName();
  manifest["exported"] = exported;
  manifest["custody"] = CustodyJson(c.custody);
  manifest["sealed"] = !signKey.empty();
  if (!signKey.empty()) manifest["seal_key_sha256"] = evidence::KeyFingerprint(fs, signKey);
  manifest["items"] = items;
  manifest["source_notes"] = plan.sources.notes;
  Json report = Json::array({kReportHtmlName});
  if (pdf) report.push_back(kReportPdfName);
  manifest["report"] = report;

  // The report, from the manifest it is listed in.
  const std::string html = ReportHtml(manifest, platform::LastPathPart(package));
  if (platform::Error e = WriteNew(fs, work + "/" + kReportHtmlName, html))
    return fail("The hand-over report could not be written.", e);
  if (pdf)
    if (const std::string why = pdf(html, work + "/" + kReportPdfName); !why.empty())
      return fail("The hand-over report could not be written as PDF: " + why, {});
  const std::string manifestPath = work + "/" + kManifestName;
  if (platform::Error e = WriteNew(fs, manifestPath, manifest.dump(2) + "\n"))
    return fail("The case manifest could not be written.", e);
  if (!signKey.empty())
    if (platform::Error e = evidence::SignRecordFile(fs, signKey, manifestPath))
      return fail("The case manifest could not be sealed: " + evidence::SealProblem(e), e);
  if (platform::Error e = evidence::WriteSumsFile(fs, work, known)) return fail(evidence::SumsProblem(e), e);
  if (!fs.SyncFolder(work)) return fail("The package could not be flushed.", fs.LastError());

  // Named when complete, in one step that never replaces anything that
  // took the name meanwhile, an empty folder included.
  if (!fs.MoveNoReplace(work, package)) {
    if (fs.LastError().code == EEXIST)
      return fail("'" + platform::Utf8Escaped(package) + "' appeared while the package was written: it was not replaced",
                  {"name", package, EEXIST});
    return fail("The package could not be given its name.", fs.LastError());
  }
  discard.keep = true;
  if (!fs.SyncFolder(parent)) return fail("The package's folder could not be flushed.", fs.LastError());
  out.done = true;
  return out;
}

}  // namespace trimora::cases

// trimora-cli case create|edit|add|show|export CASE: a case file made and
// changed item by item, what an export of it would write, and the export
// as one package (cases/package.h). Messages go to
// stderr; exit status 0, 1 when the case cannot be read, written or
// exported as it stands, 2 on usage errors, 128 + the signal's number when
// SIGINT or SIGTERM stops an export.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cases/case.h"
#include "cases/package.h"
#include "cases/plan.h"
#include "cases/plan_json.h"
#include "cases/text_file.h"
#ifdef TRIMORA_REPORT_PDF
#include "cases/report_pdf.h"
#endif
#ifdef TRIMORA_CASE_IMAGE
#include "cases/package_image.h"
#include "disc/disc_drives.h"
#endif
#include "cli/interrupts.h"
#include "cli/camera_list.h"
#include "cli/commands.h"
#include "platform/utf8.h"

namespace trimora::cli {
namespace {

struct CaseArgs {
  std::string file;
  std::optional<std::string> reference, operatorName, requestedBy, notes;
  std::vector<std::string> sources;
  std::string from, to, cameras;
  std::vector<std::size_t> removeItems;  // 1-based
  bool json = false;
  std::string package, signKey;  // export: the package folder, the key that seals it
  std::string image;             // export: the ISO image to write the package onto
  std::int64_t imageSizeMB = 700;
  bool dryRun = false, progress = false;
};

// A case export's view: a bar on stderr when it is a terminal, the
// machine's lines on stdout on request; Ctrl-C cancels at the next block.
class CaseCliProgress : public cases::CaseProgress {
 public:
  CaseCliProgress(bool& running, bool bar, bool machine) : running_(running), bar_(bar), machine_(machine) {}
  void Progress(std::int64_t done, std::int64_t total, std::size_t excerpt, std::size_t excerpts) override {
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (bar_) {
      const int filled = percent * 40 / 100;
      std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                << std::string(static_cast<std::size_t>(40 - filled), ' ') << "] " << percent << "%  excerpt "
                << excerpt << "/" << excerpts << "  " << done / (1024 * 1024) << "/" << total / (1024 * 1024)
                << " MiB\033[K" << std::flush;
      drawn_ = true;
    }
    if (machine_)
      std::cout << "bytes=" << done << "\nbytes_total=" << total << "\nexcerpt=" << excerpt << "\nexcerpts="
                << excerpts << "\npercent=" << percent << "\nprogress=continue\n" << std::flush;
  }
  void Yield() override {
    if (Interrupted()) running_ = false;
  }
  void Stage(const std::string& words, int) override {
    if (!bar_) return;
    std::cerr << "\r" << words << "\033[K" << std::flush;
    drawn_ = true;
  }
  void Finish() {
    if (drawn_) std::cerr << "\n";
    if (machine_) std::cout << "progress=end\n" << std::flush;
  }

 private:
  bool& running_;
  bool bar_, machine_, drawn_ = false;
};

std::optional<capture::DateTime> Instant(const std::string& text, const char* option) {
  if (text.empty()) return std::nullopt;
  const std::optional<capture::DateTime> t = capture::ParseIsoDateTime(text);
  if (!t) throw UsageError{std::string(option) + ": \"" + text + "\" is not a time \"YYYY-MM-DD HH:MM:SS\""};
  return t;
}

void SetCustody(const CaseArgs& a, cases::Custody& custody) {
  if (a.reference) custody.reference = *a.reference;
  if (a.operatorName) custody.operatorName = *a.operatorName;
  if (a.requestedBy) custody.requestedBy = *a.requestedBy;
  if (a.notes) custody.notes = *a.notes;
}

// The case file's case; nullopt after its message.
std::optional<cases::Case> Load(platform::FileSystem& fs, const std::string& path) {
  std::string message;
  std::optional<cases::Case> c = cases::LoadCase(fs, path, &message);
  if (!c) std::cerr << "trimora-cli case: " << message << "\n";
  return c;
}

int Save(platform::FileSystem& fs, const std::string& path, const cases::Case& c, bool replace) {
  if (const std::string problem = cases::CaseProblem(c); !problem.empty()) {
    std::cerr << "trimora-cli case: " << problem << ": nothing was written\n";
    return 1;
  }
  if (const platform::Error e = cases::PublishTextFile(fs, path, cases::CaseText(c), replace)) {
    std::cerr << "trimora-cli case: the case file was not written: " << platform::Utf8Escaped(e.Reason()) << "\n";
    return 1;
  }
  return 0;
}

int RunCreate(platform::FileSystem& fs, const CaseArgs& a) {
  cases::Case c;
  SetCustody(a, c.custody);
  if (c.custody.reference.empty()) throw UsageError{"create: --reference is required"};
  // A case starts with no item; it is written once it has one.
  if (a.sources.empty()) throw UsageError{"create: give the first item's --source (more items: case add)"};
  cases::CaseItem item;
  item.sources = a.sources;
  item.from = Instant(a.from, "--from");
  item.to = Instant(a.to, "--to");
  if (!a.cameras.empty()) item.cameras = ParseCameraList(a.cameras);
  for (std::string& s : item.sources) s = fs.AbsolutePath(s).empty() ? s : fs.AbsolutePath(s);
  c.items.push_back(item);
  return Save(fs, a.file, c, false);
}

int RunAdd(platform::FileSystem& fs, const CaseArgs& a) {
  std::optional<cases::Case> c = Load(fs, a.file);
  if (!c) return 1;
  if (a.sources.empty()) throw UsageError{"add: --source is required"};
  cases::CaseItem item;
  item.sources = a.sources;
  for (std::string& s : item.sources) s = fs.AbsolutePath(s).empty() ? s : fs.AbsolutePath(s);
  item.from = Instant(a.from, "--from");
  item.to = Instant(a.to, "--to");
  if (!a.cameras.empty()) item.cameras = ParseCameraList(a.cameras);
  c->items.push_back(item);
  return Save(fs, a.file, *c, true);
}

int RunEdit(platform::FileSystem& fs, const CaseArgs& a) {
  std::optional<cases::Case> c = Load(fs, a.file);
  if (!c) return 1;
  SetCustody(a, c->custody);
  std::vector<std::size_t> gone = a.removeItems;
  std::sort(gone.rbegin(), gone.rend());
  for (std::size_t n : gone) {
    if (n < 1 || n > c->items.size())
      throw UsageError{"edit: --remove-item " + std::to_string(n) + ": the case has items 1 to " +
                       std::to_string(c->items.size())};
    c->items.erase(c->items.begin() + static_cast<std::ptrdiff_t>(n - 1));
  }
  return Save(fs, a.file, *c, true);
}

void PrintPlan(const cases::Case& c, const cases::CasePlan& plan) {
  std::cout << "Case:      " << c.custody.reference << "\n";
  if (!c.custody.operatorName.empty()) std::cout << "Operator:  " << c.custody.operatorName << "\n";
  if (!c.custody.requestedBy.empty()) std::cout << "Requested: " << c.custody.requestedBy << "\n";
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    const cases::ItemPlan& item = plan.items[i];
    std::cout << "Item " << i + 1 << ":    " << cases::RecorderTimeText(item.from) << " to "
              << cases::RecorderTimeText(item.to) << ", cameras "
              << (c.items[i].cameras ? cases::CameraListText(*c.items[i].cameras) : "all") << "\n";
    for (const cases::PlannedExcerpt& e : item.excerpts)
      std::cout << "  " << e.name << "  from " << platform::Utf8Escaped(plan.sources.files[e.file].path)
                << ", blocks " << e.first << "-" << e.last << ", "
                << (e.plan.cameraFilter ? "camera filter, cameras " + cases::CameraListText(e.plan.keptCameras)
                                        : std::string("block copy"))
                << ", at most " << e.bytes / (1024 * 1024) << " MiB\n";
    for (const cases::Gap& g : item.gaps)
      std::cout << "  Gap:     no capture file holds " << cases::RecorderTimeText(g.from) << " to "
                << cases::RecorderTimeText(g.to) << "\n";
    for (const cases::Overlap& o : item.overlaps)
      std::cout << "  Overlap: " << platform::Utf8Escaped(plan.sources.files[o.a].path) << " and "
                << platform::Utf8Escaped(plan.sources.files[o.b].path) << " both hold "
                << cases::RecorderTimeText(o.from) << " to " << cases::RecorderTimeText(o.to) << "\n";
    for (const std::string& n : item.notes) std::cout << "  Note:    " << n << "\n";
  }
  for (const std::string& n : plan.sources.notes) std::cout << "Note:      " << n << "\n";
  for (const std::string& p : plan.Problems()) std::cout << "Problem:   " << p << "\n";
  std::cout << plan.Excerpts() << " excerpt" << (plan.Excerpts() == 1 ? "" : "s") << ", at most "
            << plan.Bytes() / (1024 * 1024) << " MiB\n";
}

int RunShow(platform::FileSystem& fs, const CaseArgs& a) {
  std::optional<cases::Case> c = Load(fs, a.file);
  if (!c) return 1;
  const cases::CasePlan plan = cases::PlanCase(fs, *c);
  if (a.json) std::cout << cases::PlanJson(*c, plan).dump(2) << "\n";
  else PrintPlan(*c, plan);
  std::cout << std::flush;
  const std::vector<std::string> problems = plan.Problems();
  if (!problems.empty()) std::cerr << "trimora-cli case: " << problems.front() << "\n";
  return problems.empty() && std::cout ? 0 : 1;
}

int RunExport(platform::FileSystem& fs, const CaseArgs& a) {
  if (a.dryRun) return RunShow(fs, a);
  if (a.package.empty() == a.image.empty())
    throw UsageError{"export: give one of --to PACKAGE and --image ISO (or --dry-run)"};
#ifndef TRIMORA_CASE_IMAGE
  if (!a.image.empty()) throw UsageError{"export: --image needs the desktop build (with Qt), which this is not"};
#endif
  if (a.imageSizeMB < 1) throw UsageError{"export: --image-size must be at least 1 MB"};
  std::optional<cases::Case> c = Load(fs, a.file);
  if (!c) return 1;
  const cases::CasePlan plan = cases::PlanCase(fs, *c);
  const std::vector<std::string> problems = plan.Problems();
  if (!problems.empty()) {
    for (const std::string& p : problems) std::cerr << "trimora-cli case: " << p << "\n";
    std::cerr << "trimora-cli case: nothing was exported\n";
    return 1;
  }
  CatchInterrupts();
  bool running = true;
  CaseCliProgress view(running, ::isatty(STDERR_FILENO) == 1, a.progress);
#ifdef TRIMORA_REPORT_PDF
  const cases::PdfWriter pdf = cases::WriteReportPdf;
#else
  const cases::PdfWriter pdf;
#endif
  const std::string written = a.image.empty() ? a.package : a.image;
  cases::PackageResult r;
#ifdef TRIMORA_CASE_IMAGE
  if (!a.image.empty()) {
    cases::MakeQtApplication();
    r = cases::ExportPackageToImage(fs, *c, plan, a.image, a.imageSizeMB * 1048576, a.signKey, view,
                                    extract::CancelToken(running), pdf);
  } else
#endif
    r = cases::ExportPackage(fs, *c, plan, a.package, a.signKey, view, extract::CancelToken(running), pdf);
  view.Finish();
  if (a.json) {
    nlohmann::ordered_json j;
    j["outcome"] = r.done ? "done" : r.cancelled ? "cancelled" : "failed";
    j[a.image.empty() ? "package" : "image"] = platform::Utf8Escaped(written);
    j["excerpts"] = plan.Excerpts();
    if (!r.done) j["message"] = platform::Utf8Escaped(r.message);
    if (r.error) j["reason"] = platform::Utf8Escaped(r.error.Reason());
    std::cout << j.dump() << "\n" << std::flush;
  }
  if (!r.done) {
    std::cerr << r.message << "\n";
    if (r.error && ::isatty(STDERR_FILENO) == 1) std::cerr << "  " << platform::Utf8Escaped(r.error.Reason()) << "\n";
    return r.cancelled && Interrupted() ? 128 + Interrupted() : 1;
  }
  if (!a.json) std::cout << "Exported " << plan.Excerpts() << " excerpt" << (plan.Excerpts() == 1 ? "" : "s")
                         << " to " << platform::Utf8Escaped(written) << "\n";
  return 0;
}

void AddCustodyOptions(CLI::App* sub, CaseArgs& a) {
  sub->add_option("--reference", a.reference, "The case's reference (required for a new case)");
  sub->add_option("--operator", a.operatorName, "Who exports the case");
  sub->add_option("--requested-by", a.requestedBy, "Who asked for it");
  sub->add_option("--notes", a.notes, "Anything the receiver should know");
}

void AddItemOptions(CLI::App* sub, CaseArgs& a) {
  sub->add_option("--source", a.sources, "A capture file, or a folder of capture files (repeat for more)");
  sub->add_option("--from", a.from, "Start \"YYYY-MM-DD HH:MM:SS\" as the recorder wrote it (the sources' start)");
  sub->add_option("--to", a.to, "End \"YYYY-MM-DD HH:MM:SS\" (the sources' end)");
  sub->add_option("--cameras", a.cameras, "Cameras to keep, 1-based: \"3,5\" (all)");
}

}  // namespace

void AddCaseCommand(CLI::App& app, int& status, platform::FileSystem& fs) {
  auto* group = app.add_subcommand("case", "Make a case (custody details and items over capture files) and export it");
  group->require_subcommand(1);
  auto run = [&status, &fs](CLI::App* sub, std::shared_ptr<CaseArgs> args, int (*body)(platform::FileSystem&,
                                                                                       const CaseArgs&)) {
    sub->add_option("CASE", args->file, "The case file (JSON)")->required();
    sub->callback([args, body, &status, &fs] {
      try {
        status = body(fs, *args);
      } catch (const UsageError& e) {
        std::cerr << "trimora-cli case: " << e.message << "\n";
        status = 2;
      } catch (const std::exception& e) {
        std::cerr << "trimora-cli case: " << e.what() << "\n";
        status = 1;
      }
    });
  };
  auto create = std::make_shared<CaseArgs>();
  auto* c = group->add_subcommand("create", "Write a new case file with its custody details and first item");
  AddCustodyOptions(c, *create);
  AddItemOptions(c, *create);
  run(c, create, RunCreate);

  auto add = std::make_shared<CaseArgs>();
  auto* a = group->add_subcommand("add", "Add an item: a range and cameras over capture files or folders");
  AddItemOptions(a, *add);
  run(a, add, RunAdd);

  auto edit = std::make_shared<CaseArgs>();
  auto* e = group->add_subcommand("edit", "Change the custody details or take items out");
  AddCustodyOptions(e, *edit);
  e->add_option("--remove-item", edit->removeItems, "Take out item N (1-based; repeat for more)");
  run(e, edit, RunEdit);

  auto show = std::make_shared<CaseArgs>();
  auto* s = group->add_subcommand("show", "Say what an export would write: excerpts, gaps, overlaps, problems");
  s->add_flag("--json", show->json, "Print it as one JSON object (keys in README.md)");
  run(s, show, RunShow);

  auto exp = std::make_shared<CaseArgs>();
  auto* x = group->add_subcommand("export", "Export the case as one package into a new folder");
  x->add_option("--to", exp->package, "The package's folder, which must not exist yet");
  x->add_option("--image", exp->image,
                 "Write the package onto this new ISO image instead, through the disc program's burn");
  x->add_option("--image-size", exp->imageSizeMB, "The image's medium in MB of 1,048,576 bytes (700)");
  x->add_option("--sign", exp->signKey, "Seal every record and the case manifest with this private key");
  x->add_flag("--dry-run", exp->dryRun, "Say what would be written (as case show) and write nothing");
  x->add_flag("--json", exp->json, "Print the plan (with --dry-run) or the outcome as one JSON object");
  x->add_flag("--progress", exp->progress,
              "Print progress on stdout: bytes=, bytes_total=, excerpt=, excerpts=, percent=, then progress=");
  run(x, exp, RunExport);
}

}  // namespace trimora::cli

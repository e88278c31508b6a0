// trimora-cli cut SOURCE TARGET [options]: an excerpt of a source file, with
// the checks and the engines of the main window's "Save File": whole blocks
// when every present camera is kept, the camera-filtered writer for a
// subset. Messages go to stderr; Ctrl-C cancels as the Cancel button does.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/file_processing.h"
#include "cli/camera_list.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/source_problem.h"
#include "cli/json_out.h"
#include "cli/typed_time.h"
#include "evidence/record.h"
#include "evidence/seal.h"
#include "export/export.h"
#include "export/replace.h"
#include "extract/disk_space.h"
#include "extract/engines.h"
#include "extract/excerpt.h"
#include "extract/output_file.h"
#include "extract/progress.h"
#include "extract/time_range.h"
#include "platform/utf8.h"

namespace trimora::cli {
namespace {

struct CutArgs {
  std::string source, target;
  std::int32_t firstBlock = 0, lastBlock = 0;  // 0: not given
  std::string from, to, cameras;
  bool camerasGiven = false;
  std::string readMode = "per-image";
  bool overwrite = false, progress = false, dryRun = false, json = false, quiet = false;
  bool record = false;
  std::string signKey;  // --sign: the private key that seals the record
};

// A cut refused before anything is written: the operator's message on
// stderr, then the facts behind it on the next line (when there are any)
// and, on a terminal, the system's answer; exit status 1. For --json its
// reason is the system's answer, else the facts, else the message.
struct Refused {
  std::string message;
  std::string facts;
  platform::Error error = {};
};

// The view of a run on a terminal: messages on stderr, a progress bar when
// stderr is a terminal, machine-readable progress on stdout on request.
// Its yield turns Ctrl-C into a cancel: it clears the running flag that
// the run's token looks at.
class CliProgress : public extract::ExcerptProgress {
 public:
  CliProgress(bool& running, bool bar, bool machine) : running_(running), bar_(bar), machine_(machine) {}

  void Progress(double percent, std::int32_t block, std::int32_t blocks) override {
    percent_ = percent;
    label_ = extract::PercentText(percent);
    if (block == 0) return;  // the closing 100: no new block
    block_ = block;
    blocks_ = blocks;
    if (bar_) DrawBar();
    if (machine_) PrintProgress("continue");
  }
  void Yield() override {
    if (Interrupted()) running_ = false;
  }
  void Message(const std::string& text) override {
    ClearBar();
    std::cerr << platform::Utf8Escaped(text) << "\n";
    ++messages_;
    if (bar_ && !label_.empty()) DrawBar();
  }
  bool IsOpen() const override { return true; }

  // The end of the run: the bar at its last state and its line closed, the
  // last progress record.
  void Finish() {
    if (bar_ && blocks_ > 0) DrawBar();
    if (drawn_) std::cerr << "\n";
    drawn_ = false;
    if (machine_) PrintProgress("end");
  }
  int messages() const { return messages_; }

 private:
  void PrintProgress(const char* state) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f", static_cast<double>(static_cast<float>(percent_)));
    std::cout << "block=" << block_ << "\nblocks=" << blocks_ << "\npercent=" << percent << "\nprogress=" << state
              << "\n" << std::flush;
  }
  void DrawBar() {
    constexpr int kWidth = 40;
    int filled = static_cast<int>(static_cast<float>(percent_) / 100.0f * kWidth + 0.5f);
    filled = filled < 0 ? 0 : filled > kWidth ? kWidth : filled;
    std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " + label_;
    if (blocks_ > 0) bar += "  block " + std::to_string(block_) + "/" + std::to_string(blocks_);
    std::cerr << bar << "\033[K" << std::flush;
    drawn_ = true;
  }
  void ClearBar() {
    if (drawn_) std::cerr << "\r\033[K";
    drawn_ = false;
  }

  bool& running_;
  bool bar_, machine_;
  bool drawn_ = false;
  int messages_ = 0;
  double percent_ = 0;
  std::string label_;
  std::int32_t block_ = 0, blocks_ = 0;
};

// The first and last block from the options: block numbers, or instants
// turned into blocks by the rule of the main window's Confirm.
std::pair<std::int32_t, std::int32_t> BlockRange(const CutArgs& a, const capture::mdlFileProcessing& src) {
  const std::int32_t count = src.gBlockCount;
  if (a.from.empty() && a.to.empty()) {
    const std::int32_t first = a.firstBlock ? a.firstBlock : 1, last = a.lastBlock ? a.lastBlock : count;
    if (first < 1 || last > count || first > last)
      throw UsageError{"--first-block and --last-block must satisfy 1 <= first <= last <= " + std::to_string(count) +
                       " (the source has " + std::to_string(count) + " blocks)"};
    return std::pair{first, last};
  }
  const capture::DateTime spanStart = src.gBlockStartTimes[1], spanEnd = src.gBlockEndTimes[count];
  auto instant = [&](const std::string& text, const char* option) {
    const TypedInstant t = ParseTypedInstant(text, spanStart, spanEnd);
    if (!t.at) throw UsageError{std::string(option) + ": " + t.problem};
    return extract::ToPanelInstant(*t.at);
  };
  // What the panel shows after Reset, for the instant not given.
  extract::PanelInstant start = a.from.empty() ? extract::ToPanelInstant(src.gBlockStartTimes[1])
                                               : instant(a.from, "--from");
  extract::PanelInstant end = a.to.empty() ? extract::ToPanelInstant(src.gBlockEndTimes[count]) : instant(a.to, "--to");
  extract::ConfirmResult r = extract::ConfirmTimeRange(src, true, start, end, 1, count);
  if (!r.applied) {
    const bool outside = r.message == extract::kStartOutsideMessage || r.message == extract::kEndOutsideMessage;
    throw Refused{r.message,
                  outside ? "the source runs from " + InstantText(spanStart) + " to " + InstantText(spanEnd) : ""};
  }
  // Block times out of order in the source.
  if (r.first > r.last) throw Refused{extract::kStartNotBeforeEndMessage, "the source's block times run backwards"};
  return std::pair{r.first, r.last};
}

const char* OutcomeName(extract::SaveOutcome outcome) {
  switch (outcome) {
    case extract::SaveOutcome::Done:
      return "done";
    case extract::SaveOutcome::Incomplete:
      return "incomplete";
    case extract::SaveOutcome::Cancelled:
      return "cancelled";
    case extract::SaveOutcome::Failed:
      break;
  }
  return "failed";
}

// JSON on one line with a blank after each ',' and ':', as cut has always
// printed it.
std::string OneLine(const nlohmann::ordered_json& j) {
  std::string out;
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it)
      out += (out.empty() ? "{" : ", ") + nlohmann::json(it.key()).dump() + ": " + OneLine(it.value());
    return out.empty() ? "{}" : out + "}";
  }
  if (j.is_array()) {
    for (const auto& v : j) out += (out.empty() ? "[" : ", ") + OneLine(v);
    return out.empty() ? "[]" : out + "]";
  }
  return j.dump();
}

// One JSON object on stdout; false when it could not be written.
bool PrintJson(const nlohmann::ordered_json& object) {
  std::cout << OneLine(object) << "\n" << std::flush;
  return static_cast<bool>(std::cout);
}

// The system's reason for a failure, as the line after its message, for an
// operator at a terminal.
void SayReason(const platform::Error& error) {
  if (error && ::isatty(STDERR_FILENO) == 1) std::cerr << "  " << platform::Utf8Escaped(error.Reason()) << "\n";
}

// Why a run was cancelled, for --json.
std::string CancelReason() {
  return Interrupted() == SIGTERM ? "cancelled by SIGTERM" : "cancelled by Ctrl-C (SIGINT)";
}

// The one JSON object of a cut that ended before it ran: its outcome, the
// words said on stderr and why.
void PrintEnded(const char* outcome, const std::string& message, const std::string& reason) {
  nlohmann::ordered_json out;
  out["outcome"] = outcome;
  out["message"] = platform::Utf8Escaped(message);
  out["reason"] = platform::Utf8Escaped(reason.empty() ? message : reason);
  PrintJson(out);
}

// The facts behind a refusal of the plan, for the line after its message.
std::string RefusalFacts(const extract::ExcerptPlan& plan, const extract::ExcerptRequest& r) {
  switch (plan.refusal) {
    case extract::Refusal::NoCamera:
      return "blocks " + std::to_string(r.first) + "-" + std::to_string(r.last) + " hold " +
             (r.present ? "images of cameras " + CameraRuns(r.present) + " only" : std::string("no images")) +
             "; --cameras " + CameraRuns(r.checked) + " asked for none of them";
    case extract::Refusal::NotEnoughSpace: {
      const std::string folder = platform::FolderOf(r.target);
      return "the excerpt needs " + std::to_string(r.sizeMB) + " MB; " + (folder.empty() ? "." : folder) + " has " +
             std::to_string(r.freeMB) + " MB free";
    }
    default:
      return "";
  }
}

// On a terminal, what a finished cut wrote, in one paragraph.
void SayWritten(const CutArgs& a, const capture::mdlFileProcessing& src, const extract::ExcerptRequest& r,
                std::uint32_t kept, exports::RecordState record) {
  std::cerr << "Wrote " << platform::Utf8Escaped(a.target) << ": " << r.sizeMB << " MB, blocks " << r.first << "-"
            << r.last << " of " << platform::Utf8Escaped(a.source) << " (" << InstantText(src.gBlockStartTimes[r.first]) << " to "
            << InstantText(src.gBlockEndTimes[r.last]) << "), cameras " << CameraRuns(kept) << ".";
  if (record != exports::RecordState::NotAsked && record != exports::RecordState::NotWritten) {
    std::cerr << " Proof: " << platform::Utf8Escaped(evidence::Sha256PathOf(a.target)) << ", "
              << platform::Utf8Escaped(evidence::RecordPathOf(a.target));
    if (record == exports::RecordState::Written && !a.signKey.empty())
      std::cerr << ", " << platform::Utf8Escaped(evidence::RecordPathOf(a.target)) << ".sig";
    std::cerr << ".";
  }
  std::cerr << "\n";
}

int RunCut(platform::FileSystem& fs, const CutArgs& a) {
  if ((!a.from.empty() || !a.to.empty()) && (a.firstBlock || a.lastBlock))
    throw UsageError{"--from/--to and --first-block/--last-block cannot be combined"};
  const std::uint32_t checked = a.camerasGiven ? ParseCameraList(a.cameras) : 0xFFFFFFFFu;

  // A key that cannot seal is found before anything is written.
  if (!a.signKey.empty()) {
    if (const platform::Error bad = evidence::CheckPrivateKey(fs, a.signKey))
      throw Refused{"trimora-cli cut: --sign: " + evidence::SealProblem(bad), "", bad};
  }
  capture::mdlFileProcessing src(fs);
  capture::SourceScan found = capture::CheckSource(src, a.source);
  if (found.verdict == 0) {
    std::cerr << capture::kNotValidSourceMessage << "\n" << platform::Utf8Escaped(WhyNotASource(fs, a.source)) << "\n";
    if (a.json) {
      // The system's answer when the source could not be read at all; else
      // what is wrong with the file.
      nlohmann::ordered_json out;
      out["outcome"] = "failed";
      out["reason"] = platform::Utf8Escaped(found.error ? found.error.Reason() : WhyNotASource(fs, a.source));
      PrintJson(out);
    }
    return 1;
  }
  src.Load(std::move(found));
  if (capture::IsKind20D(a.target) != src.gIs20D)
    throw UsageError{src.gIs20D ? "A .20D source makes a .20D excerpt: TARGET's name must end in 20D"
                                : "A .60D source makes a .60D excerpt: TARGET's name must not end in 20D"};
  const auto [first, last] = BlockRange(a, src);

  // The checks of Save File, with the cameras present in the range.
  src.CheckCameraAvailability(a.source, first, last);
  extract::ExcerptRequest request;
  request.source = a.source;
  request.target = a.target;
  request.replace = a.overwrite;
  request.first = first;
  request.last = last;
  request.present = src.AvailableCameras();
  request.checked = checked;
  request.cameraSlots = capture::CameraSlots(src.gIs20D, src.gBlockType);
  request.sizeMB = extract::ExcerptSizeMB(first, last);
  request.freeMB = extract::ShownFreeSpaceMB(fs, a.target);
  const extract::ExcerptPlan plan = extract::PlanExcerpt(fs, request);
  // The excerpt and its proof beside it are one export: a cut without -y
  // is refused when any of its files is taken, and -y replaces them all.
  const std::vector<std::string> taken = exports::ExistingExportFiles(fs, a.target);
  if (!a.overwrite && !taken.empty() && (plan.ok() || plan.refusal == extract::Refusal::TargetExists)) {
    std::string all;
    for (const std::string& f : taken) all += (all.empty() ? "'" : ", '") + f + "'";
    throw Refused{extract::TargetExistsMessage(taken.front()) + " Use -y (--overwrite) to replace it.",
                  taken.size() > 1 ? "-y replaces the whole export: " + all : ""};
  }
  if (!plan.ok()) throw Refused{plan.message, RefusalFacts(plan, request)};
  const std::vector<int> cameras = CameraNumbers(plan.keptCameras);
  nlohmann::ordered_json summary;
  summary["engine"] = plan.cameraFilter ? "camera-filter" : "block-copy";
  summary["kind"] = src.gIs20D ? "20D" : "60D";
  summary["first_block"] = first;
  summary["last_block"] = last;
  summary["blocks"] = std::int64_t{last} - first + 1;
  summary["cameras"] = cameras;
  summary["size_mb"] = request.sizeMB;
  if (a.dryRun) {
    if (a.json) return PrintJson(summary) ? 0 : 1;
    std::cout << "Engine:  " << (plan.cameraFilter ? "camera filter" : "block copy") << "\nBlocks:  " << first << "-"
              << last << " (" << summary["blocks"].get<std::int64_t>() << " blocks, " << request.sizeMB
              << " MB)\nCameras: ";
    for (std::size_t i = 0; i < cameras.size(); ++i) std::cout << (i ? "," : "") << cameras[i];
    std::cout << "\n";
    return 0;
  }

  bool running = true;  // cleared by Ctrl-C
  const bool terminal = ::isatty(STDERR_FILENO) == 1 && !a.quiet;
  CliProgress progress(running, terminal, a.progress);
  exports::ExportPlan exportPlan;
  exportPlan.excerpt = plan;
  exportPlan.job = {a.source, a.target, first, last, {}, extract::ReadMode::PerImage};
  exportPlan.job.options.replace = a.overwrite;
  if (a.readMode == "whole-block") exportPlan.job.readMode = extract::ReadMode::WholeBlock;
  // With --record the excerpt is hashed while it is written.
  exportPlan.record = a.record || !a.signKey.empty();
  exportPlan.signKey = a.signKey;
  exports::ExportResult exported;
  exported.run.outcome = extract::SaveOutcome::Cancelled;
  exports::FolderMedium folder;
  if (!Interrupted()) exported = exports::Export(src, exportPlan, folder, progress, extract::CancelToken(running));
  progress.Finish();
  const extract::SaveResult& result = exported.run;
  // The record of an excerpt that stands; a failure to write it leaves the
  // excerpt as it is and is reported.
  nlohmann::ordered_json record;
  const bool recorded = exported.record == exports::RecordState::Written ||
                        exported.record == exports::RecordState::NotAsked;
  const std::string problem = exports::RecordProblem(exported, folder);
  if (exported.record != exports::RecordState::NotAsked) {
    const bool written = exported.record != exports::RecordState::NotWritten;
    record["written"] = written;
    if (written) {
      record["sha256"] = exported.sha256;
      if (!a.signKey.empty()) {
        record["signed"] = exported.record == exports::RecordState::Written;
        if (exported.record == exports::RecordState::NotSealed) {
          record["message"] = platform::Utf8Escaped(problem);
          std::cerr << "The excerpt and its record are complete, but the record was not signed: "
                    << platform::Utf8Escaped(problem) << "\n";
          SayReason(exported.error);
        }
      }
    } else {
      record["message"] = platform::Utf8Escaped(problem);
      std::cerr << "The excerpt is complete, but its record was not written: " << platform::Utf8Escaped(problem)
                << "\n";
      SayReason(exported.error);
    }
  }
  bool printed = true;
  if (a.json) {
    nlohmann::ordered_json out;
    out["outcome"] = OutcomeName(result.outcome);
    out.update(summary);
    out["damaged_images"] = result.damagedImages;
    out["damaged_blocks"] = result.damagedBlocks;
    out["read_errors"] = result.readErrors;
    out["unread_images"] = result.unreadImages;
    if (!record.is_null()) out["record"] = record;
    // The system's answer for the run's failure, or else for its record's.
    const platform::Error& why = result.error ? result.error : exported.error;
    if (why) out["reason"] = platform::Utf8Escaped(why.Reason());
    else if (result.outcome == extract::SaveOutcome::Cancelled) out["reason"] = CancelReason();
    printed = PrintJson(out);
  }
  switch (result.outcome) {
    case extract::SaveOutcome::Cancelled:
      std::cerr << "Cancelled: no file was written.\n";
      // A stop asked by a signal ends as the shell expects: 128 + its number.
      return Interrupted() ? 128 + Interrupted() : 1;
    case extract::SaveOutcome::Failed:
      // A failure the engine gave no message for still says so.
      if (progress.messages() == 0)
        std::cerr << (result.message.empty() ? "File saving has failed!" : platform::Utf8Escaped(result.message))
                  << "\n";
      // The engine's "Error writing file ..." names neither file nor reason.
      if (result.message == extract::kErrorWritingMessage)
        std::cerr << "  " << platform::Utf8Escaped(a.target) << " could not be written"
                  << (result.error ? ": " + platform::Utf8Escaped(result.error.Reason()) : std::string()) << "\n";
      else
        SayReason(result.error);
      return 1;
    case extract::SaveOutcome::Incomplete:
      // The excerpt is kept, but it is not all the source holds for the range.
      if (::isatty(STDERR_FILENO) == 1) std::cerr << extract::LeftOutMessage(result) << "\n";
      SayReason(result.error);
      return 1;
    case extract::SaveOutcome::Done:
      break;
  }
  // An interrupt that came while the finished excerpt was flushed and named
  // is answered too: the excerpt is complete and kept.
  if (terminal || Interrupted()) std::cerr << extract::kSavingDoneMessage << "\n";
  if (terminal) SayWritten(a, src, request, plan.keptCameras, exported.record);
  return printed && recorded ? 0 : 1;
}

}  // namespace

void AddCutCommand(CLI::App& app, int& status, platform::FileSystem& fs) {
  auto args = std::make_shared<CutArgs>();
  auto* sub = app.add_subcommand("cut", "Cut an excerpt (a range of blocks, some or all cameras) into a new file");
  sub->add_option("SOURCE", args->source, "Source capture file (.60D or .20D)")->required();
  sub->add_option("TARGET", args->target, "File to write; a .20D source needs a name ending in 20D")->required();
  // A block number is a whole number from 1 (the source's own last block is
  // checked once it is read).
  const CLI::Validator blockNumber(
      [](std::string& text) -> std::string {
        const bool digits = !text.empty() && text.size() <= 10 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoll(text) >= 1 && std::stoll(text) <= std::numeric_limits<std::int32_t>::max()) return "";
        return "\"" + text + "\" is not a block number: blocks are numbered from 1 to the source's last block";
      },
      "N");
  sub->add_option("--first-block", args->firstBlock, "First block to keep, 1-based (1)")->check(blockNumber);
  sub->add_option("--last-block", args->lastBlock, "Last block to keep, 1-based, inclusive (the last)")
      ->check(blockNumber);
  sub->add_option("--from", args->from,
                  std::string("Start instant ") + kTypedInstantForms + ": from the block that holds it");
  sub->add_option("--to", args->to, std::string("End instant ") + kTypedInstantForms + ": to the block that holds it");
  sub->add_option("--cameras", args->cameras, "Cameras to keep, 1-based: \"1,3,5-8\" (all)")
      ->each([args](const std::string&) { args->camerasGiven = true; });
  sub->add_flag("-y,--overwrite", args->overwrite, "Replace an existing TARGET");
  sub->add_flag("--progress", args->progress,
                "Print progress on stdout: block=, blocks=, percent=, then progress=continue or end");
  sub->add_flag("-q,--quiet", args->quiet, "No progress bar and no summary on a terminal; errors are still said");
  sub->add_flag("--dry-run", args->dryRun, "Check everything and say what would be written; write nothing");
  sub->add_flag("--json", args->json, "Print the plan (with --dry-run) or the outcome as one JSON object");
  sub->add_flag("--record", args->record,
                "Also write TARGET.sha256 (for sha256sum -c) and TARGET.record.json (source, range, cameras, "
                "hashes whole and per block) beside the excerpt");
  sub->add_option("--sign", args->signKey,
                  "Also seal the record (implies --record): TARGET.record.json.sig, an Ed25519 signature made "
                  "with this private key (trimora-cli keygen)");
  sub->add_option("--read-mode", args->readMode,
                  "How the camera filter reads the source: per-image (each kept image on its own) or "
                  "whole-block (each block at once); the same excerpt either way, for benchmarks (per-image)")
      ->check(CLI::IsMember({"whole-block", "per-image"}));
  sub->callback([args, &status, &fs] {
    CatchInterrupts();
    // Every way a cut ends gives --json its one object.
    try {
      status = RunCut(fs, *args);
    } catch (const Refused& e) {
      std::cerr << platform::Utf8Escaped(e.message) << "\n";
      if (!e.facts.empty()) std::cerr << "  " << platform::Utf8Escaped(e.facts) << "\n";
      SayReason(e.error);
      if (args->json) PrintEnded("refused", e.message, e.error ? e.error.Reason() : e.facts);
      status = 1;
    } catch (const UsageError& e) {
      std::cerr << "trimora-cli cut: " << platform::Utf8Escaped(e.message) << "\n";
      if (args->json) PrintEnded("usage-error", e.message, "");
      status = 2;
    } catch (const std::exception& e) {
      std::cerr << "trimora-cli cut: " << platform::Utf8Escaped(e.what()) << "\n";
      if (args->json) PrintEnded("failed", e.what(), "");
      status = 1;
    }
  });
}

}  // namespace trimora::cli

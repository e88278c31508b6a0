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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/file_processing.h"
#include "cli/commands.h"
#include "extract/camera_selection.h"
#include "extract/engines.h"
#include "extract/time_range.h"
#include "platform/posix/posix_files.h"

namespace trimora::cli {
namespace {

constexpr const char* kNotEnoughSpaceMessage = "There is not enough space on the disk for the selected file!";

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

void CatchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

struct CutArgs {
  std::string source, target;
  std::int32_t firstBlock = 0, lastBlock = 0;  // 0: not given
  std::string from, to, cameras;
  std::string readMode = "per-image";
  bool overwrite = false, progress = false, dryRun = false, json = false;
};

// A usage error: message on stderr, exit status 2.
struct UsageError {
  std::string message;
};

// "1,3,5-8" (1-based, 1 to 32) as a mask, bit k-1 = camera k.
std::uint32_t ParseCameraList(const std::string& text) {
  std::uint32_t mask = 0;
  std::size_t at = 0;
  auto number = [&](std::size_t& i) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t begin = i;
    long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 3) v = v * 10 + (text[i++] - '0');
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == begin || v < 1 || v > 32) throw UsageError{"--cameras: \"" + text + "\" is not a list of cameras 1 to 32"};
    return static_cast<int>(v);
  };
  do {
    int a = number(at), b = a;
    if (at < text.size() && text[at] == '-') {
      ++at;
      b = number(at);
      if (b < a) throw UsageError{"--cameras: the range " + std::to_string(a) + "-" + std::to_string(b) + " runs backwards"};
    }
    for (int k = a; k <= b; ++k) mask |= 1u << (k - 1);
    if (at < text.size() && text[at] != ',') throw UsageError{"--cameras: \"" + text + "\" is not a list of cameras 1 to 32"};
  } while (at < text.size() && text[at++] == ',');
  return mask;
}

std::vector<int> CameraNumbers(std::uint32_t mask) {
  std::vector<int> out;
  for (int c = 0; c < 32; ++c)
    if (mask >> c & 1u) out.push_back(c + 1);
  return out;
}

std::string JsonNumbers(const std::vector<int>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "]";
}

// The view of a run on a terminal: messages on stderr, a progress bar when
// stderr is a terminal, machine-readable progress on stdout on request.
// Its yield turns Ctrl-C into a cancel.
class CliSaveView : public extract::SaveView {
 public:
  CliSaveView(extract::SaveFlags& flags, bool bar, bool machine) : flags_(flags), bar_(bar), machine_(machine) {}

  void SetProgress(float percent) override { percent_ = percent; }
  void SetPercentText(const std::string& text) override { label_ = text; }
  void SetStatusText(const std::string& text) override { status_ = text; }
  void SetOpenButtonsEnabled(bool) override {}
  void SetCancelCaption(const std::string&) override {}
  void StopAnimation() override {}
  void SetWaitPointer(bool) override {}
  void Yield() override {
    if (gInterrupted) flags_.gSaveRunning = false;
  }
  void ShowMessage(const std::string& text) override {
    ClearBar();
    std::cerr << text << "\n";
    ++messages_;
    if (bar_ && !label_.empty()) DrawBar();
  }
  bool IsOpen() const override { return true; }
  void SetBlockProgress(std::int32_t block, std::int32_t blocks) override {
    block_ = block;
    blocks_ = blocks;
    if (bar_) DrawBar();
    if (machine_) PrintProgress("continue");
  }

  // The end of the run: the bar at its last state and its line closed, the
  // last progress record.
  void Finish() {
    if (bar_ && blocks_ > 0) DrawBar();
    if (drawn_) std::cerr << "\n";
    drawn_ = false;
    if (machine_) PrintProgress("end");
  }
  const std::string& status() const { return status_; }
  int messages() const { return messages_; }

 private:
  void PrintProgress(const char* state) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f", static_cast<double>(percent_));
    std::cout << "block=" << block_ << "\nblocks=" << blocks_ << "\npercent=" << percent << "\nprogress=" << state
              << "\n" << std::flush;
  }
  void DrawBar() {
    constexpr int kWidth = 40;
    int filled = static_cast<int>(percent_ / 100.0f * kWidth + 0.5f);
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

  extract::SaveFlags& flags_;
  bool bar_, machine_;
  bool drawn_ = false;
  int messages_ = 0;
  float percent_ = 0;
  std::string label_, status_;
  std::int32_t block_ = 0, blocks_ = 0;
};

// The first and last block from the options: block numbers, or instants
// turned into blocks by the rule of the main window's Confirm. nullopt after
// a message (exit status 1).
std::optional<std::pair<std::int32_t, std::int32_t>> BlockRange(const CutArgs& a,
                                                                const capture::mdlFileProcessing& src) {
  const std::int32_t count = src.gBlockCount;
  if (a.from.empty() && a.to.empty()) {
    const std::int32_t first = a.firstBlock ? a.firstBlock : 1, last = a.lastBlock ? a.lastBlock : count;
    if (first < 1 || last > count || first > last)
      throw UsageError{"--first-block and --last-block must satisfy 1 <= first <= last <= " + std::to_string(count) +
                       " (the source has " + std::to_string(count) + " blocks)"};
    return std::pair{first, last};
  }
  auto instant = [](const std::string& text, const char* option) {
    auto t = capture::ParseIsoDateTime(text);
    if (!t) throw UsageError{std::string(option) + ": \"" + text + "\" is not a time \"YYYY-MM-DD HH:MM:SS\""};
    return extract::ToPanelInstant(*t);
  };
  // What the panel shows after Reset, for the instant not given.
  extract::PanelInstant start = a.from.empty() ? extract::ToPanelInstant(src.gBlockStartTimes[1])
                                               : instant(a.from, "--from");
  extract::PanelInstant end = a.to.empty() ? extract::ToPanelInstant(src.gBlockEndTimes[count]) : instant(a.to, "--to");
  extract::ConfirmResult r = extract::ConfirmTimeRange(src, true, start, end, 1, count);
  if (!r.applied) {
    std::cerr << r.message << "\n";
    return std::nullopt;
  }
  if (r.first > r.last) {  // block times out of order in the source
    std::cerr << extract::kStartNotBeforeEndMessage << "\n";
    return std::nullopt;
  }
  return std::pair{r.first, r.last};
}

int RunCut(const CutArgs& a) {
  if ((!a.from.empty() || !a.to.empty()) && (a.firstBlock || a.lastBlock))
    throw UsageError{"--from/--to and --first-block/--last-block cannot be combined"};
  const std::uint32_t checked = a.cameras.empty() ? 0xFFFFFFFFu : ParseCameraList(a.cameras);

  platform::PosixFileSystem fs;
  capture::mdlFileProcessing src(fs);
  if (!capture::CheckSourceFile(src, a.source)) {
    std::cerr << capture::kNotValidSourceMessage << "\n";
    return 1;
  }
  if (capture::IsKind20D(a.target) != src.gIs20D)
    throw UsageError{src.gIs20D ? "A .20D source makes a .20D excerpt: TARGET's name must end in 20D"
                                : "A .60D source makes a .60D excerpt: TARGET's name must not end in 20D"};
  auto range = BlockRange(a, src);
  if (!range) return 1;
  // Plain variables, not a structured binding: lambdas below capture them.
  const std::int32_t first = range->first, last = range->second;
  const std::int64_t blocks = std::int64_t{last} - first + 1;

  // The target: not the source, not a folder, replaced only when asked.
  if (fs.SameFile(a.source, a.target)) {
    std::cerr << extract::kTargetIsSourceMessage << "\n";
    return 1;
  }
  const std::string folder = platform::FolderOf(a.target).empty() ? "." : platform::FolderOf(a.target);
  if (!fs.IsDirectory(folder)) {
    std::cerr << "The target's folder does not exist: " << folder << "\n";
    return 1;
  }
  if (fs.IsDirectory(a.target)) {
    std::cerr << "The target is a folder: " << a.target << "\n";
    return 1;
  }
  if (fs.Exists(a.target) && !a.overwrite) {
    std::cerr << "File '" << a.target << "' already exists. Use -y (--overwrite) to replace it.\n";
    return 1;
  }
  // Free space, in whole MB as the main window shows it, against 2 MB a block.
  const std::int64_t sizeMB = blocks * 2;
  const auto freeMB = static_cast<std::int64_t>(std::llround(static_cast<double>(fs.FreeBytes(a.target)) / 1048576.0));
  if (sizeMB > freeMB) {
    std::cerr << kNotEnoughSpaceMessage << "\n";
    return 1;
  }
  // Cameras: the present ones of the range, evaluated as the window does.
  src.CheckCameraAvailability(a.source, first, last);
  const std::uint32_t present = src.AvailableCameras();
  const int slots = !src.gIs20D && src.gBlockType == 0x20 ? 32 : 16;
  extract::SaveFlags flags;
  const int verdict = extract::EvaluateCameraSelection(present, checked, slots, flags);
  if (verdict == extract::kNoCamera) {
    std::cerr << extract::kSelectCameraMessage << "\n";
    return 1;
  }
  flags.gCameraFilter = verdict == extract::kSomeCameras;
  const std::uint32_t kept = flags.gCameraFilter ? (flags.gCameraMaskLow & present) : present;
  if (extract::SubsetDropsHighCameras(verdict, flags)) {
    std::cerr << extract::kHighCamerasMessage << "\n";
    return 1;
  }
  const char* engine = flags.gCameraFilter ? "camera-filter" : "block-copy";
  auto summary = [&](const char* outcome, const extract::SaveResult* r) {
    std::string s = "{";
    if (outcome) s += "\"outcome\": \"" + std::string(outcome) + "\", ";
    s += "\"engine\": \"" + std::string(engine) + "\", \"kind\": \"" + (src.gIs20D ? "20D" : "60D") +
         "\", \"first_block\": " + std::to_string(first) + ", \"last_block\": " + std::to_string(last) +
         ", \"blocks\": " + std::to_string(blocks) + ", \"cameras\": " + JsonNumbers(CameraNumbers(kept)) +
         ", \"size_mb\": " + std::to_string(sizeMB);
    if (r)
      s += ", \"damaged_images\": " + std::to_string(r->damagedImages) + ", \"damaged_blocks\": " +
           std::to_string(r->damagedBlocks) + ", \"read_errors\": " + std::to_string(r->readErrors);
    return s + "}";
  };
  if (a.dryRun) {
    if (a.json) {
      std::cout << summary(nullptr, nullptr) << "\n";
    } else {
      std::cout << "Engine:  " << (flags.gCameraFilter ? "camera filter" : "block copy") << "\nBlocks:  " << first
                << "-" << last << " (" << blocks << " blocks, " << sizeMB << " MB)\nCameras: ";
      const auto numbers = CameraNumbers(kept);
      for (std::size_t i = 0; i < numbers.size(); ++i) std::cout << (i ? "," : "") << numbers[i];
      std::cout << "\n";
    }
    return 0;
  }

  CliSaveView view(flags, ::isatty(STDERR_FILENO) == 1, a.progress);
  extract::SaveResult result;
  result.outcome = extract::SaveOutcome::Cancelled;
  if (!gInterrupted) {
    flags.gSaveRunning = true;
    if (flags.gCameraFilter) {
      extract::ImageTables tables;
      extract::IndexBlockImages(src, tables, a.source, first, last);
      const auto mode = a.readMode == "whole-block" ? extract::ReadMode::WholeBlock : extract::ReadMode::PerImage;
      result = extract::WriteSelectedCameras(src, tables, flags, view, a.source, a.target, first, last, mode);
    } else {
      result = extract::CopyBlockRange(src, flags, view, a.source, a.target, first, last);
    }
  }
  view.Finish();
  const char* outcome = result.outcome == extract::SaveOutcome::Done        ? "done"
                        : result.outcome == extract::SaveOutcome::Cancelled ? "cancelled"
                                                                            : "failed";
  if (a.json) std::cout << summary(outcome, &result) << "\n";
  if (result.outcome == extract::SaveOutcome::Cancelled) {
    std::cerr << "Cancelled: no file was written.\n";
    return 1;
  }
  if (result.outcome != extract::SaveOutcome::Done) {
    // A failure the engine gave no message for still says so.
    if (view.messages() == 0) std::cerr << "File saving has failed!\n";
    return 1;
  }
  if (::isatty(STDERR_FILENO) == 1) std::cerr << view.status() << "\n";
  // The excerpt is kept, but it is not all the source holds for the range.
  return result.readErrors > 0 || result.damagedImages > 0 || result.damagedBlocks > 0 ? 1 : 0;
}

}  // namespace

void AddCutCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<CutArgs>();
  auto* sub = app.add_subcommand("cut", "Cut an excerpt (a range of blocks, some or all cameras) into a new file");
  sub->add_option("SOURCE", args->source, "Source capture file (.60D or .20D)")->required();
  sub->add_option("TARGET", args->target, "File to write; a .20D source needs a name ending in 20D")->required();
  sub->add_option("--first-block", args->firstBlock, "First block to keep, 1-based (1)")
      ->check(CLI::PositiveNumber);
  sub->add_option("--last-block", args->lastBlock, "Last block to keep, 1-based, inclusive (the last)")
      ->check(CLI::PositiveNumber);
  sub->add_option("--from", args->from, "Start instant \"YYYY-MM-DD HH:MM:SS\": from the block that holds it");
  sub->add_option("--to", args->to, "End instant \"YYYY-MM-DD HH:MM:SS\": to the block that holds it");
  sub->add_option("--cameras", args->cameras, "Cameras to keep, 1-based: \"1,3,5-8\" (all)");
  sub->add_flag("-y,--overwrite", args->overwrite, "Replace an existing TARGET");
  sub->add_flag("--progress", args->progress,
                "Print progress on stdout: block=, blocks=, percent=, then progress=continue or end");
  sub->add_flag("--dry-run", args->dryRun, "Check everything and say what would be written; write nothing");
  sub->add_flag("--json", args->json, "Print the plan (with --dry-run) or the outcome as one JSON object");
  sub->add_option("--read-mode", args->readMode, "How the camera filter reads the source (benchmarks)")
      ->check(CLI::IsMember({"whole-block", "per-image"}))
      ->group("");
  sub->callback([args, &status] {
    CatchInterrupts();
    try {
      status = RunCut(*args);
    } catch (const UsageError& e) {
      std::cerr << "trimora-cli cut: " << e.message << "\n";
      status = 2;
    } catch (const std::exception& e) {
      std::cerr << "trimora-cli cut: " << e.what() << "\n";
      status = 1;
    }
  });
}

}  // namespace trimora::cli

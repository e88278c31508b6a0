// trimora-cli verify EXCERPT [--source SOURCE] [--json] [--key PUB]: whether
// an excerpt is what its export record says, whether its structure is
// sound and, with its source, whether it came from there unaltered.
//
// verify exits 0 when everything holds, 1 when something differs or cannot
// be read (each finding printed, the first also on stderr), 2 on usage
// errors. --json prints one object (keys in README.md).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_out.h"
#include "cli/source_problem.h"
#include "cli/verify_package.h"
#include "evidence/record.h"
#include "evidence/verify.h"
#include "platform/utf8.h"

namespace trimora::cli {
namespace {

struct VerifyArgs {
  std::string excerpt, source, key;
  std::vector<std::string> sources;  // a package's
  bool json = false, progress = false, quiet = false;
};

// The progress of a long check: a line on stderr redrawn in place when
// stderr is a terminal (taken away before the verdict, which it never
// changes), and, on request, records for programs: on stdout before the
// verdict lines, on stderr with --json, whose stdout is its one object.
class VerifyView {
 public:
  VerifyView(bool line, bool records, bool json) : line_(line), records_(records), out_(json ? std::cerr : std::cout) {}
  ~VerifyView() { ClearLine(); }

  void Tell(evidence::VerifyStage stage, std::int32_t done, std::int32_t total) {
    const int percent = total > 0 ? static_cast<int>(std::int64_t{done} * 100 / total) : 100;
    const bool source = stage == evidence::VerifyStage::Source;
    if (records_)
      out_ << "stage=" << (source ? "source" : "excerpt") << "\nblock=" << done << "\nblocks=" << total
           << "\npercent=" << percent << "\nprogress=continue\n" << std::flush;
    // The line is redrawn when what it shows changes, not per block.
    if (!line_ || (percent == percent_ && source == source_ && drawn_)) return;
    percent_ = percent;
    source_ = source;
    std::cerr << "\r" << (source ? "Comparing with the source: " : "Reading the excerpt: ") << percent << "%  block "
              << done << "/" << total << "\033[K" << std::flush;
    drawn_ = true;
  }
  // The check is over: the line taken away, the last record.
  void Finish() {
    ClearLine();
    if (records_) out_ << "progress=end\n" << std::flush;
  }

 private:
  void ClearLine() {
    if (drawn_) std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
  }
  bool line_, records_;
  std::ostream& out_;
  bool drawn_ = false, source_ = false;
  int percent_ = -1;
};

std::string Where(const evidence::Finding& f) {
  std::string s;
  if (f.block) s += "block " + std::to_string(f.block);
  if (f.camera) s += (s.empty() ? "" : ", ") + std::string("camera ") + std::to_string(f.camera);
  if (!f.time.empty()) s += (s.empty() ? "" : ", ") + f.time;
  return s;
}

int RunVerify(platform::FileSystem& fs, const VerifyArgs& a) {
  // A folder is a case package, and so is an ISO 9660 image (.iso).
  const bool image = a.excerpt.size() > 4 && (a.excerpt.ends_with(".iso") || a.excerpt.ends_with(".ISO"));
  if (fs.IsDirectory(a.excerpt) || image) {
    if (!a.source.empty()) throw CLI::ValidationError("--source", "a package's sources are given by --sources FOLDER...");
    return RunPackageVerify(fs, a.excerpt, a.sources, a.key, a.json);
  }
  if (!a.sources.empty()) throw CLI::ValidationError("--sources", "is for a package; an excerpt takes --source");
  evidence::VerifyRequest request;
  request.excerpt = a.excerpt;
  request.source = a.source;
  request.key = a.key;
  VerifyView view(::isatty(STDERR_FILENO) == 1 && !a.quiet, a.progress, a.json);
  request.progress = [&view](evidence::VerifyStage stage, std::int32_t done, std::int32_t total) {
    view.Tell(stage, done, total);
  };
  evidence::VerifyReport report = evidence::Verify(fs, request);
  view.Finish();
  // A file that is not there, or cannot be read, is named first as such;
  // a file the check could open is not opened again.
  const bool excerptRead = report.excerptOpened;
  for (const auto& [path, opened] : {std::pair{a.source, report.sourceOpened}, std::pair{a.excerpt, excerptRead}})
    if (const std::string why = path.empty() || opened ? "" : WhyUnreadable(fs, path); !why.empty())
      report.problems.insert(report.problems.begin(), evidence::Finding{why, 0, 0, ""});
  const std::string& signature = report.signature;
  const bool ok = report.ok() && report.moreProblems == 0;
  const bool filter = report.engine == evidence::Engine::CameraFilter;

  if (a.json) {
    nlohmann::ordered_json j;
    evidence::PutName(j, "excerpt", a.excerpt);
    j["verified"] = ok;
    if (!ok) j["reason"] = platform::Utf8Escaped(report.problems.front().what);
    j["record"] = report.record;
    j["first_bad_block"] = report.firstBadBlock ? nlohmann::ordered_json(*report.firstBadBlock) : nullptr;
    j["structure"] = report.structureSound ? "sound" : "unsound";
    j["blocks"] = report.blocks;
    j["images"] = report.images;
    j["signature"] = signature;
    j["engine"] = report.engine ? nlohmann::ordered_json(evidence::EngineName(*report.engine)) : nullptr;
    if (a.source.empty()) j["source"] = nullptr;
    else evidence::PutName(j, "source", a.source);
    j["provenance"] = report.provenance;
    const bool ranged = report.sourceFirst > 0;
    j["source_first_block"] = ranged ? nlohmann::ordered_json(report.sourceFirst) : nullptr;
    j["source_last_block"] = ranged ? nlohmann::ordered_json(report.sourceLast) : nullptr;
    j["cameras"] = filter && report.provenance != "not checked" ? CameraNumbers(report.cameras) : std::vector<int>{};
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const auto& f : report.problems) {
      nlohmann::ordered_json p;
      p["what"] = platform::Utf8Escaped(f.what);
      p["block"] = f.block ? nlohmann::ordered_json(f.block) : nullptr;
      p["camera"] = f.camera ? nlohmann::ordered_json(f.camera) : nullptr;
      p["time"] = f.time.empty() ? nullptr : nlohmann::ordered_json(f.time);
      problems.push_back(p);
    }
    j["problems"] = problems;
    j["more_problems"] = report.moreProblems;
    std::cout << j.dump(2) << "\n";
  } else {
    auto count = [](std::int32_t n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    std::cout << "Excerpt:    " << platform::Utf8Escaped(a.excerpt) << " (" << count(report.blocks, "block") << ", "
              << count(report.images, "image") << ")\n";
    std::cout << "Record:     " << report.record;
    if (report.record == "absent") std::cout << ": there was no record, only the structure is checked";
    // A file that could not be read has no structure to judge.
    std::cout << "\nStructure:  " << (!excerptRead ? "not checked" : report.structureSound ? "sound" : "unsound") << "\n";
    if (!a.key.empty()) std::cout << "Signature:  " << signature << "\n";
    std::cout << "Provenance: " << report.provenance;
    if (!a.source.empty() && report.engine) {
      std::cout << " (" << (filter ? "camera filter" : "block copy");
      if (report.sourceFirst > 0)
        std::cout << ", source blocks " << report.sourceFirst << "-" << report.sourceLast;
      if (filter) std::cout << ", cameras " << CameraRuns(report.cameras);
      std::cout << ")";
    }
    std::cout << "\n";
    for (const auto& f : report.problems) {
      const std::string where = Where(f);
      std::cout << "Problem:    " << platform::Utf8Escaped(f.what) << (where.empty() ? "" : " [" + where + "]") << "\n";
    }
    if (report.moreProblems) std::cout << "Problem:    ... and " << report.moreProblems << " more\n";
    std::cout << (ok ? "Verified.\n" : "NOT verified.\n");
  }
  std::cout << std::flush;
  if (!ok) std::cerr << "trimora-cli verify: " << platform::Utf8Escaped(report.problems.front().what) << "\n";
  return ok && std::cout ? 0 : 1;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, int& status, platform::FileSystem& fs) {
  auto args = std::make_shared<VerifyArgs>();
  auto* sub = app.add_subcommand("verify", "Check an excerpt: its export record, its structure, and its source");
  // A name given empty (an unset variable in a script) is refused: taken
  // as "no name", it would leave a check out and still say "Verified.".
  const CLI::Validator named(
      [](std::string& name) { return name.empty() ? std::string("an empty name names no file") : std::string(); },
      "FILE");
  sub->add_option("EXCERPT", args->excerpt, "The excerpt (.60D or .20D); its record is EXCERPT.record.json")
      ->required()
      ->check(named);
  sub->add_option("--source", args->source, "The recording it was cut from: prove it came from there unaltered")
      ->check(named);
  sub->add_option("--key", args->key, "Public key (PEM): the record's signature EXCERPT.record.json.sig must hold")
      ->check(named);
  sub->add_option("--sources", args->sources,
                  "With a case package: the folders holding its sources, to prove every excerpt from its source")
      ->expected(1, -1)
      ->check(named);
  sub->add_flag("--json", args->json, "Print the result as one JSON object");
  sub->add_flag("--progress", args->progress,
                "Print progress for programs: stage=, block=, blocks=, percent=, then progress=continue or end "
                "(on stdout before the verdict; on stderr with --json)");
  sub->add_flag("-q,--quiet", args->quiet, "No progress line on a terminal; the verdict is still printed");
  sub->callback([args, &status, &fs] {
    try {
      status = RunVerify(fs, *args);
    } catch (const CLI::Error&) {
      throw;
    } catch (const std::exception& e) {
      // Still a verdict: not verified, in JSON when JSON was asked for.
      const std::string what = platform::Utf8Escaped(std::string("the check could not be finished: ") + e.what());
      if (args->json) {
        nlohmann::ordered_json j;
        evidence::PutName(j, "excerpt", args->excerpt);
        j["verified"] = false;
        j["reason"] = what;
        j["problems"] = nlohmann::ordered_json::array({{{"what", what}}});
        std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n" << std::flush;
      } else {
        std::cout << "Problem:    " << what << "\nNOT verified.\n" << std::flush;
      }
      std::cerr << "trimora-cli verify: " << what << "\n";
      status = 1;
    }
  });
}

}  // namespace trimora::cli

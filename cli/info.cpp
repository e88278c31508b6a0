// trimora-cli info FILE [--json] [--blocks] [--coverage] [--svg PICTURE]:
// the summary of a source file, as the main window shows it after the
// source check (kind, directory layout, blocks, size, time range, cameras
// present), and on request each camera's coverage. Reads each block's
// directory header once (time stamps, type byte, camera mask), never the
// data areas; a source's whole blocks and an excerpt whose short last block
// ends with its directory alike.
//
// trimora-cli info FILE|FOLDER... [--at INSTANT [--camera N]] [--json]:
// several capture files (info_files.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/file_processing.h"
#include "cli/commands.h"
#include "cli/info_parts.h"
#include "cli/source_problem.h"
#include "cli/typed_time.h"
#include "cli/json_out.h"
#include "evidence/record.h"
#include "platform/utf8.h"

namespace trimora::cli {

std::string CameraList(std::uint32_t mask) {
  std::vector<int> n = CameraNumbers(mask);
  if (n.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < n.size();) {
    std::size_t j = i;
    while (j + 1 < n.size() && n[j + 1] == n[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(n[i]);
    if (j > i) out += '-' + std::to_string(n[j]);
    i = j + 1;
  }
  return out;
}

namespace {

struct InfoArgs {
  std::vector<std::string> files;
  bool json = false;
  bool blocks = false;
  bool coverage = false;
  std::string svg;  // "" : no picture
  std::string at;   // "" : no instant
  int camera = 0;   // 0 : none given
};

std::string KindText(bool is20D) { return is20D ? "JPEG2000 Image Sequences" : "Wavelet Image Sequences"; }

// The cameras with images in any block (bit c = camera c + 1).
std::uint32_t AllCameras(const capture::BlockCameras& cameras) {
  std::uint32_t all = 0;
  for (std::uint32_t c : cameras) all |= c;
  return all;
}

void PrintText(const capture::mdlFileProcessing& s, const capture::BlockCameras& cameras, bool blocks) {
  const std::int32_t n = s.gBlockCount;
  const auto layout = capture::LayoutFor(s.gIs20D, s.gBlockType);
  char type[8];
  std::snprintf(type, sizeof type, "0x%02X", s.gBlockType);
  std::cout << "Kind:        " << KindText(s.gIs20D) << "\n"
            << "Directory:   " << capture::LayoutName(layout) << " (type byte " << type << ")\n"
            << "Blocks:      " << n << "\n"
            << "Size:        " << static_cast<std::int64_t>(n) * 2 << " MB\n"
            << "Time range:  " << capture::GeneralDateText(s.gBlockStartTimes[1]) << "----"
            << capture::GeneralDateText(s.gBlockEndTimes[static_cast<std::size_t>(n)]) << "\n"
            << "Cameras:     " << CameraList(AllCameras(cameras)) << "\n";
  if (!blocks) return;

  std::vector<std::vector<std::string>> rows{{"Block", "Start", "End", "Cameras"}};
  for (std::int32_t b = 1; b <= n; ++b) {
    const auto k = static_cast<std::size_t>(b);
    rows.push_back({std::to_string(b), capture::GeneralDateText(s.gBlockStartTimes[k]),
                    capture::GeneralDateText(s.gBlockEndTimes[k]), CameraList(cameras[k])});
  }
  std::size_t width[3] = {0, 0, 0};
  for (const auto& r : rows)
    for (std::size_t c = 0; c < 3; ++c) width[c] = std::max(width[c], r[c].size());
  std::string out = "\n";
  for (const auto& r : rows) {
    out += std::string(width[0] - r[0].size(), ' ') + r[0];
    for (std::size_t c = 1; c < 3; ++c) out += "  " + r[c] + std::string(width[c] - r[c].size(), ' ');
    out += "  " + r[3] + "\n";
  }
  std::cout << out;
}

void PrintJson(const capture::mdlFileProcessing& s, const capture::BlockCameras& cameras, bool blocks,
               const std::vector<CameraCoverage>* coverage) {
  const std::int32_t n = s.gBlockCount;
  nlohmann::ordered_json out;
  out["kind"] = s.gIs20D ? "20D" : "60D";
  out["layout"] = std::string(capture::LayoutName(capture::LayoutFor(s.gIs20D, s.gBlockType)));
  out["type_byte"] = s.gBlockType;
  out["blocks"] = n;
  out["size_mb"] = static_cast<std::int64_t>(n) * 2;
  out["start"] = capture::IsoDateTimeText(s.gBlockStartTimes[1]);
  out["end"] = capture::IsoDateTimeText(s.gBlockEndTimes[static_cast<std::size_t>(n)]);
  out["cameras"] = CameraNumbers(AllCameras(cameras));
  if (blocks) {
    auto& list = out["block_list"] = nlohmann::ordered_json::array();
    for (std::int32_t b = 1; b <= n; ++b) {
      const auto k = static_cast<std::size_t>(b);
      list.push_back({{"block", b},
                      {"start", capture::IsoDateTimeText(s.gBlockStartTimes[k])},
                      {"end", capture::IsoDateTimeText(s.gBlockEndTimes[k])},
                      {"cameras", CameraNumbers(cameras[k])}});
    }
  }
  if (coverage) out["coverage"] = CoverageJson(*coverage);
  std::cout << out.dump(2) << "\n";
}

// The end of an info that found no summary to show: the message on stderr
// and, for --json, one object naming the file and why. Exit status 1.
int Failed(const InfoArgs& a, const std::string& file, const std::vector<std::string>& message,
           const std::string& reason) {
  for (const std::string& line : message) std::cerr << platform::Utf8Escaped(line) << "\n";
  if (a.json) {
    nlohmann::ordered_json out;
    evidence::PutName(out, "file", file);
    out["reason"] = platform::Utf8Escaped(reason);
    std::cout << out.dump(2) << "\n" << std::flush;
  }
  return 1;
}

int RunInfo(platform::FileSystem& fs, const InfoArgs& a) {
  const bool several = a.files.size() > 1 || fs.KindOf(a.files.front()) == platform::NameKind::Folder;
  if ((several || !a.at.empty()) && (a.blocks || a.coverage || !a.svg.empty()))
    throw CLI::ValidationError("--blocks, --coverage and --svg take one capture file and no --at");
  if (a.camera != 0 && a.at.empty()) throw CLI::ValidationError("--camera", "--camera goes with --at");
  if (!a.at.empty() || several)
    return ListCaptureFiles(fs, a.files, a.at, a.camera ? std::optional<int>(a.camera) : std::nullopt, a.json);

  const std::string& file = a.files.front();
  capture::mdlFileProcessing state(fs);
  // One read of each block directory serves the summary, the block list
  // and the coverage.
  capture::BlockCameras blockCameras;
  if (!capture::LoadCaptureFile(state, file, blockCameras)) {
    const std::string why = WhyNotASource(fs, file, true);
    return Failed(a, file, {capture::kNotValidSourceMessage, why}, why);
  }
  std::vector<CameraCoverage> coverage;
  if (a.coverage || !a.svg.empty()) coverage = SourceCoverage(state, blockCameras);
  if (!a.svg.empty()) {
    std::string why;
    if (!WriteOutputText(fs, a.svg, CoverageSvg(state, coverage, platform::LastPathPart(file)), &why))
      return Failed(a, file, {why}, why);
  }
  if (a.json) {
    PrintJson(state, blockCameras, a.blocks, a.coverage ? &coverage : nullptr);
  } else {
    PrintText(state, blockCameras, a.blocks);
    if (a.coverage) std::cout << CoverageText(state, coverage);
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "The summary could not be written.\n";
    return 1;
  }
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& status, platform::FileSystem& fs) {
  auto args = std::make_shared<InfoArgs>();
  auto* sub = app.add_subcommand("info", "Show the kind, blocks, size, time range and cameras of a source file; "
                                         "list several capture files by time or by the instant they hold");
  sub->add_option("FILE", args->files,
                  "Capture file (.60D or .20D); several files or folders (their capture files, one level deep) "
                  "give one line per file, sorted by time")
      ->required();
  sub->add_flag("--json", args->json, "Print one JSON object (keys: kind, layout, type_byte, blocks, size_mb, "
                                      "start, end, cameras, block_list, coverage; with several files or --at: "
                                      "at, files)");
  sub->add_flag("--blocks", args->blocks, "Also list every block with its time range and cameras");
  sub->add_flag("--coverage", args->coverage,
                "Also show, per camera, the spans of time of the blocks holding its images, with a bar across the "
                "file's time range");
  sub->add_option("--svg", args->svg, "Draw the coverage (cameras by time) into this SVG file");
  sub->add_option("--at", args->at,
                  std::string("List the capture files holding this instant, ") + kTypedInstantForms +
                      " in the recorder's time (a time of day alone on the one date the files hold it), with its "
                      "block (exit status 1 when no file holds it)");
  sub->add_option("--camera", args->camera,
                  "With --at: whether this camera (1-based) has images there (exit status 1 when no file has)")
      ->check(CLI::Range(1, 32));
  sub->callback([args, &status, &fs] {
    try {
      status = RunInfo(fs, *args);
    } catch (const CLI::ValidationError& e) {
      // A usage error is still one object with --json; CLI11 says it on
      // stderr and gives exit status 2.
      if (args->json) std::cout << nlohmann::ordered_json{{"reason", e.what()}}.dump(2) << "\n" << std::flush;
      throw;
    }
  });
}

}  // namespace trimora::cli

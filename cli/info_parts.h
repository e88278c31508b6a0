// The parts of trimora-cli info beyond the one-file summary: the camera
// coverage of a source (text, JSON, SVG picture) and the listing of several
// capture files, by time or by the instant they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/coverage.h"
#include "capture/file_processing.h"
#include "platform/files.h"

namespace trimora::cli {

// 1-based camera numbers (bit c = camera c + 1) with runs joined: "1-4,6";
// "none" for no camera.
std::string CameraList(std::uint32_t mask);

struct CameraCoverage {
  int camera = 0;  // 1-based
  std::vector<capture::CoverageSpan> spans;
};

// Every camera slot of the scanned source (16 or 32) with its spans over the
// whole file.
std::vector<CameraCoverage> SourceCoverage(const capture::mdlFileProcessing& s, const capture::BlockCameras& blocks);
// One line per camera with its bar across the file's time range and its
// count of spans, then its spans one a line: all of them up to six, else
// the first five and how many more (--json has the whole list).
std::string CoverageText(const capture::mdlFileProcessing& s, const std::vector<CameraCoverage>& coverage);
// [{"camera": N, "spans": [{"first_block", "last_block", "start", "end"}]}].
nlohmann::ordered_json CoverageJson(const std::vector<CameraCoverage>& coverage);
// A picture of cameras (rows) by time (columns); title names the source.
std::string CoverageSvg(const capture::mdlFileProcessing& s, const std::vector<CameraCoverage>& coverage,
                        const std::string& title);

// Writes text to path as a new file that takes path's name only when
// complete, replacing a regular file there but never a link, folder or
// device. On failure the message to show.
bool WriteOutputText(platform::FileSystem& fs, const std::string& path, const std::string& text, std::string* why);

// info over several capture files or folders (the files in them, one level
// deep). Without at (""): one line per file with its time range, sorted by
// time. With at, an instant as typed (cli/typed_time.h: a time of day alone
// takes its date from the files' ranges): the files whose time range holds
// it, with its block and the cameras there (or whether camera has images
// there). Exit status 1 when a path could not be used, no file was found,
// none holds the instant or none has camera's images there; an at that
// names no instant (or one on several dates) throws CLI::ValidationError.
int ListCaptureFiles(platform::FileSystem& fs, const std::vector<std::string>& paths, const std::string& at,
                     std::optional<int> camera, bool json);

}  // namespace trimora::cli

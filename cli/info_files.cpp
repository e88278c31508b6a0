// trimora-cli info over several capture files: their time ranges sorted by
// time, or the files (and blocks) that hold one instant.
#include <algorithm>
#include <iostream>
#include <memory>

#include "capture/format.h"
#include "cli/info_parts.h"
#include "cli/json_out.h"
#include "cli/source_problem.h"
#include "platform/posix/posix_files.h"

namespace trimora::cli {
namespace {

// A capture file by its name: the last three characters 60D or 20D, in
// either case.
bool HasCaptureName(const std::string& name) {
  if (capture::IsKind20D(name)) return true;
  return name.size() >= 3 && name.compare(name.size() - 3, 2, "60") == 0 && (name.back() == 'D' || name.back() == 'd');
}

struct Listed {
  std::string path;
  std::unique_ptr<capture::mdlFileProcessing> state;
  capture::DateTime Start() const { return state->gBlockStartTimes[1]; }
  capture::DateTime End() const { return state->gBlockEndTimes[static_cast<std::size_t>(state->gBlockCount)]; }
};

// The capture files that paths name: each file itself, and in each folder
// the regular files with a capture name (not its subfolders, never through
// a link). Each is checked as a source; one that fails is reported on
// stderr with its path and what is wrong with it. False when a path given
// could not be used.
bool Collect(platform::FileSystem& fs, const std::vector<std::string>& paths, std::vector<Listed>& out) {
  bool ok = true;
  auto add = [&](const std::string& path, bool named) {
    auto state = std::make_unique<capture::mdlFileProcessing>(fs);
    if (!capture::CheckSourceFile(*state, path)) {
      std::cerr << WhyNotASource(fs, path) << "\n";
      if (named) ok = false;
      return;
    }
    out.push_back({path, std::move(state)});
  };
  for (const std::string& path : paths) {
    if (fs.KindOf(path) != platform::NameKind::Folder) {
      add(path, true);
      continue;
    }
    std::vector<platform::FolderEntry> entries;
    if (!fs.ListFolder(path, &entries)) {
      std::cerr << path << ": the folder could not be read.\n";
      ok = false;
      continue;
    }
    const std::string folder = path.empty() || path.back() == '/' ? path : path + "/";
    for (const platform::FolderEntry& e : entries)
      if (e.kind == platform::EntryKind::File && HasCaptureName(e.name)) add(folder + e.name, false);
  }
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.Start() < b.Start(); });
  return ok;
}

}  // namespace

int ListCaptureFiles(const std::vector<std::string>& paths, std::optional<capture::DateTime> at,
                     std::optional<int> camera, bool json) {
  platform::PosixFileSystem fs;
  std::vector<Listed> files;
  const bool allUsable = Collect(fs, paths, files);
  auto json_out = nlohmann::ordered_json::object();
  if (at) json_out["at"] = capture::IsoDateTimeText(*at);
  auto& list = json_out["files"] = nlohmann::ordered_json::array();
  std::string text;
  bool found = false;

  for (const Listed& f : files) {
    const std::string range = capture::GeneralDateText(f.Start()) + "----" + capture::GeneralDateText(f.End());
    if (!at) {
      text += range + "  " + std::to_string(f.state->gBlockCount) + " blocks  " + f.path + "\n";
      list.push_back({{"file", f.path},
                      {"start", capture::IsoDateTimeText(f.Start())},
                      {"end", capture::IsoDateTimeText(f.End())},
                      {"blocks", f.state->gBlockCount}});
      continue;
    }
    if (*at < f.Start() || f.End() < *at) continue;
    found = true;
    const std::int32_t block = capture::BlockAt(*f.state, *at);
    std::uint32_t cameras = 0;
    if (block > 0) {
      const std::optional<capture::BlockCameras> blocks = capture::ReadBlockCameras(*f.state, f.path);
      if (!blocks) {
        std::cerr << f.path << ": the file could not be read.\n";
        return 1;
      }
      cameras = (*blocks)[static_cast<std::size_t>(block)];
    }
    nlohmann::ordered_json item{{"file", f.path}, {"block", block > 0 ? nlohmann::ordered_json(block) : nullptr}};
    std::string line = f.path + "  ";
    if (block > 0) {
      const auto k = static_cast<std::size_t>(block);
      line += "block " + std::to_string(block) + " (" + capture::GeneralDateText(f.state->gBlockStartTimes[k]) +
              " - " + capture::GeneralDateText(f.state->gBlockEndTimes[k]) + ")";
      item["block_start"] = capture::IsoDateTimeText(f.state->gBlockStartTimes[k]);
      item["block_end"] = capture::IsoDateTimeText(f.state->gBlockEndTimes[k]);
    } else {
      line += "no block (the recorder wrote none at that instant; file " + range + ")";
    }
    if (camera) {
      const bool has = (cameras >> (*camera - 1) & 1u) != 0;
      line += "  camera " + std::to_string(*camera) + (has ? ": images" : ": no images");
      item["camera"] = *camera;
      item["camera_has_images"] = has;
    } else {
      line += "  cameras " + CameraList(cameras);
      item["cameras"] = CameraNumbers(cameras);
    }
    text += line + "\n";
    list.push_back(std::move(item));
  }
  if (at && !found && !json) text = "No capture file holds " + capture::GeneralDateText(*at) + ".\n";
  if (files.empty()) std::cerr << "No capture file was found.\n";

  std::cout << (json ? json_out.dump(2) + "\n" : text);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "The listing could not be written.\n";
    return 1;
  }
  return allUsable && !files.empty() && (!at || found) ? 0 : 1;
}

}  // namespace trimora::cli

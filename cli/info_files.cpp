// trimora-cli info over several capture files: their time ranges sorted by
// time, or the files (and blocks) that hold one instant. Each file costs the
// reads of its first and last directory; the block that holds an instant
// is found by bisection over the directories of the files whose range
// holds it.
#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include <unistd.h>

#include "capture/directory_reader.h"
#include "capture/format.h"
#include "cli/info_parts.h"
#include "cli/json_out.h"
#include "cli/source_problem.h"
#include "cli/typed_time.h"
#include "evidence/record.h"
#include "platform/utf8.h"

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
  std::int32_t blocks = 0;
  capture::DateTime start, end;  // of the first block, of the last
  // With an instant inside [start, end]: the block that holds it (0: none)
  // and that block's directory header.
  std::int32_t block = 0;
  capture::DirectoryHead head;
};

// "Reading capture files: 12 of 2000" on a terminal, on one line that is
// cleared at the end.
class FolderProgress {
 public:
  explicit FolderProgress(bool shown) : shown_(shown) {}
  ~FolderProgress() { Clear(); }
  void Show(std::size_t done, std::size_t total) {
    if (!shown_ || total < 2) return;
    std::cerr << "\rReading capture files: " << done << " of " << total << std::flush;
    drawn_ = true;
  }
  // Before any other line on the terminal.
  void Clear() {
    if (drawn_) std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

// The capture files that paths name: each file itself, and in each folder
// the regular files with a capture name (not its subfolders, never through
// a link). Each is checked as a capture file from its last directory; one
// that fails is reported on stderr with its path and what is wrong with
// it. With at, the block of each file whose range holds it. What was wrong
// with the first path given that could not be used; "" when all could.
std::string Collect(platform::FileSystem& fs, const std::vector<std::string>& paths,
                    std::optional<capture::DateTime> at, std::vector<Listed>& out) {
  std::string unusable;
  std::vector<std::pair<std::string, bool>> named;  // path, given by name
  for (const std::string& path : paths) {
    if (fs.KindOf(path) != platform::NameKind::Folder) {
      named.emplace_back(path, true);
      continue;
    }
    std::vector<platform::FolderEntry> entries;
    if (!fs.ListFolder(path, &entries)) {
      const std::string why = platform::Utf8Escaped(path) + ": the folder could not be read.";
      std::cerr << why << "\n";
      if (unusable.empty()) unusable = why;
      continue;
    }
    const std::string folder = path.empty() || path.back() == '/' ? path : path + "/";
    for (const platform::FolderEntry& e : entries)
      if (e.kind == platform::EntryKind::File && HasCaptureName(e.name)) named.emplace_back(folder + e.name, false);
  }
  FolderProgress progress(::isatty(STDERR_FILENO) == 1);
  for (std::size_t i = 0; i < named.size(); ++i) {
    progress.Show(i, named.size());
    const auto& [path, byName] = named[i];
    auto refuse = [&, &path = path, byName = byName](const std::string& said) {
      progress.Clear();
      const std::string why = platform::Utf8Escaped(said);
      std::cerr << why << "\n";
      if (byName && unusable.empty()) unusable = why;
    };
    capture::DirectoryReader reader(fs);
    if (!reader.Open(path)) {
      refuse(WhyNotASource(fs, path, true));
      continue;
    }
    Listed f;
    f.path = path;
    f.blocks = reader.blocks();
    f.start = capture::SecondsToDateTime(reader.Read(1).startSeconds);
    f.end = capture::SecondsToDateTime(reader.last().endSeconds);
    if (at && f.start <= *at && *at <= f.end) f.block = reader.FindBlockAt(*at, &f.head);
    // Its times are those of directories read whole, or it is not listed.
    if (reader.failed()) {
      refuse(path + ": a block directory of it cannot be read");
      continue;
    }
    out.push_back(std::move(f));
  }
  progress.Clear();
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.start < b.start; });
  return unusable;
}

// The instant text names, as --at gives it; a usage error when it names none.
capture::DateTime InstantOf(const std::string& text, const std::vector<TimeSpan>& spans) {
  const TypedInstant t = ParseTypedInstant(text, spans);
  if (!t.at) throw CLI::ValidationError("--at", t.problem);
  return *t.at;
}

}  // namespace

int ListCaptureFiles(platform::FileSystem& fs, const std::vector<std::string>& paths, const std::string& atText,
                     std::optional<int> camera, bool json) {
  std::vector<Listed> files;
  // A date with its time is known before the files are read, and each
  // file's block is found while it is read. A time of day alone is dated by
  // the files' ranges once they are read; the files that hold it are opened
  // again to find its block.
  std::optional<capture::DateTime> at;
  const bool timeOfDay = IsTimeOfDay(atText);
  if (!atText.empty() && !timeOfDay) at = InstantOf(atText, {});
  const std::string unusable = Collect(fs, paths, at, files);
  if (timeOfDay && !files.empty()) {
    std::vector<TimeSpan> spans;
    for (const Listed& f : files) spans.push_back({f.start, f.end});
    at = InstantOf(atText, spans);
    for (Listed& f : files) {
      capture::DirectoryReader reader(fs);
      if (f.start <= *at && *at <= f.end && reader.Open(f.path)) f.block = reader.FindBlockAt(*at, &f.head);
    }
  }
  auto json_out = nlohmann::ordered_json::object();
  if (at) json_out["at"] = capture::IsoDateTimeText(*at);
  auto& list = json_out["files"] = nlohmann::ordered_json::array();
  std::string text;
  bool found = false;      // a file holds the instant
  bool hasCamera = false;  // and, with camera, has its images there

  for (const Listed& f : files) {
    const std::string range = capture::GeneralDateText(f.start) + "----" + capture::GeneralDateText(f.end);
    if (!at) {
      text += range + "  " + std::to_string(f.blocks) + " blocks  " + platform::Utf8Escaped(f.path) + "\n";
      nlohmann::ordered_json item;
      evidence::PutName(item, "file", f.path);
      item["start"] = capture::IsoDateTimeText(f.start);
      item["end"] = capture::IsoDateTimeText(f.end);
      item["blocks"] = f.blocks;
      list.push_back(std::move(item));
      continue;
    }
    if (*at < f.start || f.end < *at) continue;
    found = true;
    const std::uint32_t cameras = f.block > 0 ? f.head.cameras : 0;
    nlohmann::ordered_json item;
    evidence::PutName(item, "file", f.path);
    item["block"] = f.block > 0 ? nlohmann::ordered_json(f.block) : nullptr;
    std::string line = platform::Utf8Escaped(f.path) + "  ";
    if (f.block > 0) {
      const capture::DateTime blockStart = capture::SecondsToDateTime(f.head.startSeconds);
      const capture::DateTime blockEnd = capture::SecondsToDateTime(f.head.endSeconds);
      line += "block " + std::to_string(f.block) + " (" + capture::GeneralDateText(blockStart) + " - " +
              capture::GeneralDateText(blockEnd) + ")";
      item["block_start"] = capture::IsoDateTimeText(blockStart);
      item["block_end"] = capture::IsoDateTimeText(blockEnd);
    } else {
      line += "no block (the recorder wrote none at that instant; file " + range + ")";
    }
    if (camera) {
      const bool has = (cameras >> (*camera - 1) & 1u) != 0;
      hasCamera = hasCamera || has;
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
  // Why the exit status is 1, for --json.
  if (!unusable.empty()) json_out["reason"] = unusable;
  else if (files.empty()) json_out["reason"] = "no capture file was found";
  else if (at && !found) json_out["reason"] = "no capture file holds " + capture::IsoDateTimeText(*at);
  else if (at && camera && !hasCamera)
    json_out["reason"] = "no capture file has images of camera " + std::to_string(*camera) + " at " +
                         capture::IsoDateTimeText(*at);

  std::cout << (json ? json_out.dump(2) + "\n" : text);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "The listing could not be written.\n";
    return 1;
  }
  return unusable.empty() && !files.empty() && (!at || found) && (!camera || hasCamera) ? 0 : 1;
}

}  // namespace trimora::cli

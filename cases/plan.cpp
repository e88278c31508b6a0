#include "cases/plan.h"

#include <algorithm>
#include <set>

#include "capture/format.h"
#include "cases/plan_json.h"
#include "extract/time_range.h"
#include "platform/utf8.h"

namespace trimora::cases {

namespace {

std::string Quoted(const std::string& path) { return "'" + platform::Utf8Escaped(path) + "'"; }

// A name a recorder gives its capture files: ".60D" or ".20D", any case.
bool IsCaptureName(const std::string& name) {
  if (name.size() < 5 || name[name.size() - 4] != '.') return false;
  const std::string tail = name.substr(name.size() - 3);
  return (tail[0] == '6' || tail[0] == '2') && tail[1] == '0' && (tail[2] == 'D' || tail[2] == 'd');
}

class Scanner {
 public:
  Scanner(platform::FileSystem& fs, CaseSources& out) : fs_(fs), out_(out) {}

  // The files the source name leads to, scanned the first time only.
  void Source(const std::string& name) {
    if (out_.of.count(name)) return;
    std::vector<std::size_t>& files = out_.of[name];
    platform::NameInfo info;
    if (!fs_.InfoOf(name, &info)) {
      out_.problems.push_back(Quoted(name) + ": " + platform::Failed("look at", name, fs_.LastError()).Reason());
      return;
    }
    if (info.kind == platform::NameKind::Folder) {
      std::vector<platform::FolderEntry> entries;
      if (!fs_.ListFolder(name, &entries)) {
        out_.problems.push_back(Quoted(name) + ": " + platform::Failed("list", name, fs_.LastError()).Reason());
        return;
      }
      const std::string folder = name.back() == '/' ? name : name + "/";
      for (const platform::FolderEntry& e : entries) {
        if (!IsCaptureName(e.name)) continue;
        if (e.kind != platform::EntryKind::File) {
          out_.notes.push_back(Quoted(folder + e.name) + " is a link or no regular file: not read");
          continue;
        }
        std::string why;
        if (const auto at = File(folder + e.name, &why)) files.push_back(*at);
        else out_.notes.push_back(Quoted(folder + e.name) + " was not read: " + why);
      }
      if (files.empty()) out_.problems.push_back(Quoted(name) + ": the folder holds no capture file that can be read");
      return;
    }
    std::string why;
    if (const auto at = File(name, &why)) files.push_back(*at);
    else out_.problems.push_back(Quoted(name) + ": " + why);
  }

 private:
  // The index of the capture file path, scanned unless a file of the same
  // identity was; nullopt with *why when it is no valid source.
  std::optional<std::size_t> File(const std::string& path, std::string* why) {
    platform::NameInfo info;
    if (!fs_.InfoOf(path, &info) || info.kind != platform::NameKind::RegularFile) {
      *why = "no capture file";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < out_.files.size(); ++i)
      if (out_.files[i].info.device == info.device && out_.files[i].info.inode == info.inode) return i;
    capture::mdlFileProcessing state(fs_);
    capture::SourceScan scan = capture::CheckSource(state, path);
    if (scan.verdict == 0) {
      *why = std::string(capture::kNotValidSourceMessage) + (scan.error ? " (" + scan.error.Reason() + ")" : "");
      return std::nullopt;
    }
    out_.files.push_back({path, info, std::move(scan)});
    return out_.files.size() - 1;
  }

  platform::FileSystem& fs_;
  CaseSources& out_;
};

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The item's plan over the files its sources lead to.
ItemPlan PlanItem(platform::FileSystem& fs, const CaseItem& item, const CaseSources& sources) {
  ItemPlan p;
  std::vector<std::size_t> files;
  for (const std::string& s : item.sources)
    for (std::size_t f : sources.of.at(s))
      if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  std::sort(files.begin(), files.end(), [&](std::size_t a, std::size_t b) {
    const CaptureFile &x = sources.files[a], &y = sources.files[b];
    return x.Start() != y.Start() ? x.Start() < y.Start() : x.End() != y.End() ? x.End() < y.End() : a < b;
  });
  if (files.empty()) {
    p.problem = "no capture file to cut from";
    return p;
  }
  p.from = item.from ? *item.from : sources.files[files.front()].Start();
  p.to = item.to ? *item.to : sources.files[files.front()].End();
  if (!item.to)
    for (std::size_t f : files) p.to = std::max(p.to, sources.files[f].End());

  // The files that hold more than an instant of the range, by time.
  std::vector<std::size_t> touched;
  for (std::size_t f : files) {
    const CaptureFile& file = sources.files[f];
    if (file.Start() < p.to && file.End() > p.from) touched.push_back(f);
    else if (p.from == p.to && file.Start() <= p.from && file.End() >= p.to) touched.push_back(f);
  }

  // Gaps: seconds of the range that no touched file holds.
  std::int64_t held = p.from.seconds - 1;  // the last second held so far
  for (std::size_t f : touched) {
    const CaptureFile& file = sources.files[f];
    if (file.Start().seconds > held + 1) p.gaps.push_back({{held + 1}, {file.Start().seconds - 1}});
    held = std::max(held, file.End().seconds);
  }
  if (held < p.to.seconds) p.gaps.push_back({{held + 1}, p.to});
  // Overlaps: pairs of touched files that share more than an instant.
  for (std::size_t i = 0; i < touched.size(); ++i)
    for (std::size_t j = i + 1; j < touched.size(); ++j) {
      const CaptureFile &a = sources.files[touched[i]], &b = sources.files[touched[j]];
      const capture::DateTime from = std::max({a.Start(), b.Start(), p.from});
      const capture::DateTime to = std::min({a.End(), b.End(), p.to});
      if (from < to) p.overlaps.push_back({touched[i], touched[j], from, to});
    }

  for (std::size_t f : touched) {
    const CaptureFile& file = sources.files[f];
    const capture::BlockTimeIndex& index = file.scan.index;
    const std::int64_t start = std::max(p.from, file.Start()).seconds, end = std::min(p.to, file.End()).seconds;
    const auto [first, last] = extract::BlocksOfInstants(index, start, end);
    if (first == 0 || last == 0 || first > last) {
      p.notes.push_back(Quoted(file.path) + ": its block times are out of order; nothing was cut from it");
      continue;
    }
    capture::mdlFileProcessing state(fs);
    state.Load(file.scan);
    state.CheckCameraAvailability(file.path, first, last);
    extract::ExcerptRequest request;
    request.source = file.path;
    request.checkTarget = false;  // the package's folder and room are checked once for the case
    request.first = first;
    request.last = last;
    request.present = state.AvailableCameras();
    request.checked = item.cameras ? *item.cameras : 0xFFFFFFFFu;
    request.cameraSlots = capture::CameraSlots(file.scan.is20D, index.gBlockType);
    request.sizeMB = extract::ExcerptSizeMB(first, last);
    PlannedExcerpt e;
    e.file = f;
    e.first = first;
    e.last = last;
    e.start = index.gBlockStartTimes[first];
    e.end = index.gBlockEndTimes[last];
    e.plan = extract::PlanExcerpt(fs, request);
    e.bytes = (std::int64_t{last} - first + 1) * capture::BlockSize;
    if (e.plan.refusal == extract::Refusal::NoCamera) {
      p.notes.push_back(Quoted(file.path) + " holds none of the cameras " + CameraListText(request.checked) + " from " +
                        RecorderTimeText(e.start) + " to " + RecorderTimeText(e.end) + ": nothing was cut from it");
      continue;
    }
    if (!e.plan.ok()) {
      p.problem = Quoted(file.path) + ": " + e.plan.message;
      continue;
    }
    p.excerpts.push_back(std::move(e));
  }
  if (p.excerpts.empty() && p.problem.empty())
    p.problem = touched.empty() ? "no capture file holds any of " + RecorderTimeText(p.from) + " to " +
                                      RecorderTimeText(p.to)
                                : "no capture file holds any of its cameras in its range";
  return p;
}

}  // namespace

std::string NameTimeText(capture::DateTime t) {
  const capture::CivilTime c = capture::ToCivil(t);
  return std::to_string(c.year) + TwoDigits(c.month) + TwoDigits(c.day) + "-" + TwoDigits(c.hour) +
         TwoDigits(c.minute) + TwoDigits(c.second);
}

CaseSources ScanSources(platform::FileSystem& fs, const Case& c) {
  CaseSources out;
  Scanner scanner(fs, out);
  for (const CaseItem& item : c.items)
    for (const std::string& s : item.sources) scanner.Source(s);
  return out;
}

CasePlan PlanCase(platform::FileSystem& fs, const Case& c) {
  CasePlan plan;
  plan.sources = ScanSources(fs, c);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(c.items.size()).size());
  std::set<std::string> taken;  // names given so far, in capitals
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    plan.items.push_back(PlanItem(fs, c.items[i], plan.sources));
    std::string number = std::to_string(i + 1);
    number.insert(0, width - number.size(), '0');
    for (PlannedExcerpt& e : plan.items.back().excerpts) {
      const std::string stem = NameTimeText(e.start) + "_" + NameTimeText(e.end) + "_item" + number;
      const std::string ext = plan.sources.files[e.file].scan.is20D ? ".20D" : ".60D";
      for (int n = 1;; ++n) {
        e.name = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ext;
        std::string key = e.name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::toupper(ch); });
        if (taken.insert(key).second) break;
      }
    }
  }
  return plan;
}

std::vector<std::string> CasePlan::Problems() const {
  std::vector<std::string> out = sources.problems;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].problem.empty()) out.push_back("item " + std::to_string(i + 1) + ": " + items[i].problem);
  return out;
}

std::int64_t CasePlan::Bytes() const {
  std::int64_t n = 0;
  for (const ItemPlan& item : items)
    for (const PlannedExcerpt& e : item.excerpts) n += e.bytes;
  return n;
}

std::size_t CasePlan::Excerpts() const {
  std::size_t n = 0;
  for (const ItemPlan& item : items) n += item.excerpts.size();
  return n;
}

}  // namespace trimora::cases

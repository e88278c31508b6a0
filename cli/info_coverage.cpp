// The coverage output of trimora-cli info: per camera the spans of time of
// the blocks that hold its images, as text with a bar, as JSON and as SVG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/info_parts.h"
#include "platform/utf8.h"

namespace trimora::cli {
namespace {

constexpr int kBarWidth = 48;
// Spans listed under a camera's bar before the rest are left to --json, so
// that the text fits a terminal however broken the recording.
constexpr std::size_t kShownSpans = 6;
constexpr const char* kSpanIndent = "           ";

// The file's time range: from the start of its first block to the end of
// its last, at least one second (block times out of order are kept in it).
struct TimeRange {
  std::int64_t first = 0, seconds = 1;
  double Part(capture::DateTime t) const {
    return std::clamp(static_cast<double>(t.seconds - first) / static_cast<double>(seconds), 0.0, 1.0);
  }
};

TimeRange RangeOf(const capture::mdlFileProcessing& s) {
  const auto n = static_cast<std::size_t>(s.gBlockCount);
  const std::int64_t first = s.gBlockStartTimes[1].seconds;
  return {first, std::max<std::int64_t>(s.gBlockEndTimes[n].seconds - first + 1, 1)};
}

std::string SpanText(const capture::CoverageSpan& span) {
  return capture::GeneralDateText(span.start) + " - " + capture::GeneralDateText(span.end);
}

// text with the characters XML gives a meaning escaped, and bytes that are
// no UTF-8 shown as '?', so that the picture is well-formed.
std::string XmlText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const std::optional<char32_t> c = platform::NextUtf8(text, i);
    if (!c || *c < 0x20) {
      out += '?';
      continue;
    }
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(text, from, i - from);
    }
  }
  return out;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::vector<CameraCoverage> SourceCoverage(const capture::mdlFileProcessing& s, const capture::BlockCameras& blocks) {
  std::vector<CameraCoverage> out;
  const int slots = capture::CameraSlots(s.gIs20D, s.gBlockType);
  for (int c = 0; c < slots; ++c)
    out.push_back({c + 1, capture::CoverageSpans(s, blocks, 1u << c, 1, s.gBlockCount)});
  return out;
}

std::string CoverageText(const capture::mdlFileProcessing& s, const std::vector<CameraCoverage>& coverage) {
  const TimeRange range = RangeOf(s);
  std::string out = "\nCoverage (bar: " + capture::GeneralDateText(s.gBlockStartTimes[1]) + " to " +
        capture::GeneralDateText(s.gBlockEndTimes[static_cast<std::size_t>(s.gBlockCount)]) + ", # images)\n";
  for (const CameraCoverage& c : coverage) {
    std::string bar(kBarWidth, '.');
    for (const capture::CoverageSpan& span : c.spans) {
      const int from = std::min(static_cast<int>(range.Part(span.start) * kBarWidth), kBarWidth - 1);
      const int to = std::min(static_cast<int>(range.Part(span.end) * kBarWidth), kBarWidth - 1);
      std::fill(bar.begin() + from, bar.begin() + to + 1, '#');
    }
    char label[16];
    std::snprintf(label, sizeof label, "Camera %2d  ", c.camera);
    out += label + ("|" + bar + "|  ");
    const std::size_t n = c.spans.size();
    out += n == 0 ? std::string("none") : std::to_string(n) + (n == 1 ? " span" : " spans");
    out += "\n";
    // One span a line, the first few of a camera that has many.
    const std::size_t shown = n <= kShownSpans ? n : kShownSpans - 1;
    for (std::size_t i = 0; i < shown; ++i) out += kSpanIndent + SpanText(c.spans[i]) + "\n";
    if (shown < n) out += kSpanIndent + ("... " + std::to_string(n - shown)) + " more (--json lists every span)\n";
  }
  return out;
}

nlohmann::ordered_json CoverageJson(const std::vector<CameraCoverage>& coverage) {
  auto out = nlohmann::ordered_json::array();
  for (const CameraCoverage& c : coverage) {
    auto spans = nlohmann::ordered_json::array();
    for (const capture::CoverageSpan& span : c.spans)
      spans.push_back({{"first_block", span.firstBlock},
                       {"last_block", span.lastBlock},
                       {"start", capture::IsoDateTimeText(span.start)},
                       {"end", capture::IsoDateTimeText(span.end)}});
    out.push_back({{"camera", c.camera}, {"spans", std::move(spans)}});
  }
  return out;
}

std::string CoverageSvg(const capture::mdlFileProcessing& s, const std::vector<CameraCoverage>& coverage,
                        const std::string& title) {
  const TimeRange range = RangeOf(s);
  constexpr double kLeft = 90, kPlot = 800, kTop = 56, kRow = 18, kBar = 12;
  const double height = kTop + kRow * static_cast<double>(coverage.size()) + 34;
  const double width = kLeft + kPlot + 20;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " +
                    Number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">Camera coverage: " + XmlText(title) + "</text>\n";
  // Four time marks across the range, with a line down through the rows.
  const double bottom = kTop + kRow * static_cast<double>(coverage.size());
  for (int i = 0; i <= 3; ++i) {
    const double x = kLeft + kPlot * i / 3;
    const capture::DateTime t{range.first + (range.seconds - 1) * i / 3};
    const char* anchor = i == 0 ? "start" : i == 3 ? "end" : "middle";
    out += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(kTop - 6) + "\" x2=\"" + Number(x) + "\" y2=\"" +
           Number(bottom) + "\" stroke=\"#c8c8c8\"/>\n";
    out += "<text x=\"" + Number(x) + "\" y=\"" + Number(kTop - 10) + "\" text-anchor=\"" + anchor + "\">" +
           XmlText(capture::GeneralDateText(t)) + "</text>\n";
  }
  for (std::size_t r = 0; r < coverage.size(); ++r) {
    const CameraCoverage& c = coverage[r];
    const double y = kTop + kRow * static_cast<double>(r);
    out += "<text x=\"10\" y=\"" + Number(y + kBar - 1) + "\">Camera " + std::to_string(c.camera) + "</text>\n";
    out += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(y) + "\" width=\"" + Number(kPlot) + "\" height=\"" +
           Number(kBar) + "\" fill=\"#eeeeee\"/>\n";
    for (const capture::CoverageSpan& span : c.spans) {
      const double x0 = kLeft + kPlot * range.Part(span.start);
      const double x1 = std::max(kLeft + kPlot * range.Part(span.end), x0 + 1);
      out += "<rect x=\"" + Number(x0) + "\" y=\"" + Number(y) + "\" width=\"" + Number(x1 - x0) + "\" height=\"" +
             Number(kBar) + "\" fill=\"#2e7d32\"><title>Camera " + std::to_string(c.camera) + ": " +
             XmlText(SpanText(span)) + " (blocks " + std::to_string(span.firstBlock) + "-" +
             std::to_string(span.lastBlock) + ")</title></rect>\n";
    }
  }
  out += "<text x=\"10\" y=\"" + Number(bottom + 22) +
         "\" fill=\"#555555\">Green: blocks holding images of the camera (recorder's local time).</text>\n</svg>\n";
  return out;
}

bool WriteOutputText(platform::FileSystem& fs, const std::string& path, const std::string& text, std::string* why) {
  const std::string folder = platform::FolderOf(path).empty() ? std::string("./") : platform::FolderOf(path);
  const platform::NameKind kind = fs.KindOf(path);
  if (kind != platform::NameKind::Missing && kind != platform::NameKind::RegularFile) {
    *why = "'" + path + "' is a link, folder or device: nothing was written there.";
    return false;
  }
  *why = "The picture could not be written to '" + path + "'.";
  std::unique_ptr<platform::NewFile> file = fs.CreateNew(folder, ".trimora-svg-");
  if (!file) return false;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (file->Write(bytes) != bytes.size() || !file->Sync()) return false;
  switch (file->Publish(path, true)) {
    case platform::PublishStatus::Published: break;
    case platform::PublishStatus::TargetNotRegular:
      *why = "'" + path + "' is a link, folder or device: nothing was written there.";
      return false;
    default: return false;
  }
  const bool closed = file->Close();
  return fs.SyncFolder(folder) && closed;
}

}  // namespace trimora::cli

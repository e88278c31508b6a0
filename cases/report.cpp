#include "cases/report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace trimora::cases {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kSlots = 24;  // columns of the coverage picture

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Text(const Json& j, const char* key) {
  const auto at = j.find(key);
  if (at == j.end() || at->is_null()) return "";
  return at->is_string() ? at->get<std::string>() : at->dump();
}

// A recorder time "YYYY-MM-DD HH:MM:SS" as seconds on its own clock.
std::optional<std::int64_t> Seconds(const std::string& t) {
  std::tm tm{};
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm));
}

std::string Cameras(const Json& list) {
  if (!list.is_array()) return "all";
  std::string out;
  for (const Json& c : list) out += (out.empty() ? "" : ", ") + c.dump();
  return out.empty() ? "none" : out;
}

std::string Row(std::initializer_list<std::string> cells, bool head = false) {
  std::string out = "<tr>";
  for (const std::string& c : cells) out += (head ? "<th align=\"left\">" : "<td>") + c + (head ? "</th>" : "</td>");
  return out + "</tr>\n";
}

// Per kept camera a row of slots over the item's range: filled where an
// excerpt that keeps the camera covers the slot's time.
std::string Coverage(const Json& item) {
  const auto from = Seconds(Text(item, "from")), to = Seconds(Text(item, "to"));
  const Json& excerpts = item["excerpts"];
  if (!from || !to || *to < *from || !excerpts.is_array() || excerpts.empty()) return "";
  std::vector<int> cameras;
  for (const Json& x : excerpts)
    for (const Json& c : x.value("cameras", Json::array()))
      if (c.is_number_integer() && std::find(cameras.begin(), cameras.end(), c.get<int>()) == cameras.end())
        cameras.push_back(c.get<int>());
  std::sort(cameras.begin(), cameras.end());
  const double span = static_cast<double>(*to - *from + 1) / kSlots;
  std::string out = "<table cellspacing=\"0\" cellpadding=\"0\" style=\"font-size: 7pt\">\n";
  for (const int camera : cameras) {
    // One run of full blocks per stretch of slots kept or not, so that the
    // picture is one line of text per camera.
    out += "<tr><td width=\"70\">camera " + std::to_string(camera) + "&nbsp;</td><td style=\"font-family: monospace\">";
    std::optional<bool> run;
    for (int s = 0; s < kSlots; ++s) {
      const double a = static_cast<double>(*from) + s * span, b = a + span;
      bool kept = false;
      for (const Json& x : excerpts) {
        const auto xs = Seconds(Text(x, "start")), xe = Seconds(Text(x, "end"));
        bool has = false;
        for (const Json& c : x.value("cameras", Json::array())) has = has || (c.is_number_integer() && c == camera);
        if (has && xs && xe && static_cast<double>(*xs) < b && static_cast<double>(*xe) + 1 > a) kept = true;
      }
      if (run != kept) {
        out += std::string(run ? "</span>" : "") + "<span style=\"color: " + (kept ? "#2e7d32" : "#d0d0d0") + "\">";
        run = kept;
      }
      out += "\u2588";
    }
    out += "</span></td></tr>\n";
  }
  return out + "</table>\n<p style=\"font-size: 7pt\">From " + Escaped(Text(item, "from")) + " (left) to " +
         Escaped(Text(item, "to")) + " (right), " + std::to_string(kSlots) +
         " equal parts; green: an excerpt keeps the camera there.</p>\n";
}

}  // namespace

std::string ReportHtml(const Json& manifest, const std::string& package) {
  const Json custody = manifest.value("custody", Json::object());
  const Json exported = manifest.value("exported", Json::object());
  const std::string reference = Text(custody, "reference");
  std::string h;
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>Hand-over report: case " + Escaped(reference) +
       "</title></head>\n<body style=\"font-family: sans-serif; font-size: 9pt\">\n";
  h += "<h1>Hand-over report: case " + Escaped(reference) + "</h1>\n";
  h += "<table cellpadding=\"2\">\n";
  h += Row({"Case reference", Escaped(reference)});
  h += Row({"Operator", Escaped(Text(custody, "operator"))});
  h += Row({"Requested by", Escaped(Text(custody, "requested_by"))});
  h += Row({"Notes", Escaped(Text(custody, "notes"))});
  h += Row({"Exported", Escaped(Text(exported, "local_time")) + " (" + Escaped(Text(exported, "zone")) +
                            "), by " + Escaped(Text(exported, "user")) + " on " + Escaped(Text(exported, "host"))});
  const Json program = manifest.value("program", Json::object());
  h += Row({"Program", Escaped(Text(program, "name") + " " + Text(program, "version"))});
  h += Row({"Package", Escaped(package)});
  const bool sealed = manifest.value("sealed", false);
  h += Row({"Seal", sealed ? "sealed with the key of fingerprint (SHA-256 of its public key)<br><tt>" +
                                 Escaped(Text(manifest, "seal_key_sha256")) + "</tt>"
                           : std::string("not sealed")});
  h += "</table>\n";
  h += "<p>Times are the recorder's own, as it wrote them into the capture files; the time of the export is this "
       "computer's local time with its zone.</p>\n";

  for (const Json& item : manifest.value("items", Json::array())) {
    h += "<h2>Item " + Text(item, "item") + "</h2>\n<table cellpadding=\"2\">\n";
    h += Row({"Range asked for", Escaped(Text(item, "from")) + " to " + Escaped(Text(item, "to"))});
    h += Row({"Cameras", Escaped(Cameras(item.value("cameras", Json())))});
    std::string sources;
    for (const Json& s : item.value("sources", Json::array()))
      sources += (sources.empty() ? "" : "<br>") + Escaped(s.is_string() ? s.get<std::string>() : s.dump());
    h += Row({"Sources", sources});
    h += "</table>\n";
    h += "<h3>Coverage of the kept cameras</h3>\n" + Coverage(item);
    h += "<h3>Excerpts</h3>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" style=\"font-size: 7pt\">\n";
    h += Row({"Excerpt", "Source", "Blocks kept", "Recorded", "Cameras", "Bytes", "SHA-256"}, true);
    for (const Json& x : item.value("excerpts", Json::array()))
      h += Row({Escaped(Text(x, "name")), Escaped(Text(x, "source")),
                Text(x, "first_block") + "-" + Text(x, "last_block") + " (" + Escaped(Text(x, "engine")) + ")",
                Escaped(Text(x, "start")) + " to " + Escaped(Text(x, "end")), Escaped(Cameras(x.value("cameras", Json()))),
                Text(x, "size"), "<tt>" + Escaped(Text(x, "sha256")) + "</tt>"});
    h += "</table>\n";
    const Json gaps = item.value("gaps", Json::array()), overlaps = item.value("overlaps", Json::array());
    if (gaps.empty() && overlaps.empty()) h += "<p>No gaps and no overlaps in the range.</p>\n";
    for (const Json& g : gaps)
      h += "<p>Gap: no capture file holds " + Escaped(Text(g, "from")) + " to " + Escaped(Text(g, "to")) + ".</p>\n";
    for (const Json& o : overlaps)
      h += "<p>Overlap: " + Escaped(Text(o, "a")) + " and " + Escaped(Text(o, "b")) + " both hold " +
           Escaped(Text(o, "from")) + " to " + Escaped(Text(o, "to")) + "; both are cut.</p>\n";
  }

  h += "<h2>How to check this package</h2>\n<p>With Trimora, in the folder that holds the package "
       "(the key is the operator's public key, the folder the recordings):</p>\n";
  h += "<pre>trimora-cli verify " + Escaped(package) + (sealed ? " --key OPERATOR.pub" : "") +
       " [--sources RECORDINGS_FOLDER]</pre>\n";
  h += "<p>It says <b>Verified</b> on its last line only when every file is whole, nothing is missing or added and "
       "every excerpt is what its record says. Without Trimora, every file's SHA-256:</p>\n";
  h += "<pre>cd " + Escaped(package) + " &amp;&amp; sha256sum -c SHA256SUMS</pre>\n";
  h += "</body></html>\n";
  return h;
}

}  // namespace trimora::cases

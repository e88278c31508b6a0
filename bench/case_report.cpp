// The hand-over report of a case of 50 items, two excerpts each: the time
// to make its HTML from the manifest and to lay it out and write it as PDF
// (best of 5 runs). Prints the figures and the PDF's size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cases/report.h"
#include "cases/report_pdf.h"

int main() {
  using Json = nlohmann::ordered_json;
  using Clock = std::chrono::steady_clock;
  Json manifest;
  manifest["format"] = "trimora-case-manifest/1";
  manifest["program"] = Json{{"name", "Trimora"}, {"version", "bench"}};
  manifest["exported"] = Json{{"local_time", "2026-05-16T09:00:00+02:00"}, {"zone", "CEST"}, {"host", "h"}, {"user", "u"}};
  manifest["custody"] = Json{{"reference", "BENCH-50"}, {"operator", "O"}, {"requested_by", "R"}, {"notes", ""}};
  manifest["sealed"] = true;
  manifest["seal_key_sha256"] = std::string(64, 'a');
  Json items = Json::array();
  for (int i = 1; i <= 50; ++i) {
    Json excerpts = Json::array();
    for (int k = 0; k < 2; ++k) {
      const std::string h = k == 0 ? "14:00:00" : "14:20:00", e = k == 0 ? "14:19:59" : "14:40:00";
      excerpts.push_back(Json{{"name", "20260515-" + std::to_string(i) + "_item" + std::to_string(i) + ".60D"},
                              {"source", "/rec/000" + std::to_string(k) + ".60D"},
                              {"first_block", 1}, {"last_block", 600}, {"start", "2026-05-15 " + h},
                              {"end", "2026-05-15 " + e}, {"engine", "camera-filter"},
                              {"cameras", Json::array({1, 3, 5, 7, 9, 11, 13, 15})}, {"size", 1258291200},
                              {"sha256", std::string(64, 'b')}});
    }
    items.push_back(Json{{"item", i}, {"from", "2026-05-15 14:00:00"}, {"to", "2026-05-15 14:40:00"},
                         {"cameras", Json::array({1, 3, 5, 7, 9, 11, 13, 15})}, {"sources", Json::array({"/rec"})},
                         {"excerpts", excerpts}, {"gaps", Json::array()}, {"overlaps", Json::array()}});
  }
  manifest["items"] = items;
  const std::string dir = std::filesystem::temp_directory_path() / "trimora-bench-report";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  double bestHtml = 1e9, bestPdf = 1e9;
  std::uintmax_t size = 0;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    const std::string html = trimora::cases::ReportHtml(manifest, "BENCH-50");
    const auto t1 = Clock::now();
    const std::string pdf = dir + "/r" + std::to_string(run) + ".pdf";
    if (const std::string why = trimora::cases::WriteReportPdf(html, pdf); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    const auto t2 = Clock::now();
    bestHtml = std::min(bestHtml, std::chrono::duration<double>(t1 - t0).count());
    bestPdf = std::min(bestPdf, std::chrono::duration<double>(t2 - t1).count());
    size = std::filesystem::file_size(pdf);
  }
  std::printf("report of 50 items (100 excerpts, 8 cameras each): HTML %.3f s, PDF %.3f s (%ju bytes), best of 5\n",
              bestHtml, bestPdf, size);
  std::filesystem::remove_all(dir);
  return 0;
}

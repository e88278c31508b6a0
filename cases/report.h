// The hand-over report of a case package, made from its manifest, so that
// it shows exactly the manifest's names, sizes and hashes: the custody
// details; per item the sources, the range asked for and the blocks kept,
// the cameras, a coverage picture of the kept cameras over the range, each
// excerpt's name, size and SHA-256; the seal's key fingerprint; the gaps
// and overlaps; and the commands a receiver runs to check the package.
// Times are the recorder's, as the manifest holds them, beside the
// export's own local time and zone.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace trimora::cases {

inline constexpr const char* kReportHtmlName = "case-report.html";
inline constexpr const char* kReportPdfName = "case-report.pdf";

// The report as one HTML page (HTML 4 with inline styles, which Qt's text
// document lays out for the PDF as well) for the package folder named
// package, from its manifest.
std::string ReportHtml(const nlohmann::ordered_json& manifest, const std::string& package);

// Writes the report's HTML as a PDF at path; "" when written, else why not.
using PdfWriter = std::function<std::string(const std::string& html, const std::string& path)>;

}  // namespace trimora::cases

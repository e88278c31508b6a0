// The hand-over report as PDF, laid out from its HTML by Qt's text document
// and written by Qt's own PDF writer (A4, the program's own fonts).
#pragma once

#include <string>

namespace trimora::cases {

// Writes html as a PDF at path (a new file); "" when written, else why not.
// Needs no display: without a Qt application one is made on the offscreen
// platform for the rest of the process.
std::string WriteReportPdf(const std::string& html, const std::string& path);

// Makes that application (a Qt GUI application on the offscreen platform)
// when the process has none yet; nothing otherwise.
void MakeQtApplication();

}  // namespace trimora::cases

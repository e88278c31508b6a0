#include "cli/verify_package.h"

#include <iomanip>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "evidence/package_check.h"
#include "evidence/record.h"
#include "platform/posix/posix_files.h"
#include "platform/utf8.h"

namespace trimora::cli {
namespace {

std::string Named(const evidence::PackageFinding& f) {
  return (f.file.empty() ? "" : "'" + platform::Utf8Escaped(f.file) + "' ") + platform::Utf8Escaped(f.what);
}

std::string Structure(const evidence::PackageExcerpt& e) {
  return e.report.blocks == 0 && !e.report.structureSound ? "not checked" : e.report.structureSound ? "sound" : "unsound";
}

}  // namespace

int RunPackageVerify(const std::string& package, const std::vector<std::string>& sources, const std::string& key,
                     bool json) {
  platform::PosixFileSystem fs;
  const evidence::PackageReport r = evidence::VerifyPackage(fs, {package, sources, key});
  const bool ok = r.ok();
  const std::string provenance = !r.sourcesChecked ? "not checked" : ok ? "proven" : "not proven";
  const std::string verdict =
      ok ? "Verified: case " + platform::Utf8Escaped(r.reference) + ", " + std::to_string(r.excerpts.size()) +
               " excerpt" + (r.excerpts.size() == 1 ? "" : "s") + ", every file as SHA256SUMS and the manifest say" +
               (r.sourcesChecked ? ", every excerpt proven from its source" : "")
         : std::string("NOT verified") + (r.complete ? "" : " (the package is incomplete)") + ": " +
               Named(r.problems.front());
  if (json) {
    nlohmann::ordered_json j;
    evidence::PutName(j, "package", package);
    j["verified"] = ok;
    j["complete"] = r.complete;
    if (!ok) j["reason"] = Named(r.problems.front());
    j["reference"] = platform::Utf8Escaped(r.reference);
    j["manifest"] = r.manifest;
    j["seal"] = r.seal;
    j["files"] = r.files;
    j["sources"] = provenance;
    nlohmann::ordered_json excerpts = nlohmann::ordered_json::array();
    for (const evidence::PackageExcerpt& e : r.excerpts) {
      nlohmann::ordered_json x;
      x["name"] = platform::Utf8Escaped(e.name);
      x["item"] = e.item;
      x["size"] = e.size;
      x["sha256"] = e.sha256;
      x["verified"] = e.ok();
      x["record"] = e.report.record;
      x["structure"] = Structure(e);
      x["signature"] = e.report.signature;
      x["provenance"] = e.report.provenance;
      x["source"] = e.sourceUsed.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(platform::Utf8Escaped(e.sourceUsed));
      excerpts.push_back(x);
    }
    j["excerpts"] = excerpts;
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const evidence::PackageFinding& f : r.problems)
      problems.push_back({{"file", f.file.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(platform::Utf8Escaped(f.file))},
                          {"what", platform::Utf8Escaped(f.what)}});
    j["problems"] = problems;
    std::cout << j.dump(2) << "\n";
  } else {
    std::cout << "Package:    " << platform::Utf8Escaped(package) << " (case " << platform::Utf8Escaped(r.reference)
              << ", " << r.excerpts.size() << " excerpts, " << r.files << " files in SHA256SUMS)\n"
              << "Manifest:   " << r.manifest << "\nSeal:       " << r.seal << "\nSources:    " << provenance
              << "\n\n";
    std::ostringstream table;
    table << std::left << std::setw(5) << "Item" << std::setw(48) << "Excerpt" << std::right << std::setw(12) << "Bytes"
          << "  " << std::left << std::setw(9) << "Record" << std::setw(12) << "Structure" << std::setw(13) << "Seal"
          << std::setw(12) << "Provenance" << "Verdict\n";
    for (const evidence::PackageExcerpt& e : r.excerpts)
      table << std::left << std::setw(5) << e.item << std::setw(48) << platform::Utf8Escaped(e.name) << std::right
            << std::setw(12) << e.size << "  " << std::left << std::setw(9) << e.report.record << std::setw(12)
            << Structure(e) << std::setw(13) << e.report.signature << std::setw(12) << e.report.provenance
            << (e.ok() ? "Verified" : "NOT verified") << "\n";
    std::cout << table.str();
    for (const evidence::PackageFinding& f : r.problems) std::cout << "Problem:    " << Named(f) << "\n";
    std::cout << verdict << "\n";
  }
  std::cout << std::flush;
  if (!ok) std::cerr << "trimora-cli verify: " << Named(r.problems.front()) << "\n";
  return ok && std::cout ? 0 : 1;
}

}  // namespace trimora::cli

#include "cli/verify_package.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "disc/iso_image.h"
#include "evidence/package_check.h"
#include "evidence/record.h"
#include "platform/utf8.h"

extern char** environ;

namespace trimora::cli {
namespace {

std::string Named(const evidence::PackageFinding& f) {
  std::string named;
  if (!f.file.empty()) named.append("'").append(platform::Utf8Escaped(f.file)).append("' ");
  return named.append(platform::Utf8Escaped(f.what));
}

std::string Structure(const evidence::PackageExcerpt& e) {
  return e.report.blocks == 0 && !e.report.structureSound ? "not checked" : e.report.structureSound ? "sound" : "unsound";
}

// The package an ISO 9660 image holds, taken out of it into a private
// folder: its root, or the one folder at its root that holds a manifest.
// The image is read by the program's own reader, and every file taken out
// is held to the size and SHA-256 that reader found in the image, so that
// what is checked is what the image holds. "" on success, else why not;
// *package is the folder to check.
std::string TakeOutOfImage(platform::FileSystem& fs, const std::string& image, const std::string& folder,
                           std::string* package) {
  std::unique_ptr<platform::File> in = fs.OpenRead(image);
  if (!in) return "the image cannot be read: " + fs.LastError().Reason();
  std::string why;
  const auto entries = disc::ReadImage(*in, &why);
  if (!entries) return "no ISO 9660 image: " + why;
  std::string prefix;
  if (!entries->count(evidence::kCaseManifestName)) {
    for (const auto& [path, entry] : *entries)
      if (path.size() > std::strlen(evidence::kCaseManifestName) &&
          path.ends_with(std::string("/") + evidence::kCaseManifestName) &&
          std::count(path.begin(), path.end(), '/') == 1) {
        if (!prefix.empty()) return "the image holds more than one case package";
        prefix = path.substr(0, path.find('/') + 1);
      }
  }
  const std::string out = folder + "/image";
  std::vector<std::string> store{"xorriso", "-abort_on", "FAILURE", "-osirrox", "on", "-indev", image, "-extract",
                                 "/", out};
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "xorriso", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return "xorriso, which takes the files out of the image, cannot be started";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "xorriso could not take the files out of the image";
  // Every file as the image holds it; the checker names any other.
  for (const auto& [path, entry] : *entries) {
    if (entry.kind != disc::ImageEntry::Kind::File) continue;
    const std::string taken = out + "/" + path;
    platform::NameInfo info;
    if (!fs.InfoOf(taken, &info) || static_cast<std::int64_t>(info.size) != entry.size ||
        disc::FileSha256(fs, taken) != entry.sha256)
      return "'" + platform::Utf8Escaped(path) + "' taken out of the image is not what the image holds";
  }
  *package = out + (prefix.empty() ? "" : "/" + prefix.substr(0, prefix.size() - 1));
  return "";
}

}  // namespace

int RunPackageVerify(platform::FileSystem& fs, const std::string& package, const std::vector<std::string>& sources,
                     const std::string& key, bool json) {
  evidence::PackageReport r;
  if (fs.IsDirectory(package)) {
    r = evidence::VerifyPackage(fs, {package, sources, key});
  } else {
    // An image: its files in a private folder of this run, removed after.
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/trimora-verify-XXXXXX";
    if (!::mkdtemp(templ.data())) {
      std::cerr << "trimora-cli verify: no private folder for the image's files: " << std::strerror(errno) << "\n";
      return 1;
    }
    std::string folder;
    const std::string why = TakeOutOfImage(fs, package, templ, &folder);
    if (why.empty()) r = evidence::VerifyPackage(fs, {folder, sources, key});
    else r.problems.push_back({"", why});
    fs.RemoveFolder(templ);
  }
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

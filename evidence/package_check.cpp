#include "evidence/package_check.h"

#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "evidence/record.h"
#include "evidence/seal.h"
#include "evidence/sums.h"
#include "platform/utf8.h"

namespace trimora::evidence {

namespace {

using Json = nlohmann::json;

// Every entry below folder (relative path prefix): regular files into
// *files, anything else that is no folder (links, devices) into *others.
bool ListTree(platform::FileSystem& fs, const std::string& folder, const std::string& prefix,
              std::set<std::string>* files, std::set<std::string>* others) {
  std::vector<platform::FolderEntry> entries;
  if (!fs.ListFolder(folder, &entries)) return false;
  for (const platform::FolderEntry& e : entries) {
    const std::string name = prefix + e.name;
    if (e.kind == platform::EntryKind::File) files->insert(name);
    else if (e.kind == platform::EntryKind::Other) others->insert(name);
    else if (!ListTree(fs, folder + "/" + e.name, name + "/", files, others)) others->insert(name);
  }
  return true;
}

// A name the manifest gives for a file of the package: one plain name, no
// folder, nothing that leads out.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Text(const Json& j, const char* key) {
  const auto at = j.find(key);
  return at != j.end() && at->is_string() ? at->get<std::string>() : std::string();
}

std::int64_t Number(const Json& j, const char* key) {
  const auto at = j.find(key);
  return at != j.end() && at->is_number_integer() ? at->get<std::int64_t>() : -1;
}

// The runs of 64 lowercase hex digits in text (hashes as the report shows
// them).
std::set<std::string> HashesIn(const std::string& text) {
  std::set<std::string> out;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      ++run;
      continue;
    }
    if (run == 64) out.insert(text.substr(i - 64, 64));
    run = 0;
  }
  return out;
}

// The source files below the folders (or the files) given, by file name.
std::multimap<std::string, std::string> SourcesByName(platform::FileSystem& fs, const std::vector<std::string>& given) {
  std::multimap<std::string, std::string> out;
  for (const std::string& g : given) {
    std::string root = g;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!fs.IsDirectory(root)) {
      out.emplace(BaseName(root), root);
      continue;
    }
    std::set<std::string> files, others;
    ListTree(fs, root, "", &files, &others);
    for (const std::string& f : files) out.emplace(BaseName(f), root + "/" + f);
  }
  return out;
}

PackageReport CheckPackage(platform::FileSystem& fs, const PackageRequest& request) {
  PackageReport out;
  auto problem = [&](std::string file, std::string what) { out.problems.push_back({std::move(file), std::move(what)}); };
  std::string root = request.package;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (!fs.IsDirectory(root)) {
    problem("", "'" + platform::Utf8Escaped(request.package) + "' is no package folder");
    return out;
  }
  const std::string name = BaseName(root);
  const bool working = name.size() > std::string(kPackageWorkingSuffix).size() &&
                       name.find(kPackageWorkingSuffix) != std::string::npos;
  std::set<std::string> files, others;
  if (!ListTree(fs, root, "", &files, &others)) {
    problem("", "the package's folder cannot be listed: " + fs.LastError().Reason());
    return out;
  }

  // The manifest, and the files it makes part of the package.
  Json manifest;
  std::string manifestText;
  if (!files.count(kCaseManifestName)) {
    problem(kCaseManifestName, "missing: the package is incomplete");
  } else if (!fs.ReadFile(root + "/" + kCaseManifestName, &manifestText)) {
    problem(kCaseManifestName, "cannot be read: " + fs.LastError().Reason());
  } else {
    manifest = Json::parse(manifestText, nullptr, false);
    if (!manifest.is_object() || Text(manifest, "format") != kCaseManifestFormat || !manifest.contains("items") ||
        !manifest["items"].is_array()) {
      out.manifest = "damaged";
      problem(kCaseManifestName, "damaged: not a case manifest of this format");
      manifest = Json();
    } else {
      out.manifest = "checked";
    }
  }
  // What the manifest says files hash to, to tell a changed file from a
  // changed line of SHA256SUMS.
  std::map<std::string, std::string> witness;
  if (manifest.is_object())
    for (const Json& item : manifest["items"])
      if (item.is_object() && item.contains("excerpts") && item["excerpts"].is_array())
        for (const Json& x : item["excerpts"])
          if (x.is_object()) {
            witness[Text(x, "name")] = Text(x, "sha256");
            witness[Text(x, "name") + ".record.json"] = Text(x, "record_sha256");
          }

  // SHA256SUMS: every file it lists is there and holds what it says.
  std::map<std::string, std::string> sums;
  std::string sumsText;
  if (!files.count(kSumsFileName)) {
    problem(kSumsFileName, "missing: the package is incomplete");
  } else if (!fs.ReadFile(root + "/" + kSumsFileName, &sumsText)) {
    problem(kSumsFileName, "cannot be read: " + fs.LastError().Reason());
  } else {
    std::size_t bad = 0;
    if (auto parsed = ParseSums(sumsText, &bad)) sums = std::move(*parsed);
    else problem(kSumsFileName, "damaged: line " + std::to_string(bad) + " is no sha256sum line");
  }
  out.files = static_cast<std::int64_t>(sums.size());
  std::map<std::string, std::string> hashes;  // file -> its hash now
  for (const auto& [file, hash] : sums) {
    if (!files.count(file)) {
      problem(file, "missing: SHA256SUMS lists it");
      continue;
    }
    platform::Error answer;
    const std::optional<std::string> now = HashOfFile(fs, root + "/" + file, &answer);
    if (!now) problem(file, "cannot be read: " + answer.Reason());
    else if (*now == hash) hashes[file] = *now;
    else if (const auto w = witness.find(file); w != witness.end() && w->second == *now)
      problem(kSumsFileName, "changed: its line for '" + platform::Utf8Escaped(file) +
                                 "' is not that file's SHA-256, which the manifest holds");
    else problem(file, "changed: its SHA-256 is not the one in SHA256SUMS");
  }
  for (const std::string& f : files)
    if (f != kSumsFileName && !sums.count(f) && !sumsText.empty()) problem(f, "added: SHA256SUMS does not list it");
  for (const std::string& f : others) problem(f, "added: no regular file");

  out.complete = !working && files.count(kSumsFileName) && files.count(kCaseManifestName);
  if (working) problem("", "the package is incomplete: its folder still has the export's working name");
  if (!manifest.is_object()) return out;

  const Json custody = manifest.value("custody", Json::object());
  out.reference = custody.is_object() ? Text(custody, "reference") : "";
  const bool sealed = manifest.contains("sealed") && manifest["sealed"].is_boolean() && manifest["sealed"].get<bool>();
  std::set<std::string> expected{kSumsFileName, kCaseManifestName};
  auto expect = [&](const std::string& file) {
    expected.insert(file);
    if (!files.count(file) && !sums.count(file)) problem(file, "missing: the package's manifest makes it part of it");
  };
  if (sealed) expect(std::string(kCaseManifestName) + ".sig");

  // The manifest's seal.
  if (!sealed) {
    out.seal = "unsealed";
  } else if (!request.key.empty()) {
    if (!files.count(std::string(kCaseManifestName) + ".sig")) {
      out.seal = "missing";
    } else {
      const std::string why =
          CheckSignatureOf(fs, request.key, manifestText, root + "/" + kCaseManifestName + ".sig");
      out.seal = why.empty() ? "good" : "bad";
      if (!why.empty()) problem(std::string(kCaseManifestName) + ".sig", "the manifest's seal does not hold: " + why);
    }
  }

  // Each excerpt: its files, the excerpt checker's verdict, its record's
  // case and hash, and with the sources its provenance.
  const std::multimap<std::string, std::string> sources = SourcesByName(fs, request.sources);
  out.sourcesChecked = !request.sources.empty();
  std::set<std::string> excerptHashes;
  for (const Json& item : manifest["items"]) {
    if (!item.is_object() || !item.contains("excerpts") || !item["excerpts"].is_array()) {
      problem(kCaseManifestName, "damaged: an item without its excerpts");
      continue;
    }
    for (const Json& x : item["excerpts"]) {
      PackageExcerpt e;
      e.name = x.is_object() ? Text(x, "name") : "";
      e.item = static_cast<std::int32_t>(Number(item, "item"));
      e.source = x.is_object() ? Text(x, "source") : "";
      e.size = x.is_object() ? Number(x, "size") : -1;
      e.sha256 = x.is_object() ? Text(x, "sha256") : "";
      auto bad = [&](std::string file, std::string what) { e.problems.push_back({std::move(file), std::move(what)}); };
      if (!PlainName(e.name)) {
        problem(kCaseManifestName, "damaged: an excerpt's name '" + platform::Utf8Escaped(e.name) +
                                       "' is no plain file name of the package");
        continue;
      }
      excerptHashes.insert(e.sha256);
      const std::string record = e.name + ".record.json";
      // Its files that are missing are named with the package's findings
      // and make the excerpt unverified too.
      std::vector<std::string> own{e.name, e.name + ".sha256", record};
      if (sealed) own.push_back(record + ".sig");
      for (const std::string& f : own) {
        expect(f);
        if (!files.count(f)) bad(f, "missing");
      }
      const std::size_t named = e.problems.size();

      VerifyRequest v;
      v.excerpt = root + "/" + e.name;
      v.key = request.key;
      if (out.sourcesChecked) {
        // A source is the file of the manifest's name and size in the folders given.
        const std::int64_t sourceSize = x.is_object() ? Number(x, "source_size") : -1;
        const auto [from, to] = sources.equal_range(BaseName(e.source));
        for (auto s = from; s != to && v.source.empty(); ++s) {
          platform::NameInfo info;
          if (fs.InfoOf(s->second, &info) && static_cast<std::int64_t>(info.size) == sourceSize) v.source = s->second;
        }
        e.sourceUsed = v.source;
        if (v.source.empty())
          bad(e.name, "its source '" + platform::Utf8Escaped(BaseName(e.source)) + "' (" +
                          std::to_string(sourceSize) + " bytes) is in none of the folders given");
      }
      if (files.count(e.name) && files.count(record)) {
        e.report = Verify(fs, v);
        for (const Finding& f : e.report.problems) bad(e.name, f.what);
        if (out.sourcesChecked && !v.source.empty() && e.report.provenance != "proven")
          bad(e.name, "not proven from its source '" + platform::Utf8Escaped(v.source) + "'");
        std::string recordText, message;
        const auto r = fs.ReadFile(root + "/" + record, &recordText) ? ParseRecord(recordText, &message)
                                                                      : std::nullopt;
        if (!r) {
          bad(record, "its record cannot be read");
        } else {
          if (r->excerptSha256 != e.sha256) bad(e.name, "its record's SHA-256 is not the manifest's");
          if (r->excerptSize != e.size) bad(e.name, "its record's size is not the manifest's");
          const CaseFacts asked{Text(custody, "reference"), Text(custody, "operator"), Text(custody, "requested_by"),
                                Text(custody, "notes"), e.item};
          if (!r->caseFacts || !(*r->caseFacts == asked))
            bad(record, "its record's case is not the manifest's");
        }
        if (const auto h = hashes.find(e.name); h != hashes.end() && h->second != e.sha256)
          bad(e.name, "its SHA-256 is not the manifest's");
      }
      out.problems.insert(out.problems.end(), e.problems.begin() + static_cast<std::ptrdiff_t>(named),
                          e.problems.end());
      out.excerpts.push_back(std::move(e));
    }
  }

  // The report shows the manifest's hashes, and no other.
  if (manifest.contains("report") && manifest["report"].is_array()) {
    const std::string seal = Text(manifest, "seal_key_sha256");
    for (const Json& r : manifest["report"]) {
      const std::string file = r.is_string() ? r.get<std::string>() : std::string();
      if (!PlainName(file)) {
        problem(kCaseManifestName, "damaged: a report's name is no plain file name of the package");
        continue;
      }
      expect(file);
      if (file.size() < 5 || file.compare(file.size() - 5, 5, ".html") != 0 || !files.count(file)) continue;
      std::string html;
      if (!fs.ReadFile(root + "/" + file, &html)) continue;
      const std::set<std::string> shown = HashesIn(html);
      for (const std::string& h : excerptHashes)
        if (!shown.count(h)) problem(file, "the report does not show an excerpt's SHA-256 of the manifest");
      for (const std::string& h : shown)
        if (!excerptHashes.count(h) && h != seal) problem(file, "the report shows a SHA-256 the manifest does not hold");
    }
  }
  for (const std::string& f : files)
    if (!expected.count(f) && sums.count(f)) problem(f, "added: the package's manifest does not hold it");
  return out;
}

}  // namespace

PackageReport VerifyPackage(platform::FileSystem& fs, const PackageRequest& request) {
  try {
    return CheckPackage(fs, request);
  } catch (const std::exception& e) {
    PackageReport out;
    out.problems.push_back({"", std::string("the check could not be finished: ") + e.what()});
    return out;
  }
}

}  // namespace trimora::evidence

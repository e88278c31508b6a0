#include "evidence/record.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/format.h"
#include "evidence/sums.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"
#include "trimora/version.h"

namespace trimora::evidence {

using Json = nlohmann::ordered_json;

namespace {

std::string HexOfBytes(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The bytes of lowercase hex digits, nullopt when text is none.
std::optional<std::string> BytesOfHex(const std::string& text) {
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

void PutName(nlohmann::ordered_json& object, const std::string& key, const std::string& name) {
  if (platform::IsUtf8(name)) {
    object[key] = name;
    return;
  }
  object[key] = platform::Utf8Replaced(name);
  object[key + "_hex"] = HexOfBytes(name);
}

nlohmann::ordered_json ToJson(const Record& r) {
  Json j;
  j["format"] = r.format;
  j["program"] = Json{{"name", r.programName}, {"version", r.programVersion}};
  Json exported{{"local_time", r.exportedLocalTime}};
  PutName(exported, "host", r.host);
  PutName(exported, "user", r.user);
  j["exported"] = exported;
  Json source;
  PutName(source, "path", r.sourcePath);
  source["size"] = r.sourceSize;
  source["modified"] = r.sourceModified;
  j["source"] = source;
  j["range"] = Json{{"first_block", r.firstBlock}, {"last_block", r.lastBlock}, {"start", r.start}, {"end", r.end}};
  j["engine"] = r.engine;
  j["cameras"] = r.cameras;
  Json excerpt;
  PutName(excerpt, "name", r.excerptName);
  excerpt["size"] = r.excerptSize;
  excerpt["sha256"] = r.excerptSha256;
  excerpt["block_size"] = r.blockSize;
  excerpt["block_sha256"] = r.blockSha256;
  j["excerpt"] = excerpt;
  j["source_range_sha256"] = r.sourceRangeSha256 ? Json(*r.sourceRangeSha256) : Json(nullptr);
  j["damaged_images"] = r.damagedImages;
  j["damaged_blocks"] = r.damagedBlocks;
  j["read_errors"] = r.readErrors;
  j["unread_images"] = r.unreadImages;
  if (r.caseFacts)
    j["case"] = Json{{"reference", r.caseFacts->reference}, {"operator", r.caseFacts->operatorName},
                     {"requested_by", r.caseFacts->requestedBy}, {"notes", r.caseFacts->notes},
                     {"item", r.caseFacts->item}};
  return j;
}

std::string RecordText(const Record& record) { return ToJson(record).dump(2) + "\n"; }

namespace {

// Reads the keys of a parsed record, each of the type the record gives it;
// the first one missing or mistyped is named in the error.
struct Reader {
  std::string error;

  const nlohmann::json* Get(const nlohmann::json& obj, const char* key, const std::string& where) {
    if (!error.empty()) return nullptr;
    if (!obj.is_object() || !obj.contains(key)) {
      error = "the key \"" + where + key + "\" is missing";
      return nullptr;
    }
    return &obj.at(key);
  }
  void Bad(const std::string& where, const char* key, const char* type) {
    if (error.empty()) error = "the key \"" + where + key + "\" is not " + type;
  }
  void Text(const nlohmann::json& obj, const char* key, std::string& out, const std::string& where = "") {
    const nlohmann::json* v = Get(obj, key, where);
    if (!v) return;
    if (!v->is_string()) return Bad(where, key, "a text");
    out = v->get<std::string>();
  }
  // A name: its bytes from key + "_hex" when that is there (and the text
  // is then their readable form), else the text.
  void Name(const nlohmann::json& obj, const char* key, std::string& out, const std::string& where) {
    std::string text;
    Text(obj, key, text, where);
    if (!error.empty()) return;
    const std::string hexKey = std::string(key) + "_hex";
    if (!obj.contains(hexKey)) {
      out = text;
      return;
    }
    std::string hex;
    Text(obj, hexKey.c_str(), hex, where);
    if (!error.empty()) return;
    const std::optional<std::string> bytes = BytesOfHex(hex);
    if (!bytes) return Bad(where, hexKey.c_str(), "bytes in lowercase hex digits");
    if (platform::Utf8Replaced(*bytes) != text)
      return Bad(where, key, ("the readable form of \"" + where + hexKey + "\"").c_str());
    out = *bytes;
  }
  // A time in the form the program writes it: the recorder's
  // "YYYY-MM-DD HH:MM:SS", or with zone a local time
  // "YYYY-MM-DDTHH:MM:SS+HH:MM"; empty where it had none to write.
  void Time(const nlohmann::json& obj, const char* key, std::string& out, const std::string& where, bool zone) {
    Text(obj, key, out, where);
    if (!error.empty() || out.empty()) return;
    const std::string form = zone ? "dddd-dd-ddTdd:dd:dd+dd:dd" : "dddd-dd-dd dd:dd:dd";
    bool ok = out.size() == form.size();
    for (std::size_t i = 0; ok && i < form.size(); ++i)
      ok = form[i] == 'd' ? out[i] >= '0' && out[i] <= '9' : form[i] == '+' ? out[i] == '+' || out[i] == '-' : out[i] == form[i];
    auto field = [&](std::size_t at) { return std::stoi(out.substr(at, 2)); };
    if (ok)
      ok = field(5) >= 1 && field(5) <= 12 && field(8) >= 1 && field(8) <= 31 && field(11) <= 23 && field(14) <= 59 &&
           field(17) <= 59;
    if (!ok) Bad(where, key, zone ? "a local time YYYY-MM-DDTHH:MM:SS+HH:MM" : "a recorder time YYYY-MM-DD HH:MM:SS");
  }
  void Hash(const nlohmann::json& obj, const char* key, std::string& out, const std::string& where = "") {
    Text(obj, key, out, where);
    if (error.empty() && !IsHexDigest(out)) Bad(where, key, "a SHA-256 in 64 lowercase hex digits");
  }
  template <typename T>
  void Count(const nlohmann::json& obj, const char* key, T& out, const std::string& where = "") {
    const nlohmann::json* v = Get(obj, key, where);
    if (!v) return;
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0 ||
        v->get<std::int64_t>() > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return Bad(where, key, "a whole number 0 or more");
    out = static_cast<T>(v->get<std::int64_t>());
  }
  const nlohmann::json* Object(const nlohmann::json& obj, const char* key) {
    const nlohmann::json* v = Get(obj, key, "");
    if (v && !v->is_object()) {
      Bad("", key, "an object");
      return nullptr;
    }
    return v;
  }
};

}  // namespace

std::optional<Record> ParseRecord(const std::string& text, std::string* message) {
  // A key twice in one object is no record the program writes (a reader
  // that takes the first and one that takes the last would read two
  // records): the keys of each open object, and the first one repeated.
  std::vector<std::set<std::string>> keys;
  std::string twice;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::object_start) keys.emplace_back();
    if (event == nlohmann::json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == nlohmann::json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
        twice.empty())
      twice = parsed.get<std::string>();
    return true;
  };
  nlohmann::json j = nlohmann::json::parse(text, watch, false);
  if (j.is_discarded() || !j.is_object()) {
    *message = "the record is no JSON object";
    return std::nullopt;
  }
  if (!twice.empty()) {
    *message = "the record has the key \"" + twice + "\" twice in one object";
    return std::nullopt;
  }
  Record r;
  Reader in;
  in.Text(j, "format", r.format);
  if (in.error.empty() && r.format != kRecordFormat) in.error = "the record's format is not " + std::string(kRecordFormat);
  if (const auto* p = in.Object(j, "program")) {
    in.Text(*p, "name", r.programName, "program.");
    in.Text(*p, "version", r.programVersion, "program.");
  }
  if (const auto* e = in.Object(j, "exported")) {
    in.Time(*e, "local_time", r.exportedLocalTime, "exported.", true);
    in.Name(*e, "host", r.host, "exported.");
    in.Name(*e, "user", r.user, "exported.");
  }
  if (const auto* s = in.Object(j, "source")) {
    in.Name(*s, "path", r.sourcePath, "source.");
    in.Count(*s, "size", r.sourceSize, "source.");
    in.Time(*s, "modified", r.sourceModified, "source.", true);
  }
  if (const auto* g = in.Object(j, "range")) {
    in.Count(*g, "first_block", r.firstBlock, "range.");
    in.Count(*g, "last_block", r.lastBlock, "range.");
    in.Time(*g, "start", r.start, "range.", false);
    in.Time(*g, "end", r.end, "range.", false);
    if (in.error.empty() && (r.firstBlock < 1 || r.lastBlock < r.firstBlock))
      in.error = "the record's range " + std::to_string(r.firstBlock) + "-" + std::to_string(r.lastBlock) +
                 " is no range of blocks";
  }
  in.Text(j, "engine", r.engine);
  if (in.error.empty() && r.engine != kEngineBlockCopy && r.engine != kEngineCameraFilter)
    in.error = "the key \"engine\" is neither \"block-copy\" nor \"camera-filter\"";
  if (const auto* c = in.Get(j, "cameras", "")) {
    const bool list = c->is_array() && std::all_of(c->begin(), c->end(), [](const nlohmann::json& v) {
      return v.is_number_integer() && v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= 32;
    });
    if (!list) in.Bad("", "cameras", "a list of camera numbers");
    else r.cameras = c->get<std::vector<int>>();
    // The program lists each kept camera once, in ascending order.
    if (list && std::adjacent_find(r.cameras.begin(), r.cameras.end(), std::greater_equal<int>()) != r.cameras.end())
      in.Bad("", "cameras", "a list of camera numbers in ascending order, each once");
  }
  if (const auto* x = in.Object(j, "excerpt")) {
    in.Name(*x, "name", r.excerptName, "excerpt.");
    in.Count(*x, "size", r.excerptSize, "excerpt.");
    in.Hash(*x, "sha256", r.excerptSha256, "excerpt.");
    in.Count(*x, "block_size", r.blockSize, "excerpt.");
    if (const auto* b = in.Get(*x, "block_sha256", "excerpt.")) {
      const bool list = b->is_array() && std::all_of(b->begin(), b->end(), [](const nlohmann::json& v) {
        return v.is_string() && IsHexDigest(v.get<std::string>());
      });
      if (!list) in.Bad("excerpt.", "block_sha256", "a list of SHA-256 hashes");
      else r.blockSha256 = b->get<std::vector<std::string>>();
    }
  }
  if (const auto* h = in.Get(j, "source_range_sha256", "")) {
    if (!h->is_null()) {
      std::string hex;
      in.Hash(j, "source_range_sha256", hex);
      r.sourceRangeSha256 = hex;
    }
  }
  in.Count(j, "damaged_images", r.damagedImages);
  in.Count(j, "damaged_blocks", r.damagedBlocks);
  in.Count(j, "read_errors", r.readErrors);
  in.Count(j, "unread_images", r.unreadImages);
  if (j.contains("case")) {
    CaseFacts facts;
    if (const auto* c = in.Object(j, "case")) {
      in.Text(*c, "reference", facts.reference, "case.");
      in.Text(*c, "operator", facts.operatorName, "case.");
      in.Text(*c, "requested_by", facts.requestedBy, "case.");
      in.Text(*c, "notes", facts.notes, "case.");
      in.Count(*c, "item", facts.item, "case.");
    }
    r.caseFacts = facts;
  }
  if (!in.error.empty()) {
    *message = in.error;
    return std::nullopt;
  }
  return r;
}

std::string Sha256Line(const Record& record) { return SumsLine(record.excerptSha256, record.excerptName); }

std::string Sha256PathOf(const std::string& excerptPath) { return excerptPath + ".sha256"; }
std::string RecordPathOf(const std::string& excerptPath) { return excerptPath + ".record.json"; }
std::string TaggedNameOf(const std::string& path, const std::string& prefix) {
  const std::string name = platform::LastPathPart(path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  return platform::FolderOf(path) + prefix + HexText(Sha256Of({bytes, name.size()})).substr(0, 16);
}
std::string ReplacingPathOf(const std::string& excerptPath) { return TaggedNameOf(excerptPath, ".trimora-replacing-"); }

std::string LocalTimeText(std::int64_t t) {
  const std::time_t when = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&when, &tm)) return "";
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + zone;
}

ExportFacts CurrentExportFacts() {
  ExportFacts f;
  f.localTime = LocalTimeText(static_cast<std::int64_t>(std::time(nullptr)));
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) f.host = host;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) {
    f.user = pw->pw_name;
  } else if (const char* user = std::getenv("USER")) {
    f.user = user;
  } else {
    f.user = std::to_string(geteuid());
  }
  return f;
}

std::string ModifiedTimeOf(platform::FileSystem& fs, const std::string& path) {
  platform::NameInfo info;
  if (!fs.InfoOf(path, &info)) return "";
  return LocalTimeText(info.modified);
}

Record MakeRecord(platform::FileSystem& fs, const capture::mdlFileProcessing& source,
                  const extract::ExcerptPlan& plan, const extract::ExcerptJob& job, const extract::SaveResult& result,
                  const ExcerptHashes& hashes, const ExportFacts& facts) {
  Record r;
  r.programVersion = kVersion;
  r.exportedLocalTime = facts.localTime;
  r.host = facts.host;
  r.user = facts.user;
  const std::string absolute = fs.AbsolutePath(job.source);
  r.sourcePath = absolute.empty() ? job.source : absolute;
  if (platform::NameInfo info; fs.InfoOf(job.source, &info)) {
    r.sourceSize = info.size;
    r.sourceModified = LocalTimeText(info.modified);
  }
  r.firstBlock = job.first;
  r.lastBlock = job.last;
  auto recorderTime = [](capture::DateTime t) {
    std::string text = capture::IsoDateTimeText(t);
    if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    return text;
  };
  const auto first = static_cast<std::size_t>(job.first), last = static_cast<std::size_t>(job.last);
  if (first < source.gBlockStartTimes.size()) r.start = recorderTime(source.gBlockStartTimes[first]);
  if (last < source.gBlockEndTimes.size()) r.end = recorderTime(source.gBlockEndTimes[last]);
  r.engine = plan.cameraFilter ? kEngineCameraFilter : kEngineBlockCopy;
  for (int c = 0; c < 32; ++c)
    if (plan.keptCameras >> c & 1u) r.cameras.push_back(c + 1);
  r.excerptName = platform::LastPathPart(job.target);
  r.excerptSize = hashes.size;
  r.excerptSha256 = hashes.sha256;
  r.blockSize = capture::BlockSize;
  r.blockSha256 = hashes.blockSha256;
  if (!plan.cameraFilter && result.readErrors == 0 &&
      hashes.size == (std::int64_t{job.last} - job.first + 1) * capture::BlockSize)
    r.sourceRangeSha256 = hashes.sha256;
  r.damagedImages = result.damagedImages;
  r.damagedBlocks = result.damagedBlocks;
  r.readErrors = result.readErrors;
  r.unreadImages = result.unreadImages;
  return r;
}

namespace {

constexpr const char* kNotHashedDetail = "it is not the file that was hashed while it was written";

}  // namespace

platform::Error CheckRecordNames(platform::FileSystem& fs, const std::string& excerptPath, bool replace) {
  for (const std::string& path : {Sha256PathOf(excerptPath), RecordPathOf(excerptPath)}) {
    const platform::NameKind kind = fs.KindOf(path);
    if (kind == platform::NameKind::TooLong) return {"look at", path, ENAMETOOLONG};
    if (kind == platform::NameKind::NotPermitted) return {"look at", path, EACCES};
    if (kind != platform::NameKind::Missing && !(replace && kind == platform::NameKind::RegularFile))
      return {"create", path, EEXIST};
  }
  return {};
}

platform::Error WriteRecordFiles(platform::FileSystem& fs, const std::string& excerptPath, const Record& record) {
  const std::string sums = Sha256PathOf(excerptPath), json = RecordPathOf(excerptPath);
  if (platform::Error taken = CheckRecordNames(fs, excerptPath, false)) return taken;
  // Each file written whole before it takes its name, so that a kill leaves
  // no part of one under it.
  platform::Error failed = platform::PublishWholeFile(fs, sums, Sha256Line(record), false, WorkingPrefixOf(sums));
  if (!failed) failed = platform::PublishWholeFile(fs, json, RecordText(record), false, WorkingPrefixOf(json));
  if (failed) return failed;
  const std::string folder = platform::FolderOf(excerptPath);
  if (!fs.SyncFolder(folder.empty() ? "./" : folder)) return platform::Failed("flush the folder of", excerptPath, fs.LastError());
  return {};
}

platform::Error WriteExportRecord(platform::FileSystem& fs, const capture::mdlFileProcessing& source,
                                  const extract::ExcerptPlan& plan, const extract::ExcerptJob& job,
                                  const std::string& writtenAt, const extract::SaveResult& result,
                                  const ExcerptHashes& hashes, const std::optional<CaseFacts>& caseFacts) {
  std::unique_ptr<platform::File> excerpt = fs.OpenRead(writtenAt);
  if (!excerpt || excerpt->Size() != hashes.size) return {"check", writtenAt, 0, kNotHashedDetail};
  excerpt.reset();
  Record record = MakeRecord(fs, source, plan, job, result, hashes, CurrentExportFacts());
  record.caseFacts = caseFacts;
  return WriteRecordFiles(fs, writtenAt, record);
}

std::string RecordProblem(const platform::Error& e) {
  if (!e) return "";
  const std::string name = "'" + e.path + "'";
  if (e.operation == "hash") return e.detail;
  if (e.operation == "check") return name + " is not the file that was hashed while it was written";
  if (e.operation == "look at")
    return name + " " + platform::NameProblem(e.code == ENAMETOOLONG ? platform::NameKind::TooLong
                                                                      : platform::NameKind::NotPermitted);
  if (e.operation == "flush the folder of") return "the folder of " + name + " could not be flushed";
  if (e.operation == "create") {
    if (e.code == EEXIST) return name + " exists already";
    if (e.code == ENOENT || e.code == ENOTDIR) return name + " could not be created: its folder is not found";
    return name + " could not be created";
  }
  return name + " could not be written";
}

}  // namespace trimora::evidence

#include "cases/case.h"

#include <nlohmann/json.hpp>

#include "cases/text_file.h"
#include "platform/utf8.h"

namespace trimora::cases {

using Json = nlohmann::ordered_json;

namespace {

std::string ItemName(std::size_t i) { return "item " + std::to_string(i + 1); }

// Reads the keys of one JSON object, refusing any it is not asked for.
class Keys {
 public:
  Keys(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // The text under key; "" when absent. False after a message.
  bool Text(const char* key, std::string& out, std::string* message) {
    seen_.push_back(key);
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    if (!it->is_string()) return Fail(message, std::string("\"") + key + "\" must be a text");
    out = it->get<std::string>();
    return true;
  }
  bool Time(const char* key, std::optional<capture::DateTime>& out, std::string* message) {
    std::string text;
    if (!Text(key, text, message)) return false;
    if (!object_.contains(key)) return true;
    out = capture::ParseIsoDateTime(text);
    if (!out) return Fail(message, std::string("\"") + key + "\": \"" + text + "\" is not a time \"YYYY-MM-DD HH:MM:SS\"");
    return true;
  }
  const Json* Find(const char* key) {
    seen_.push_back(key);
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  // False when the object holds a key nobody asked for.
  bool NoOthers(std::string* message) {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      bool known = false;
      for (const std::string& k : seen_) known = known || k == it.key();
      if (!known) return Fail(message, "unknown key \"" + platform::Utf8Escaped(it.key()) + "\"");
    }
    return true;
  }
  bool Fail(std::string* message, const std::string& what) {
    *message = (where_.empty() ? "" : where_ + ": ") + what;
    return false;
  }

 private:
  const Json& object_;
  std::string where_;
  std::vector<std::string> seen_;
};

std::optional<CaseItem> ParseItem(const Json& j, std::size_t index, std::string* message) {
  Keys keys(j, ItemName(index));
  if (!j.is_object()) {
    keys.Fail(message, "must be an object");
    return std::nullopt;
  }
  CaseItem item;
  if (!keys.Time("from", item.from, message) || !keys.Time("to", item.to, message)) return std::nullopt;
  if (const Json* cameras = keys.Find("cameras")) {
    if (!cameras->is_array()) {
      keys.Fail(message, "\"cameras\" must be a list of camera numbers 1 to 32");
      return std::nullopt;
    }
    std::uint32_t mask = 0;
    for (const Json& c : *cameras) {
      if (!c.is_number_integer() || c.get<std::int64_t>() < 1 || c.get<std::int64_t>() > 32) {
        keys.Fail(message, "\"cameras\" must be a list of camera numbers 1 to 32");
        return std::nullopt;
      }
      mask |= 1u << (c.get<int>() - 1);
    }
    item.cameras = mask;
  }
  const Json* sources = keys.Find("sources");
  if (sources == nullptr || !sources->is_array()) {
    keys.Fail(message, "\"sources\" must be a list of capture files and folders");
    return std::nullopt;
  }
  for (const Json& s : *sources) {
    if (!s.is_string()) {
      keys.Fail(message, "\"sources\" must be a list of capture files and folders");
      return std::nullopt;
    }
    item.sources.push_back(s.get<std::string>());
  }
  if (!keys.NoOthers(message)) return std::nullopt;
  return item;
}

}  // namespace

std::string RecorderTimeText(capture::DateTime t) {
  std::string text = capture::IsoDateTimeText(t);
  if (text.size() > 10) text[10] = ' ';
  return text;
}

std::string CaseProblem(const Case& c) {
  if (c.custody.reference.find_first_not_of(" \t") == std::string::npos) return "the case has no reference";
  for (const std::string* text : {&c.custody.reference, &c.custody.operatorName, &c.custody.requestedBy,
                                  &c.custody.notes})
    if (!platform::IsUtf8(*text)) return "the custody details must be UTF-8 text";
  if (c.items.empty()) return "the case has no item";
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    const CaseItem& item = c.items[i];
    if (item.sources.empty()) return ItemName(i) + ": no capture file or folder is given";
    for (const std::string& s : item.sources) {
      if (s.empty()) return ItemName(i) + ": a source has no name";
      if (!platform::IsUtf8(s))
        return ItemName(i) + ": the source name '" + platform::Utf8Escaped(s) + "' is not UTF-8";
    }
    if (item.from && item.to && *item.from >= *item.to)
      return ItemName(i) + ": the range must run forwards (\"from\" earlier than \"to\")";
    if (item.cameras && *item.cameras == 0) return ItemName(i) + ": the camera list keeps no camera";
  }
  return "";
}

std::string CaseText(const Case& c) {
  Json j;
  j["format"] = kCaseFormat;
  Json custody;
  custody["reference"] = c.custody.reference;
  custody["operator"] = c.custody.operatorName;
  custody["requested_by"] = c.custody.requestedBy;
  custody["notes"] = c.custody.notes;
  j["custody"] = custody;
  Json items = Json::array();
  for (const CaseItem& item : c.items) {
    Json i;
    if (item.from) i["from"] = RecorderTimeText(*item.from);
    if (item.to) i["to"] = RecorderTimeText(*item.to);
    if (item.cameras) {
      Json cameras = Json::array();
      for (int k = 1; k <= 32; ++k)
        if (*item.cameras >> (k - 1) & 1u) cameras.push_back(k);
      i["cameras"] = cameras;
    }
    i["sources"] = item.sources;
    items.push_back(i);
  }
  j["items"] = items;
  return j.dump(2) + "\n";
}

std::optional<Case> ParseCase(const std::string& text, std::string* message) {
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    *message = "the case file is no JSON";
    return std::nullopt;
  }
  if (!j.is_object() || !j.contains("format") || j["format"] != kCaseFormat) {
    *message = std::string("the file is no case file (its \"format\" is not \"") + kCaseFormat + "\")";
    return std::nullopt;
  }
  Keys top(j, "");
  top.Find("format");
  Case c;
  const Json* custody = top.Find("custody");
  if (custody == nullptr || !custody->is_object()) {
    *message = "the case file has no \"custody\" object";
    return std::nullopt;
  }
  Keys details(*custody, "custody");
  if (!details.Text("reference", c.custody.reference, message) ||
      !details.Text("operator", c.custody.operatorName, message) ||
      !details.Text("requested_by", c.custody.requestedBy, message) ||
      !details.Text("notes", c.custody.notes, message) || !details.NoOthers(message))
    return std::nullopt;
  const Json* items = top.Find("items");
  if (items == nullptr || !items->is_array()) {
    *message = "the case file has no \"items\" list";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < items->size(); ++i) {
    std::optional<CaseItem> item = ParseItem((*items)[i], i, message);
    if (!item) return std::nullopt;
    c.items.push_back(std::move(*item));
  }
  if (!top.NoOthers(message)) return std::nullopt;
  if (std::string problem = CaseProblem(c); !problem.empty()) {
    *message = problem;
    return std::nullopt;
  }
  return c;
}

std::optional<Case> LoadCase(platform::FileSystem& fs, const std::string& path, std::string* message) {
  std::string text;
  if (platform::Error e = ReadSmallFile(fs, path, kMaxCaseFileBytes, &text)) {
    *message = e.Reason();
    return std::nullopt;
  }
  std::optional<Case> c = ParseCase(text, message);
  if (!c) {
    *message = "'" + platform::Utf8Escaped(path) + "': " + *message;
    return std::nullopt;
  }
  const std::string folder = platform::FolderOf(path);
  for (CaseItem& item : c->items)
    for (std::string& source : item.sources)
      if (source[0] != '/') source = folder + source;
  return c;
}

platform::Error SaveCase(platform::FileSystem& fs, const std::string& path, const Case& c) {
  return PublishTextFile(fs, path, CaseText(c), true);
}

}  // namespace trimora::cases

#include "cases/plan_json.h"

#include "evidence/record.h"
#include "platform/utf8.h"

namespace trimora::cases {

using Json = nlohmann::ordered_json;

namespace {

Json Cameras(std::uint32_t mask) {
  Json list = Json::array();
  for (int k = 1; k <= 32; ++k)
    if (mask >> (k - 1) & 1u) list.push_back(k);
  return list;
}

Json Name(const std::string& name) { return platform::Utf8Escaped(name); }

}  // namespace

std::string CameraListText(std::uint32_t mask) {
  std::string out;
  for (int k = 1; k <= 32; ++k)
    if (mask >> (k - 1) & 1u) out += (out.empty() ? "" : ",") + std::to_string(k);
  return out;
}

Json CustodyJson(const Custody& custody) {
  return Json{{"reference", custody.reference},
              {"operator", custody.operatorName},
              {"requested_by", custody.requestedBy},
              {"notes", custody.notes}};
}

Json ItemJson(const Case& c, const CasePlan& plan, std::size_t i) {
  const CaseItem& asked = c.items[i];
  const ItemPlan& item = plan.items[i];
  Json j;
  j["item"] = i + 1;
  j["from"] = RecorderTimeText(item.from);
  j["to"] = RecorderTimeText(item.to);
  j["cameras"] = asked.cameras ? Cameras(*asked.cameras) : Json(nullptr);
  Json sources = Json::array();
  for (const std::string& s : asked.sources) sources.push_back(Name(s));
  j["sources"] = sources;
  Json excerpts = Json::array();
  for (const PlannedExcerpt& e : item.excerpts) {
    Json x;
    x["name"] = e.name;
    x["source"] = Name(plan.sources.files[e.file].path);
    x["first_block"] = e.first;
    x["last_block"] = e.last;
    x["start"] = RecorderTimeText(e.start);
    x["end"] = RecorderTimeText(e.end);
    x["engine"] = e.plan.cameraFilter ? evidence::kEngineCameraFilter : evidence::kEngineBlockCopy;
    x["cameras"] = Cameras(e.plan.keptCameras);
    x["bytes"] = e.bytes;
    excerpts.push_back(x);
  }
  j["excerpts"] = excerpts;
  Json gaps = Json::array();
  for (const Gap& g : item.gaps) gaps.push_back(Json{{"from", RecorderTimeText(g.from)}, {"to", RecorderTimeText(g.to)}});
  j["gaps"] = gaps;
  Json overlaps = Json::array();
  for (const Overlap& o : item.overlaps)
    overlaps.push_back(Json{{"a", Name(plan.sources.files[o.a].path)},
                            {"b", Name(plan.sources.files[o.b].path)},
                            {"from", RecorderTimeText(o.from)},
                            {"to", RecorderTimeText(o.to)}});
  j["overlaps"] = overlaps;
  j["notes"] = item.notes;
  j["problem"] = item.problem.empty() ? Json(nullptr) : Json(item.problem);
  return j;
}

Json PlanJson(const Case& c, const CasePlan& plan) {
  Json j;
  j["custody"] = CustodyJson(c.custody);
  Json items = Json::array();
  for (std::size_t i = 0; i < c.items.size(); ++i) items.push_back(ItemJson(c, plan, i));
  j["items"] = items;
  j["source_notes"] = plan.sources.notes;
  j["problems"] = plan.Problems();
  j["excerpts"] = plan.Excerpts();
  j["bytes"] = plan.Bytes();
  return j;
}

}  // namespace trimora::cases

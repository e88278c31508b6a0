// A case's plan as JSON, the keys of trimora-cli case show --json (listed in
// README.md); the package's manifest holds the same keys for its items.
#pragma once

#include <nlohmann/json.hpp>

#include "cases/case.h"
#include "cases/plan.h"

namespace trimora::cases {

// The custody details under their case-file keys.
nlohmann::ordered_json CustodyJson(const Custody& custody);
// One item: "item" (1-based), "from", "to", "cameras" (null: all),
// "sources", "excerpts" (each "name", "source", "first_block",
// "last_block", "start", "end", "engine", "cameras", "bytes"), "gaps"
// ("from", "to"), "overlaps" ("a", "b", "from", "to"), "notes", "problem"
// (null when it gives excerpts).
nlohmann::ordered_json ItemJson(const Case& c, const CasePlan& plan, std::size_t item);
// "custody", "items", "source_notes", "problems", "excerpts" (the count),
// "bytes" (at most).
nlohmann::ordered_json PlanJson(const Case& c, const CasePlan& plan);

// Camera numbers as a list, "3,5" when mask holds cameras 3 and 5.
std::string CameraListText(std::uint32_t mask);

}  // namespace trimora::cases

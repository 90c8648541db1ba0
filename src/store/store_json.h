#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "store/unit_store.h"

namespace pellar {

// The store's records as JSON, for a station's outbox: what is written is read back the same.
nlohmann::json ToJson(const StationRun& run);
nlohmann::json ToJson(const UnitRow& unit);
nlohmann::json ToJson(const Claim& claim);
nlohmann::json ToJson(const LabelPrintRow& print);
nlohmann::json ToJson(const std::vector<Settlement>& settlements);
nlohmann::json ToJson(const CounterSpec& counter);

StationRun RunFromJson(const nlohmann::json& json);
UnitRow UnitFromJson(const nlohmann::json& json);
Claim ClaimFromJson(const nlohmann::json& json);
LabelPrintRow LabelPrintFromJson(const nlohmann::json& json);
std::vector<Settlement> SettlementsFromJson(const nlohmann::json& json);
CounterSpec CounterFromJson(const nlohmann::json& json);

const char* KindName(ClaimRequest::Kind kind);

// A release as the record, the store's outbox and the command line show it: name, version, id,
// manifest_sha256, signers; null for none.
nlohmann::ordered_json ReleaseJson(const std::optional<UnitRelease>& release);

}  // namespace pellar

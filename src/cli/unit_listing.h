#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/store_json.h"
#include "store/unit_store.h"

namespace pellar::cli {

// "CAM1-2.1.0"; empty for none.
std::string ReleaseLabel(const std::optional<UnitRelease>& release);

// A unit's row as JSON: id, station, port, label, path, sn, result, started, ended, rework_of,
// profile_sha256, fields, code (null once passed), device_unit, attempt, release (null without).
nlohmann::ordered_json UnitJson(const UnitRow& unit);

void PrintUnitsJson(const std::vector<UnitRow>& units, std::ostream& out);
// One line a unit with a header line, values quoted as RFC 4180 says; fields as JSON text.
void PrintUnitsCsv(const std::vector<UnitRow>& units, std::ostream& out);
// An aligned table that fits a terminal: start time, port, label, serial, result, release.
void PrintUnitsTable(const std::vector<UnitRow>& units, std::ostream& out);

}  // namespace pellar::cli

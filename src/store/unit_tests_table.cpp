/*
 * Copies the "test" object of a unit's JSON record into unit_tests and unit_measurements.
 * StoreUnitTest parses the record, deletes the unit's earlier rows, writes one unit_tests row,
 * then hands the measurement list to InsertMeasurements. TextOf and NumberOf turn missing or
 * wrongly typed fields into empty text or SQL NULL instead of failing.
 */
#include "store/unit_tests_table.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pellar {
namespace {

std::string TextOf(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Numbers go as text: the column's type takes them whole.
SqlValue NumberOf(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return SqlValue{};
  char text[40];
  // %.17g keeps every digit a double needs to read back equal, so 0.1 goes as
  // "0.10000000000000001".
  std::snprintf(text, sizeof text, "%.17g", found->get<double>());
  return SqlValue{std::string(text)};
}

SqlStatus InsertMeasurements(SqlDatabase& database, const std::string& unit_id, const nlohmann::json& list,
                             std::string* error) {
  if (!list.is_array()) return SqlStatus::kOk;
  // Positions count only object items, from 1: a list of an object, a string and an object stores
  // positions 1 and 2.
  std::int64_t position = 0;
  for (const nlohmann::json& item : list) {
    if (!item.is_object()) continue;
    const auto within = item.find("within");
    SqlResult inserted = database.Execute(
        "INSERT INTO unit_measurements (unit_id, position, name, value, unit, low, high, within) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {unit_id, ++position, TextOf(item, "name"), NumberOf(item, "value"), TextOf(item, "unit"),
         NumberOf(item, "low"), NumberOf(item, "high"),
         std::int64_t{within != item.end() && within->is_boolean() && within->get<bool>() ? 1 : 0}});
    if (!inserted.ok()) return Failed(inserted, error);
  }
  return SqlStatus::kOk;
}

}  // namespace

SqlStatus StoreUnitTest(SqlDatabase& database, const UnitRow& unit, std::string* error) {
  // Parsing without exceptions turns bad text into a discarded value, which fails is_object and so
  // leaves the unit's earlier rows untouched.
  const nlohmann::json record = nlohmann::json::parse(unit.record, nullptr, false);
  if (!record.is_object() || !record.contains("test") || !record["test"].is_object()) return SqlStatus::kOk;
  const nlohmann::json& test = record["test"];
  for (const char* table : {"unit_measurements", "unit_tests"}) {
    SqlResult removed = database.Execute(std::string("DELETE FROM ") + table + " WHERE unit_id = ?", {unit.id});
    if (!removed.ok()) return Failed(removed, error);
  }
  SqlValue seconds = NumberOf(test, "seconds");
  // A NULL from NumberOf means a missing or non-numeric duration, which is stored as zero instead.
  if (std::holds_alternative<std::monostate>(seconds)) seconds = std::string("0");
  SqlResult inserted = database.Execute(
      "INSERT INTO unit_tests (unit_id, verdict, message, problem, script_sha256, seconds, stderr) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {unit.id, TextOf(test, "verdict"), TextOf(test, "message"), TextOf(test, "problem"),
       TextOf(test, "script_sha256"), seconds, TextOf(test, "stderr")});
  if (!inserted.ok()) return Failed(inserted, error);
  return InsertMeasurements(database, unit.id, test.contains("measurements") ? test["measurements"] : nlohmann::json(),
                            error);
}

}  // namespace pellar

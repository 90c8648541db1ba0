#include "station/unit_store_row.h"

namespace pellar {

UnitRow UnitRowOf(const UnitRecord& record, const StationOptions& options) {
  UnitRow row;
  row.id = record.unit_id;
  row.run_id = options.run.run_id;
  row.station = options.run.station;
  row.port = record.port;
  row.label = record.label;
  row.path = record.path;
  row.fields = record.identity.empty() ? record.fields : record.identity;
  if (auto serial = row.fields.find("SN"); serial != row.fields.end()) row.sn = serial->second;
  // The store knows no "held": such a unit ended without being flashed, as a stopped one does.
  row.result = record.result == UnitResult::kHeld ? UnitResult::kCancelled : record.result;
  row.started = IsoTimeUtc(record.started_ms);
  if (record.result != UnitResult::kRunning) row.ended = IsoTimeUtc(record.ended_ms);
  row.profile_sha256 = record.profile_sha256;
  row.release = record.release;
  row.rework_of = record.rework_of;
  row.code = record.code;
  row.device_unit = record.device_unit;
  row.attempt = record.attempt;
  row.record = record.ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return row;
}

bool StoreUnitStarted(const UnitRecord& record, const StationOptions& options, std::string* error) {
  if (!options.store) return true;
  UnitRow row = UnitRowOf(record, options);
  row.result = UnitResult::kRunning;
  row.ended.clear();
  return options.store->StartUnit(row, error);
}

bool StoreUnitEnded(const UnitRecord& record, const StationOptions& options, std::string* error) {
  if (!options.store) return true;
  const UnitRow row = UnitRowOf(record, options);
  if (options.store->EndUnit(row, record.settlements, error)) return true;
  // A start the store did not take then is written now; when it cannot be, its reason is the one
  // to tell, not that the store has no such unit.
  return StoreUnitStarted(record, options, error) && options.store->EndUnit(row, record.settlements, error);
}

}  // namespace pellar

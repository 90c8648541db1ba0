#include "store/rework_grants.h"

#include "base/process_identity.h"

namespace pellar {

SqlStatus ReworkGrants::Grant(const std::string& unit_id, const std::string& run_id, const std::string& port,
                              const std::string& bound_unit, ReworkGrant* grant, std::string* error) {
  const std::optional<std::int64_t> now = database_.NowMilliseconds(error);
  if (!now) return SqlStatus::kUnavailable;
  const std::string granted = IsoTimeUtc(*now);
  // The first grant of a unit is made by the insert alone: of two stations that meet here, the
  // second waits for the first's row and then finds it.
  SqlResult inserted = database_.Execute(
      "INSERT INTO rework_grants (bound_unit, unit_id, run_id, port, granted) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (bound_unit) DO NOTHING",
      {bound_unit, unit_id, run_id, port, granted});
  if (!inserted.ok()) return Failed(inserted, error);
  grant->outcome = ReworkGrant::Outcome::kGranted;
  if (inserted.changes == 1) return SqlStatus::kOk;
  const char* lock = database_.dialect() == SqlDialect::kPostgres ? " FOR UPDATE" : "";
  SqlResult held = database_.Execute(
      std::string("SELECT unit_id, run_id FROM rework_grants WHERE bound_unit = ?") + lock, {bound_unit});
  if (!held.ok()) return Failed(held, error);
  if (held.rows.empty()) return SqlStatus::kRetry;
  const std::string holder = held.rows[0][0].value_or("");
  if (holder == unit_id) return SqlStatus::kOk;
  SqlStatus status = FindLiveHolder(holder, held.rows[0][1].value_or(""), *now, grant, error);
  if (status != SqlStatus::kOk || grant->outcome == ReworkGrant::Outcome::kHeld) return status;
  SqlResult taken = database_.Execute(
      "UPDATE rework_grants SET unit_id = ?, run_id = ?, port = ?, granted = ? WHERE bound_unit = ?",
      {unit_id, run_id, port, granted, bound_unit});
  return taken.ok() ? SqlStatus::kOk : Failed(taken, error);
}

// A holder is live while its run is (not ended, lease not run out) and its unit has not ended. A
// unit whose row has not reached the store yet (an outbox) counts as running.
SqlStatus ReworkGrants::FindLiveHolder(const std::string& holder, const std::string& run_id, std::int64_t now,
                                       ReworkGrant* grant, std::string* error) {
  SqlResult live = database_.Execute(
      "SELECT r.station, g.port FROM rework_grants g JOIN runs r ON r.run_id = g.run_id "
      "WHERE g.unit_id = ? AND g.run_id = ? AND r.ended IS NULL AND r.lease_until >= ? "
      "AND NOT EXISTS (SELECT 1 FROM units u WHERE u.id = g.unit_id AND u.result <> 'running') LIMIT 1",
      {holder, run_id, now});
  if (!live.ok()) return Failed(live, error);
  if (live.rows.empty()) return SqlStatus::kOk;
  grant->outcome = ReworkGrant::Outcome::kHeld;
  grant->unit_id = holder;
  grant->station = live.rows[0][0].value_or("");
  grant->port = live.rows[0][1].value_or("");
  return SqlStatus::kOk;
}

}  // namespace pellar

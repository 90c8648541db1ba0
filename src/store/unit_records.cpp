/*
 * Keeps the units table: Start inserts a unit's row as running, End completes it, and Find and
 * FindBoundSerial query it. Every read and write goes through the one column list kColumns, so
 * Start's VALUES list and ReadUnit's column positions must follow its order. End first lets
 * JoinEarlierDevice move the attempt onto an earlier device found by SN or rework_of. It then
 * updates the row, stores the unit's tests, and refreshes the summaries of the device the row had
 * before and the one it has now. A repeated Start or End changes no row and refreshes nothing.
 */
#include "store/unit_records.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "store/unit_summaries.h"
#include "store/unit_tests_table.h"

namespace pellar {
namespace {

// ReadUnit reads by position: columns 0–11 are text, then fields at 12, record 13, code 14,
// device_unit 15, attempt 16 and the five release columns from 17.
constexpr const char* kColumns =
    "id, run_id, station, port, label, path, sn, result, started, ended, profile_sha256, rework_of, fields, record, "
    "code, device_unit, attempt, release_name, release_version, release_id, release_sha256, release_signers";

std::string FieldsText(const std::map<std::string, std::string>& fields) {
  // The map is written compact with its keys in sorted order. Invalid UTF-8 in a value is replaced
  // rather than thrown.
  return nlohmann::json(fields).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::map<std::string, std::string> ParseFields(const std::optional<std::string>& text) {
  std::map<std::string, std::string> fields;
  // Parsing without exceptions turns bad text into a non-object, so a NULL column (read as "{}")
  // or unreadable text gives an empty map. Non-string values are dropped.
  nlohmann::json object = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
  if (!object.is_object()) return fields;
  for (const auto& [name, value] : object.items())
    if (value.is_string()) fields[name] = value.get<std::string>();
  return fields;
}

// Empty text is stored as SQL NULL. For example, a unit that is no rework stores rework_of as
// NULL, which the COALESCE in FindBoundSerial relies on.
SqlValue OrNull(const std::string& text) { return text.empty() ? SqlValue{} : SqlValue{text}; }

// A code whose name is empty is stored as NULL, which JoinEarlierDevice's `code IS NULL` test
// accepts.
SqlValue CodeOf(const UnitRow& unit) { return OrNull(FailureCodeName(unit.code)); }

// The release's five columns, all null for a unit flashed from loose files.
std::vector<SqlValue> ReleaseValues(const UnitRow& unit) {
  // Five nulls keep the parameter count equal to the five release columns whether or not there is
  // a release.
  if (!unit.release) return {SqlValue{}, SqlValue{}, SqlValue{}, SqlValue{}, SqlValue{}};
  const UnitRelease& release = *unit.release;
  return {release.name, release.version, release.id, release.manifest_sha256,
          nlohmann::json(release.signers).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// `first` is the index of release_name. A NULL name means no release at all, whatever the other
// four hold. allowed_older is not stored, so it always reads back false.
std::optional<UnitRelease> ReadRelease(const SqlRow& row, std::size_t first) {
  if (!row[first]) return std::nullopt;
  // NULL version, id or sha256 read as empty text.
  UnitRelease release{
      *row[first], row[first + 1].value_or(""), row[first + 2].value_or(""), row[first + 3].value_or(""), {}};
  // Signers are stored as a JSON array. Bad JSON or a non-array gives no signers, and non-string
  // entries are skipped.
  nlohmann::json signers = nlohmann::json::parse(row[first + 4].value_or("[]"), nullptr, false);
  if (signers.is_array())
    for (const nlohmann::json& signer : signers)
      if (signer.is_string()) release.signers.push_back(signer.get<std::string>());
  return release;
}

// Appends `more` to a parameter list, so column values and release values can be given in column
// order.
std::vector<SqlValue> Joined(std::vector<SqlValue> values, const std::vector<SqlValue>& more) {
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

// Rebuilds a UnitRow from a row selected with kColumns.
UnitRow ReadUnit(const SqlRow& row) {
  UnitRow unit;
  std::string result;
  std::string* texts[] = {&unit.id, &unit.run_id, &unit.station, &unit.port,  &unit.label,          &unit.path,
                          &unit.sn, &result,      &unit.started, &unit.ended, &unit.profile_sha256, &unit.rework_of};
  // NULL text columns read as empty. A NULL `ended` therefore reads as "", the running state.
  for (std::size_t column = 0; column < std::size(texts); ++column) *texts[column] = row[column].value_or("");
  // A result this program does not know (written by a newer one) reads as still running.
  unit.result = ParseUnitResult(result).value_or(UnitResult::kRunning);
  unit.fields = ParseFields(row[12]);
  unit.record = row[13].value_or("");
  // A code that does not parse reads as kUnknown.
  unit.code = ParseFailureCode(row[14].value_or("")).value_or(FailureCode::kUnknown);
  // A row without a device_unit counts as the first attempt on its own device.
  unit.device_unit = row[15].value_or(unit.id);
  // A NULL attempt reads as 1. Text that is not a number gives 0 from strtol.
  unit.attempt = static_cast<int>(std::strtol(row[16].value_or("1").c_str(), nullptr, 10));
  unit.release = ReadRelease(row, 17);
  return unit;
}

}  // namespace

// ON CONFLICT DO NOTHING keeps the first row when a start is delivered again. A station's empty
// device_unit is replaced by the unit's id, in the insert and in the summary refreshed.
SqlStatus UnitRecords::Start(const UnitRow& unit, std::string* error) {
  SqlResult inserted = database_.Execute(
      std::string("INSERT INTO units (") + kColumns +
          ") VALUES (?, ?, ?, ?, ?, ?, ?, 'running', ?, NULL, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (id) DO NOTHING",
      Joined({unit.id, unit.run_id, unit.station, unit.port, unit.label, unit.path, unit.sn, unit.started,
              unit.profile_sha256, OrNull(unit.rework_of), FieldsText(unit.fields), unit.record,
              unit.device_unit.empty() ? unit.id : unit.device_unit, std::int64_t{unit.attempt}},
             ReleaseValues(unit)));
  if (!inserted.ok()) return Failed(inserted, error);
  // No row inserted means the unit was started before, and its summary is already current.
  if (inserted.changes == 0) return SqlStatus::kOk;
  return RefreshUnitSummary(database_, unit.device_unit.empty() ? unit.id : unit.device_unit, error);
}

// The WHERE clause only touches a row not yet ended, or one ended as interrupted. An ended row
// delivered again therefore changes nothing, and the count query below tells that apart from an
// unknown id.
SqlStatus UnitRecords::End(const UnitRow& unit, std::string* error) {
  if (unit.result == UnitResult::kRunning || unit.ended.empty()) {
    *error = "unit " + unit.id + " ends without a result and a time";
    return SqlStatus::kError;
  }
  std::string device_unit = unit.device_unit.empty() ? unit.id : unit.device_unit;
  std::int64_t attempt = unit.attempt;
  if (SqlStatus joined = JoinEarlierDevice(unit, &device_unit, &attempt, error); joined != SqlStatus::kOk)
    return joined;
  // The row's device_unit before the update lets RefreshSummaries also refresh the device this
  // attempt is leaving.
  SqlResult before = database_.Execute("SELECT device_unit FROM units WHERE id = ?", {unit.id});
  if (!before.ok()) return Failed(before, error);
  // An interrupted row is completed when its station's own answer arrives late.
  SqlResult ended = database_.Execute(
      "UPDATE units SET label = ?, path = ?, sn = ?, result = ?, ended = ?, rework_of = ?, fields = ?, record = ?, "
      "code = ?, device_unit = ?, attempt = ?, release_name = ?, release_version = ?, release_id = ?, "
      "release_sha256 = ?, release_signers = ?, seconds = " +
          SecondsBetween(database_.dialect(), "started", "?") +
          " WHERE id = ? AND (ended IS NULL OR result = 'interrupted')",
      Joined(Joined({unit.label, unit.path, unit.sn, UnitResultName(unit.result), unit.ended, OrNull(unit.rework_of),
                     FieldsText(unit.fields), unit.record, CodeOf(unit), device_unit, attempt},
                    ReleaseValues(unit)),
             {unit.ended, unit.id}));
  // The last two parameters are the end time for the seconds expression and the id for the WHERE
  // clause.
  if (!ended.ok()) return Failed(ended, error);
  // Tests and summaries are written only when this call actually ended the row.
  if (ended.changes > 0) {
    const SqlStatus tested = StoreUnitTest(database_, unit, error);
    return tested == SqlStatus::kOk ? RefreshSummaries(before, device_unit, error) : tested;
  }
  SqlResult known = database_.Execute("SELECT count(*) FROM units WHERE id = ?", {unit.id});
  if (!known.ok()) return Failed(known, error);
  if (FirstInteger(known).value_or(0) > 0) return SqlStatus::kOk;  // ended before: a repeated delivery
  *error = "there is no unit " + unit.id + " in the store";
  return SqlStatus::kError;
}

// A device comes back with the SN it was first given (a rework), or is given a bound unit's identity
// again: its attempt belongs to that device. A copy of another unit's identity is another device.
SqlStatus UnitRecords::JoinEarlierDevice(const UnitRow& unit, std::string* device_unit, std::int64_t* attempt,
                                         std::string* error) {
  // Nothing is joined for a unit carrying a copy of another's identity, or with neither an SN nor
  // a rework_of to match on.
  if (unit.code == FailureCode::kIdentityConflict || (unit.sn.empty() && unit.rework_of.empty())) return SqlStatus::kOk;
  // Finds the earliest other ended row sharing this non-empty SN, or the row this unit reworks,
  // skipping identity conflicts. Ordering by started then id picks the device's first holder.
  SqlResult first = database_.Execute(
      "SELECT device_unit FROM units WHERE id <> ? AND ((sn = ? AND sn <> '') OR id = ?) AND ended IS NOT NULL "
      "AND (code IS NULL OR code <> 'identity-conflict') ORDER BY started, id LIMIT 1",
      {unit.id, unit.sn, unit.rework_of});
  if (!first.ok()) return Failed(first, error);
  // No match, a NULL device, or the same device keeps the station's own device_unit and attempt.
  if (first.rows.empty() || !first.rows[0][0] || *first.rows[0][0] == *device_unit) return SqlStatus::kOk;
  *device_unit = *first.rows[0][0];
  // The new attempt follows the highest attempt already on that device, not counting this row. For
  // example, attempts 1 and 2 give 3.
  SqlResult before = database_.Execute("SELECT max(attempt) FROM units WHERE device_unit = ? AND id <> ?",
                                       {*device_unit, unit.id});
  if (!before.ok()) return Failed(before, error);
  *attempt = FirstInteger(before).value_or(0) + 1;
  return SqlStatus::kOk;
}

// The device the attempt belonged to, and the one it belongs to now, when they differ.
SqlStatus UnitRecords::RefreshSummaries(const SqlResult& before, const std::string& device_unit, std::string* error) {
  // An empty result (no row before) or a NULL device_unit counts as the current device, so only
  // one summary is refreshed.
  const std::string earlier = before.rows.empty() ? device_unit : before.rows[0][0].value_or(device_unit);
  if (earlier != device_unit)
    if (SqlStatus status = RefreshUnitSummary(database_, earlier, error); status != SqlStatus::kOk) return status;
  return RefreshUnitSummary(database_, device_unit, error);
}

// Each filter adds one AND-ed condition. Parameters are appended in the same order as the
// placeholders they fill.
SqlStatus UnitRecords::Find(const UnitFilter& filter, std::vector<UnitRow>* units, std::string* error) {
  std::string where;
  std::vector<SqlValue> parameters;
  if (filter.sn) {
    where = " WHERE (sn = ? OR id IN (SELECT unit_id FROM counter_values WHERE value = ? AND unit_id IS NOT NULL))";
    parameters = {*filter.sn, *filter.sn};
  }
  if (filter.value) {
    const std::string given =
        "(SELECT unit_id FROM counter_values WHERE value = ? AND unit_id IS NOT NULL UNION "
        "SELECT r.unit_id FROM pool_rows r JOIN pool_values v ON v.row_id = r.id WHERE v.value = ? AND "
        "r.unit_id IS NOT NULL)";
    where += (where.empty() ? " WHERE " : " AND ") +
             ("(id = ? OR sn = ? OR id IN " + given + " OR rework_of IN " + given + ")");
    // Two copies fill `id = ?` and `sn = ?`. Four fill the two ? of each of the two copies of
    // `given`.
    for (int copy = 0; copy < 2; ++copy) parameters.emplace_back(*filter.value);
    for (int copy = 0; copy < 4; ++copy) parameters.emplace_back(*filter.value);
  }
  // Each remaining filter is a simple equality or lower bound, used only when set.
  const std::pair<const char*, const std::optional<std::string>*> conditions[] = {
      {"port = ?", &filter.port},       {"started >= ?", &filter.since},       {"result = ?", &filter.result},
      {"station = ?", &filter.station}, {"release_name = ?", &filter.release},
  };
  for (const auto& [condition, value] : conditions) {
    if (!*value) continue;
    where += (where.empty() ? " WHERE " : " AND ") + std::string(condition);
    parameters.emplace_back(**value);
  }
  SqlResult found = database_.Execute(
      std::string("SELECT ") + kColumns + " FROM units" + where + " ORDER BY started, id", parameters);
  if (!found.ok()) return Failed(found, error);
  // Rows are appended after whatever *units already held.
  for (const SqlRow& row : found.rows) units->push_back(ReadUnit(row));
  return SqlStatus::kOk;
}

SqlStatus UnitRecords::FindBoundSerial(const std::string& sn, std::optional<BoundIdentity>* identity,
                                       std::string* error) {
  // The latest unit that ended with this serial, whose identity (its own, or the one it was given
  // again) has values bound in this store. The values are always that original unit's: a rework
  // that failed halfway ended with only some of them, and must not make the next one claim anew.
  SqlResult found = database_.Execute(
      "SELECT o.id, o.fields FROM units u JOIN units o ON o.id = COALESCE(u.rework_of, u.id) "
      "WHERE u.sn = ? AND u.ended IS NOT NULL AND "
      "(EXISTS (SELECT 1 FROM counter_values c WHERE c.unit_id = o.id AND c.state = 'bound') "
      "OR EXISTS (SELECT 1 FROM pool_rows p WHERE p.unit_id = o.id AND p.state = 'bound')) "
      "ORDER BY u.ended DESC, u.id DESC LIMIT 1",
      {sn});
  if (!found.ok()) return Failed(found, error);
  // An empty serial never yields an identity, even when rows ended with an empty SN matched.
  if (found.rows.empty() || sn.empty()) return SqlStatus::kOk;
  *identity = BoundIdentity{found.rows[0][0].value_or(""), ParseFields(found.rows[0][1])};
  return SqlStatus::kOk;
}

}  // namespace pellar

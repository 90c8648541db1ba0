/*
 * Builds the SQL that keeps one summary row per device_unit over the units table, plus the schema
 * step that creates that table, its report indexes and the units.seconds column. UnitSummaryInsert
 * is the shared core: the schema step runs it with an always-true filter to fill every device at
 * once, and RefreshUnitSummary runs it for one device after deleting that device's row.
 * SecondsBetween gives the dialect's duration expression, which the SQLite and PostgreSQL
 * follow-up steps use to fill units.seconds.
 */
#include "store/unit_summaries.h"

namespace pellar {

// The inner query groups the picked attempts per device_unit, and the two joins fetch the rows of
// its lowest and highest attempt. So station, port, label and profile come from the first attempt,
// and the two pass flags come from the first and last. For example, attempt 1 failing at station A
// and attempt 2 passing at B give attempts 2, passed 1, first_passed 0, last_passed 1, stations 2,
// station A. `where` is pasted into the text once, so a filter with one ? takes one bound
// parameter.
std::string UnitSummaryInsert(const std::string& where) {
  return "INSERT INTO unit_summaries (device_unit, station, port, label, profile_sha256, attempts, passed, "
         "first_passed, last_passed, first_started, last_started, stations, profiles) "
         "SELECT u.device_unit, f.station, f.port, f.label, f.profile_sha256, u.n, u.passed, "
         "CASE WHEN f.result = 'passed' THEN 1 ELSE 0 END, CASE WHEN l.result = 'passed' THEN 1 ELSE 0 END, "
         "u.first_started, u.last_started, u.stations, u.profiles "
         "FROM (SELECT device_unit, min(attempt) AS first_attempt, max(attempt) AS last_attempt, count(*) AS n, "
         "sum(CASE WHEN result = 'passed' THEN 1 ELSE 0 END) AS passed, min(started) AS first_started, "
         "max(started) AS last_started, count(DISTINCT station) AS stations, "
         "count(DISTINCT profile_sha256) AS profiles FROM units WHERE " +
         where +
         " GROUP BY device_unit) u "
         "JOIN units f ON f.device_unit = u.device_unit AND f.attempt = u.first_attempt "
         "JOIN units l ON l.device_unit = u.device_unit AND l.attempt = u.last_attempt";
}

std::string SecondsBetween(SqlDialect dialect, const std::string& from, const std::string& to) {
  // julianday gives days, so the difference times 86400 is seconds: an end 90 seconds after the
  // start gives 90/86400 days, which turns back into 90.0.
  if (dialect == SqlDialect::kSqlite) return "(julianday(" + to + ") - julianday(" + from + ")) * 86400.0";
  return "extract(epoch FROM (CAST(" + to + " AS timestamptz) - CAST(" + from + " AS timestamptz)))";
}

const char* UnitSummariesSql() {
  static const std::string sql = std::string(R"sql(
CREATE TABLE unit_summaries (
  device_unit TEXT NOT NULL,
  station TEXT NOT NULL,
  port TEXT NOT NULL,
  label TEXT NOT NULL,
  profile_sha256 TEXT NOT NULL,
  attempts INTEGER NOT NULL,
  passed INTEGER NOT NULL,
  first_passed INTEGER NOT NULL,
  last_passed INTEGER NOT NULL,
  first_started TEXT NOT NULL,
  last_started TEXT NOT NULL,
  stations INTEGER NOT NULL,
  profiles INTEGER NOT NULL
);
CREATE INDEX unit_summaries_device ON unit_summaries (device_unit);
CREATE INDEX unit_summaries_started ON unit_summaries (first_started, last_started);
CREATE INDEX unit_summaries_mixed ON unit_summaries (last_started, first_started) WHERE attempts > 1;
CREATE INDEX unit_summaries_slots
  ON unit_summaries (station, port, stations, profiles, label, attempts, first_passed, last_passed);
CREATE INDEX unit_summaries_profiles ON unit_summaries (profile_sha256, stations, profiles, attempts, passed);
CREATE INDEX units_ended ON units (ended, result);
CREATE INDEX units_not_passed ON units (started, station, code) WHERE result NOT IN ('running', 'passed');
ALTER TABLE units ADD COLUMN seconds DOUBLE PRECISION;
CREATE INDEX units_seconds ON units (seconds);
CREATE INDEX units_window ON units (started, station, result, ended, seconds);
)sql") + UnitSummaryInsert("1 = 1") +
                                 ";\n";
  return sql.c_str();
}

const char* UnitSummariesSqliteSql() {
  static const std::string sql = "UPDATE units SET seconds = " +
                                 SecondsBetween(SqlDialect::kSqlite, "started", "ended") + " WHERE ended IS NOT NULL;";
  return sql.c_str();
}

// The station keeps the rows with its attempts; they are made again, never history.
const char* UnitSummariesPostgresSql() {
  static const std::string sql =
      "UPDATE units SET seconds = " + SecondsBetween(SqlDialect::kPostgres, "started", "ended") +
      " WHERE ended IS NOT NULL;\nGRANT SELECT, INSERT, DELETE ON unit_summaries TO pellar_station;";
  return sql.c_str();
}

SqlStatus RefreshUnitSummary(SqlDatabase& database, const std::string& device_unit, std::string* error) {
  // Deleting first means a device whose attempts are all gone ends with no row, since the insert
  // then selects nothing.
  SqlResult removed = database.Execute("DELETE FROM unit_summaries WHERE device_unit = ?", {device_unit});
  if (!removed.ok()) return Failed(removed, error);
  SqlResult made = database.Execute(UnitSummaryInsert("device_unit = ?"), {device_unit});
  return made.ok() ? SqlStatus::kOk : Failed(made, error);
}

}  // namespace pellar

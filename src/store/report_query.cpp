#include "store/report_query.h"

#include <cstdlib>

namespace pellar {
namespace {

// The window's attempts as a common table, and its parameters.
struct Window {
  std::string with;
  std::vector<SqlValue> parameters;
};

Window WindowOf(const ReportFilter& filter) {
  Window window{"WITH a AS (SELECT * FROM units WHERE 1 = 1", {}};
  const std::pair<const char*, const std::optional<std::string>*> conditions[] = {
      {" AND started >= ?", &filter.since},
      {" AND started < ?", &filter.until},
      {" AND station = ?", &filter.station},
  };
  for (const auto& [condition, value] : conditions) {
    if (!*value) continue;
    window.with += condition;
    window.parameters.emplace_back(**value);
  }
  window.with += ") ";
  return window;
}

std::int64_t Integer(const std::optional<std::string>& text) {
  return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

constexpr const char* kSlots =
    ", u AS (SELECT device_unit, min(attempt) AS first_attempt, max(attempt) AS last_attempt, count(*) AS n "
    "FROM a GROUP BY device_unit) "
    "SELECT f.station, f.port, max(f.label), count(*), sum(u.n), "
    "sum(CASE WHEN f.result = 'passed' THEN 1 ELSE 0 END), sum(CASE WHEN l.result = 'passed' THEN 1 ELSE 0 END), "
    "sum(CASE WHEN u.n > 1 THEN 1 ELSE 0 END) "
    "FROM u JOIN a f ON f.device_unit = u.device_unit AND f.attempt = u.first_attempt "
    "JOIN a l ON l.device_unit = u.device_unit AND l.attempt = u.last_attempt "
    "GROUP BY f.station, f.port ORDER BY f.station, f.port";

SqlStatus ReadSlots(SqlDatabase& database, const Window& window, ReportRows* rows, std::string* error) {
  SqlResult found = database.Execute(window.with + kSlots, window.parameters);
  if (!found.ok()) return Failed(found, error);
  for (const SqlRow& row : found.rows)
    rows->slot_counts.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or(""), Integer(row[3]),
                                 Integer(row[4]), Integer(row[5]), Integer(row[6]), Integer(row[7])});
  return SqlStatus::kOk;
}

SqlStatus ReadCounts(SqlDatabase& database, const Window& window, ReportRows* rows, std::string* error) {
  SqlResult codes = database.Execute(
      window.with +
          "SELECT COALESCE(code, 'unknown'), count(*) FROM a WHERE result NOT IN ('running', 'passed') "
          "GROUP BY COALESCE(code, 'unknown') ORDER BY count(*) DESC, 1",
      window.parameters);
  if (!codes.ok()) return Failed(codes, error);
  for (const SqlRow& row : codes.rows) rows->codes.push_back({row[0].value_or(""), Integer(row[1])});
  SqlResult hours = database.Execute(
      window.with +
          "SELECT substr(ended, 1, 13), sum(CASE WHEN result = 'passed' THEN 1 ELSE 0 END), "
          "sum(CASE WHEN result = 'failed' THEN 1 ELSE 0 END) FROM a WHERE ended IS NOT NULL "
          "GROUP BY substr(ended, 1, 13) ORDER BY 1",
      window.parameters);
  if (!hours.ok()) return Failed(hours, error);
  for (const SqlRow& row : hours.rows)
    rows->hours.push_back({row[0].value_or("") + ":00:00Z", Integer(row[1]), Integer(row[2])});
  SqlResult profiles = database.Execute(
      window.with +
          "SELECT profile_sha256, count(DISTINCT device_unit), count(*), "
          "sum(CASE WHEN result = 'passed' THEN 1 ELSE 0 END) FROM a GROUP BY profile_sha256 ORDER BY 1",
      window.parameters);
  if (!profiles.ok()) return Failed(profiles, error);
  for (const SqlRow& row : profiles.rows)
    rows->profiles.push_back({row[0].value_or(""), Integer(row[1]), Integer(row[2]), Integer(row[3])});
  return SqlStatus::kOk;
}

// The p-th of the ended attempts' durations, by rank (nearest rank), or none when none ended.
SqlStatus ReadCycleTimes(SqlDatabase& database, const Window& window, ReportRows* rows, std::string* error) {
  const std::string seconds = database.dialect() == SqlDialect::kSqlite
                                  ? "(julianday(ended) - julianday(started)) * 86400.0"
                                  : "extract(epoch FROM (CAST(ended AS timestamptz) - CAST(started AS timestamptz)))";
  SqlResult count = database.Execute(window.with + "SELECT count(*) FROM a WHERE ended IS NOT NULL", window.parameters);
  if (!count.ok()) return Failed(count, error);
  const std::int64_t ended = FirstInteger(count).value_or(0);
  if (ended == 0) return SqlStatus::kOk;
  for (const auto& [share, target] : {std::pair{0.50, &rows->cycle_p50_seconds}, {0.95, &rows->cycle_p95_seconds}}) {
    auto rank = static_cast<std::int64_t>(share * static_cast<double>(ended) + 0.999999) - 1;
    std::vector<SqlValue> parameters = window.parameters;
    parameters.emplace_back(rank < 0 ? 0 : rank);
    SqlResult found = database.Execute(
        window.with + "SELECT " + seconds + " AS s FROM a WHERE ended IS NOT NULL ORDER BY s LIMIT 1 OFFSET ?",
        parameters);
    if (!found.ok()) return Failed(found, error);
    if (!found.rows.empty() && found.rows[0][0]) *target = std::strtod(found.rows[0][0]->c_str(), nullptr);
  }
  return SqlStatus::kOk;
}

}  // namespace

SqlStatus ReadReportRows(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error) {
  const Window window = WindowOf(filter);
  for (auto* read : {&ReadSlots, &ReadCounts, &ReadCycleTimes}) {
    SqlStatus status = read(database, window, rows, error);
    if (status != SqlStatus::kOk) return status;
  }
  return SqlStatus::kOk;
}

}  // namespace pellar

#include "store/report_query.h"

#include <cstdlib>
#include <map>

namespace pellar {
namespace {

// Conditions and their parameters, joined by AND.
struct Where {
  std::string sql = "1 = 1";
  std::vector<SqlValue> parameters;

  void Add(const std::string& condition, const std::optional<std::string>& value) {
    if (!value) return;
    sql += " AND " + condition;
    parameters.emplace_back(*value);
  }
};

// The window's attempts.
Where AttemptsIn(const ReportFilter& filter) {
  Where where;
  where.Add("started >= ?", filter.since);
  where.Add("started < ?", filter.until);
  where.Add("station = ?", filter.station);
  return where;
}

// Devices whose every attempt lies in the window, on one station with one profile: their summary
// rows hold what the window counts of them.
Where WholeDevicesIn(const ReportFilter& filter) {
  Where where;
  where.Add("first_started >= ?", filter.since);
  where.Add("last_started < ?", filter.until);
  where.Add("first_started < ?", filter.until);  // implied, but it bounds the index's range
  where.Add("station = ?", filter.station);
  where.sql += " AND stations = 1 AND profiles = 1";
  return where;
}

// The window's attempts of every other device with an attempt in it: a device with one attempt is
// either whole in the window or not in it, so these are the few retried across its edges, or on
// several stations or profiles. Counted from their attempts, as the window sees them.
Where PartDevicesIn(const ReportFilter& filter) {
  Where devices;
  devices.Add("last_started >= ?", filter.since);
  devices.Add("first_started < ?", filter.until);
  const Where whole = WholeDevicesIn(filter);
  devices.sql += " AND NOT (" + whole.sql + ")";
  devices.parameters.insert(devices.parameters.end(), whole.parameters.begin(), whole.parameters.end());
  Where attempts = AttemptsIn(filter);
  attempts.sql += " AND device_unit IN (SELECT device_unit FROM unit_summaries WHERE attempts > 1 AND " + devices.sql +
                  ")";
  attempts.parameters.insert(attempts.parameters.end(), devices.parameters.begin(), devices.parameters.end());
  return attempts;
}

// A query over the devices whole in the window. A window in time is taken first, through the index
// of start times: otherwise the planner may prefer to read every device in the order of the group.
std::string OverWholeDevices(const Where& whole, const ReportFilter& filter, const std::string& columns,
                             const std::string& group) {
  if (!filter.since && !filter.until)
    return "SELECT " + columns + " FROM unit_summaries WHERE " + whole.sql + " GROUP BY " + group;
  return "WITH w AS MATERIALIZED (SELECT * FROM unit_summaries WHERE " + whole.sql + ") SELECT " + columns +
         " FROM w GROUP BY " + group;
}

std::int64_t Integer(const std::optional<std::string>& text) {
  return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

constexpr const char* kWholeSlots =
    "station, port, max(label), count(*), sum(attempts), sum(first_passed), sum(last_passed), "
    "sum(CASE WHEN attempts > 1 THEN 1 ELSE 0 END)";

constexpr const char* kPartSlots =
    ", u AS (SELECT device_unit, min(attempt) AS first_attempt, max(attempt) AS last_attempt, count(*) AS n "
    "FROM a GROUP BY device_unit) "
    "SELECT f.station, f.port, max(f.label), count(*), sum(u.n), "
    "sum(CASE WHEN f.result = 'passed' THEN 1 ELSE 0 END), sum(CASE WHEN l.result = 'passed' THEN 1 ELSE 0 END), "
    "sum(CASE WHEN u.n > 1 THEN 1 ELSE 0 END) "
    "FROM u JOIN a f ON f.device_unit = u.device_unit AND f.attempt = u.first_attempt "
    "JOIN a l ON l.device_unit = u.device_unit AND l.attempt = u.last_attempt "
    "GROUP BY f.station, f.port";

// Reads the slots' counts of both kinds of device and adds them up, slot by slot.
SqlStatus ReadSlots(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error) {
  const Where whole = WholeDevicesIn(filter);
  const Where part = PartDevicesIn(filter);
  std::map<std::pair<std::string, std::string>, SlotCounts> slots;
  for (const auto& [sql, parameters] :
       {std::pair{OverWholeDevices(whole, filter, kWholeSlots, "station, port"), whole.parameters},
        {"WITH a AS (SELECT * FROM units WHERE " + part.sql + ")" + kPartSlots, part.parameters}}) {
    SqlResult found = database.Execute(sql, parameters);
    if (!found.ok()) return Failed(found, error);
    for (const SqlRow& row : found.rows) {
      SlotCounts& slot = slots[{row[0].value_or(""), row[1].value_or("")}];
      slot.station = row[0].value_or("");
      slot.port = row[1].value_or("");
      slot.label = std::max(slot.label, row[2].value_or(""));
      for (auto [column, count] : {std::pair{3, &slot.units},
                                   {4, &slot.attempts},
                                   {5, &slot.first_passed},
                                   {6, &slot.final_passed},
                                   {7, &slot.reworks}})
        *count += Integer(row[column]);
    }
  }
  for (auto& [key, slot] : slots) rows->slot_counts.push_back(std::move(slot));
  return SqlStatus::kOk;
}

// Devices by profile: each device is counted by one of the two queries, so their counts add.
SqlStatus ReadProfiles(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error) {
  const Where whole = WholeDevicesIn(filter);
  const Where part = PartDevicesIn(filter);
  std::map<std::string, ProfileCounts> profiles;
  for (const auto& [sql, parameters] :
       {std::pair{
            OverWholeDevices(whole, filter, "profile_sha256, count(*), sum(attempts), sum(passed)", "profile_sha256"),
            whole.parameters},
        {"SELECT profile_sha256, count(DISTINCT device_unit), count(*), "
         "sum(CASE WHEN result = 'passed' THEN 1 ELSE 0 END) FROM units WHERE " +
             part.sql + " GROUP BY profile_sha256",
         part.parameters}}) {
    SqlResult found = database.Execute(sql, parameters);
    if (!found.ok()) return Failed(found, error);
    for (const SqlRow& row : found.rows) {
      ProfileCounts& profile = profiles[row[0].value_or("")];
      profile.sha256 = row[0].value_or("");
      profile.units += Integer(row[1]);
      profile.attempts += Integer(row[2]);
      profile.passed += Integer(row[3]);
    }
  }
  for (auto& [sha256, profile] : profiles) rows->profiles.push_back(std::move(profile));
  return SqlStatus::kOk;
}

SqlStatus ReadCounts(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error) {
  const Where window = AttemptsIn(filter);
  SqlResult codes = database.Execute(
      "SELECT COALESCE(code, 'unknown'), count(*) FROM units WHERE " + window.sql +
          " AND result NOT IN ('running', 'passed') GROUP BY COALESCE(code, 'unknown') ORDER BY count(*) DESC, 1",
      window.parameters);
  if (!codes.ok()) return Failed(codes, error);
  for (const SqlRow& row : codes.rows) rows->codes.push_back({row[0].value_or(""), Integer(row[1])});
  SqlResult hours = database.Execute(
      "SELECT substr(ended, 1, 13), sum(CASE WHEN result = 'passed' THEN 1 ELSE 0 END), "
      "sum(CASE WHEN result = 'failed' THEN 1 ELSE 0 END) FROM units WHERE " +
          window.sql + " AND ended IS NOT NULL GROUP BY substr(ended, 1, 13) ORDER BY 1",
      window.parameters);
  if (!hours.ok()) return Failed(hours, error);
  for (const SqlRow& row : hours.rows)
    rows->hours.push_back({row[0].value_or("") + ":00:00Z", Integer(row[1]), Integer(row[2])});
  return SqlStatus::kOk;
}

// The p-th of the ended attempts' durations, by rank (nearest rank), or none when none ended.
SqlStatus ReadCycleTimes(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error) {
  const Where window = AttemptsIn(filter);
  SqlResult count = database.Execute("SELECT count(*) FROM units WHERE " + window.sql + " AND seconds IS NOT NULL",
                                     window.parameters);
  if (!count.ok()) return Failed(count, error);
  const std::int64_t ended = FirstInteger(count).value_or(0);
  if (ended == 0) return SqlStatus::kOk;
  for (const auto& [share, target] : {std::pair{0.50, &rows->cycle_p50_seconds}, {0.95, &rows->cycle_p95_seconds}}) {
    auto rank = static_cast<std::int64_t>(share * static_cast<double>(ended) + 0.999999) - 1;
    std::vector<SqlValue> parameters = window.parameters;
    parameters.emplace_back(rank < 0 ? 0 : rank);
    SqlResult found = database.Execute(
        "SELECT seconds FROM units WHERE " + window.sql + " AND seconds IS NOT NULL ORDER BY seconds LIMIT 1 OFFSET ?",
        parameters);
    if (!found.ok()) return Failed(found, error);
    if (!found.rows.empty() && found.rows[0][0]) *target = std::strtod(found.rows[0][0]->c_str(), nullptr);
  }
  return SqlStatus::kOk;
}

}  // namespace

SqlStatus ReadReportRows(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error) {
  for (auto* read : {&ReadSlots, &ReadProfiles, &ReadCounts, &ReadCycleTimes}) {
    SqlStatus status = read(database, filter, rows, error);
    if (status != SqlStatus::kOk) return status;
  }
  return SqlStatus::kOk;
}

}  // namespace pellar

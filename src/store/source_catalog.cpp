#include "store/source_catalog.h"

#include <nlohmann/json.hpp>

#include "store/counter_format.h"

namespace pellar {
namespace {

bool CheckRange(const CounterSpec& counter, std::string* error) {
  if (!CheckCounterFormat(counter.format, error)) return false;
  if (counter.first < 0 || counter.last < counter.first) {
    *error = "counter \"" + counter.name + "\" needs 0 <= first <= last, not first " + std::to_string(counter.first) +
             " and last " + std::to_string(counter.last);
    return false;
  }
  return true;
}

// "format|first|last" as the store knows the counter, told beside what was asked.
std::string Mismatch(const CounterSpec& counter, const std::string& known) {
  std::size_t bar = known.rfind('|');
  std::size_t first_bar = known.rfind('|', bar - 1);
  return "counter \"" + counter.name + "\" is defined in the store with format \"" + known.substr(0, first_bar) +
         "\", first " + known.substr(first_bar + 1, bar - first_bar - 1) + ", last " + known.substr(bar + 1) +
         "; asked for format \"" + counter.format + "\", first " + std::to_string(counter.first) + ", last " +
         std::to_string(counter.last) + " (format and first never change; last may only grow)";
}

}  // namespace

SqlStatus SourceCatalog::DefineCounter(const CounterSpec& counter, std::string* error) {
  if (!CheckRange(counter, error)) return SqlStatus::kError;
  std::string known;
  SqlStatus status = RunTransaction(
      database_,
      [&](std::string* problem) {
        if (database_.dialect() == SqlDialect::kSqlite) return DefineInSqlite(counter, &known, problem);
        SqlResult defined = database_.Execute("SELECT define_counter(?, ?, ?, ?)",
                                              {counter.name, counter.format, counter.first, counter.last});
        if (!defined.ok()) return Failed(defined, problem);
        if (!defined.rows.empty() && !defined.rows[0].empty()) known = defined.rows[0][0].value_or("");
        return SqlStatus::kOk;
      },
      error);
  if (status != SqlStatus::kOk) return status;
  if (known.empty()) return SqlStatus::kOk;
  *error = Mismatch(counter, known);
  return SqlStatus::kError;
}

SqlStatus SourceCatalog::DefineInSqlite(const CounterSpec& counter, std::string* known, std::string* error) {
  SqlResult found = database_.Execute("SELECT format, first, last FROM counters WHERE name = ?", {counter.name});
  if (!found.ok()) return Failed(found, error);
  if (found.rows.empty()) {
    SqlResult inserted =
        database_.Execute("INSERT INTO counters (name, format, first, last, next_n) VALUES (?, ?, ?, ?, ?)",
                          {counter.name, counter.format, counter.first, counter.last, counter.first});
    return inserted.ok() ? SqlStatus::kOk : Failed(inserted, error);
  }
  const SqlRow& row = found.rows[0];
  if (row[0] != counter.format || ToInteger(row[1]) != counter.first || ToInteger(row[2]) > counter.last) {
    *known = row[0].value_or("") + "|" + row[1].value_or("") + "|" + row[2].value_or("");
    return SqlStatus::kOk;
  }
  SqlResult grown = database_.Execute("UPDATE counters SET last = ? WHERE name = ?", {counter.last, counter.name});
  return grown.ok() ? SqlStatus::kOk : Failed(grown, error);
}

std::optional<std::vector<std::string>> SourceCatalog::PoolColumns(const std::string& pool, SqlStatus* status,
                                                                   std::string* error) {
  SqlResult found = database_.Execute("SELECT columns FROM pools WHERE name = ?", {pool});
  if (!found.ok()) {
    *status = Failed(found, error);
    return std::nullopt;
  }
  if (found.rows.empty()) {
    *status = SqlStatus::kError;
    *error = "there is no pool \"" + pool + "\" in the store";
    return std::nullopt;
  }
  *status = SqlStatus::kOk;
  nlohmann::json columns = nlohmann::json::parse(found.rows[0][0].value_or("[]"), nullptr, false);
  if (!columns.is_array()) return std::vector<std::string>{};
  std::vector<std::string> names;
  for (const auto& column : columns)
    if (column.is_string()) names.push_back(column.get<std::string>());
  return names;
}

SqlStatus SourceCatalog::Status(const std::optional<std::string>& name, std::vector<SourceStatus>* sources,
                                std::string* error) {
  const std::string filter = name ? " WHERE name = ?" : "";
  std::vector<SqlValue> parameters;
  if (name) parameters.emplace_back(*name);
  SqlResult counters = database_.Execute("SELECT name, first, last, next_n FROM counters" + filter + " ORDER BY name",
                                         parameters);
  if (!counters.ok()) return Failed(counters, error);
  for (const SqlRow& counter : counters.rows) {
    SourceStatus status;
    SqlStatus counted = CounterStatus(counter, &status, error);
    if (counted != SqlStatus::kOk) return counted;
    sources->push_back(status);
  }
  SqlResult pools = database_.Execute("SELECT name FROM pools" + filter + " ORDER BY name", parameters);
  if (!pools.ok()) return Failed(pools, error);
  for (const SqlRow& pool : pools.rows) {
    SourceStatus status;
    SqlStatus counted = PoolStatus(pool[0].value_or(""), &status, error);
    if (counted != SqlStatus::kOk) return counted;
    sources->push_back(status);
  }
  if (name && sources->empty()) {
    *error = "there is no counter or pool \"" + *name + "\" in the store";
    return SqlStatus::kError;
  }
  return SqlStatus::kOk;
}

SqlStatus SourceCatalog::CountStates(const std::string& sql, const std::string& name, SourceStatus* status,
                                     std::string* error) {
  SqlResult states = database_.Execute(sql, {name});
  if (!states.ok()) return Failed(states, error);
  for (const SqlRow& row : states.rows) {
    const std::string state = row[0].value_or("");
    const std::int64_t count = ToInteger(row[1]);
    if (state == "free") status->free += count;
    else if (state == "claimed") status->claimed += count;
    else if (state == "reserved") status->reserved += count;
    else if (state == "bound") status->bound += count;
    else if (state == "void") status->void_count += count;
  }
  return SqlStatus::kOk;
}

SqlStatus SourceCatalog::CounterStatus(const SqlRow& counter, SourceStatus* status, std::string* error) {
  status->kind = "counter";
  status->name = counter[0].value_or("");
  const std::int64_t first = ToInteger(counter[1]);
  status->total = ToInteger(counter[2]) - first + 1;
  std::int64_t next = ToInteger(counter[3]);
  if (database_.dialect() == SqlDialect::kPostgres) {
    SqlResult drawn = database_.Execute(
        "SELECT last_value FROM pg_sequences WHERE schemaname = 'pellar' AND sequencename = 'counter_' || md5(?)",
        {status->name});
    if (!drawn.ok()) return Failed(drawn, error);
    next = drawn.rows.empty() || !drawn.rows[0][0] ? first : ToInteger(drawn.rows[0][0]) + 1;
  }
  SqlStatus counted = CountStates(
      "SELECT state, count(*) FROM counter_values WHERE counter = ? GROUP BY state", status->name, status, error);
  if (counted != SqlStatus::kOk) return counted;
  // Numbers drawn by a claim that then failed were never issued: gaps, counted as void.
  const std::int64_t recorded = status->free + status->claimed + status->reserved + status->bound + status->void_count;
  status->void_count += (next - first) - recorded;
  status->free = status->total - status->claimed - status->reserved - status->bound - status->void_count;
  return SqlStatus::kOk;
}

SqlStatus SourceCatalog::PoolStatus(const std::string& pool, SourceStatus* status, std::string* error) {
  status->kind = "pool";
  status->name = pool;
  SqlStatus counted =
      CountStates("SELECT state, count(*) FROM pool_rows WHERE pool = ? GROUP BY state", pool, status, error);
  status->total = status->free + status->claimed + status->reserved + status->bound + status->void_count;
  return counted;
}

}  // namespace pellar

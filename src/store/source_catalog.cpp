/*
 * Defines counters in the store and counts the values each counter and pool holds in each state.
 * DefineCounter first checks a spec on its own, then in one transaction checks it against values
 * other sources have issued. SQLite then writes the row here, while PostgreSQL calls the store's
 * define_counter function. A definition that differs in format or first, or would shrink last,
 * comes back as a "format|first|last" text, which Mismatch turns into the message after the
 * transaction ends. Status gathers per-state counts and works out a counter's gaps and free values
 * from the last number drawn.
 */
#include "store/source_catalog.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "store/counter_format.h"
#include "store/issued_values.h"

namespace pellar {
namespace {

// Checks a spec without the store. The format must parse, the range must satisfy 0 <= first <=
// last, its size must fit in 64 bits, and the last value must fit the format's width; otherwise
// *error says which rule failed and false is returned.
bool CheckRange(const CounterSpec& counter, std::string* error) {
  std::optional<CounterFormat> format = CounterFormat::Parse(counter.format, error);
  if (!format) return false;
  const std::string name = "counter \"" + counter.name + "\"";
  if (counter.first < 0 || counter.last < counter.first) {
    *error = name + " needs 0 <= first <= last, not first " + std::to_string(counter.first) + " and last " +
             std::to_string(counter.last);
    return false;
  }
  // Every count of a range (its total, what is left) must be a 64-bit number too.
  if (counter.first == 0 && counter.last == std::numeric_limits<std::int64_t>::max()) {
    *error = name + " has more values than can be counted: start it at 1";
    return false;
  }
  // Only last, the largest value of a valid range, is tested against the format's width.
  if (!format->Fits(counter.last)) {
    *error = name + ": its last value " + std::to_string(counter.last) + " does not fit the " +
             std::to_string(format->width()) + " digits of " + counter.format +
             " (its values would not all be as wide)";
    return false;
  }
  return true;
}

// "format|first|last" as the store knows the counter, told beside what was asked.
std::string Mismatch(const CounterSpec& counter, const std::string& known) {
  // Splits from the right, so a '|' inside the format stays in it: "X-0000|1|500" gives format
  // "X-0000", first "1" and last "500".
  std::size_t bar = known.rfind('|');
  std::size_t first_bar = known.rfind('|', bar - 1);
  return "counter \"" + counter.name + "\" is defined in the store with format \"" + known.substr(0, first_bar) +
         "\", first " + known.substr(first_bar + 1, bar - first_bar - 1) + ", last " + known.substr(bar + 1) +
         "; asked for format \"" + counter.format + "\", first " + std::to_string(counter.first) + ", last " +
         std::to_string(counter.last) + " (format and first never change; last may only grow)";
}

}  // namespace

// A malformed spec fails with kError before any transaction; otherwise the transaction's status is
// returned, or kError with Mismatch's text when the store keeps a different definition.
SqlStatus SourceCatalog::DefineCounter(const CounterSpec& counter, std::string* error) {
  if (!CheckRange(counter, error)) return SqlStatus::kError;
  // Stays empty when the store takes the definition, and holds the store's "format|first|last"
  // when it does not.
  std::string known;
  SqlStatus status = RunTransaction(
      database_,
      [&](std::string* problem) {
        // The check against issued values runs first in the same transaction, so nothing is
        // written when it refuses.
        SqlStatus checked = CheckAgainstStore(counter, problem);
        if (checked != SqlStatus::kOk) return checked;
        // On SQLite, DefineInSqlite reads and writes the row; on PostgreSQL one define_counter
        // call does it, and its first column carries a text Mismatch reads the same way, or
        // nothing.
        if (database_.dialect() == SqlDialect::kSqlite) return DefineInSqlite(counter, &known, problem);
        SqlResult defined = database_.Execute(
            "SELECT define_counter(?, ?, ?, ?, ?)",
            {counter.name, counter.format, counter.first, counter.last, counter.field});
        if (!defined.ok()) return Failed(defined, problem);
        if (!defined.rows.empty() && !defined.rows[0].empty()) known = defined.rows[0][0].value_or("");
        return SqlStatus::kOk;
      },
      error);
  if (status != SqlStatus::kOk) return status;
  // The transaction has already ended by here, so a differing definition is reported as kError
  // only after it.
  if (known.empty()) return SqlStatus::kOk;
  *error = Mismatch(counter, known);
  return SqlStatus::kError;
}

// A counter that is new, grows, or takes its field may meet other counters' or pools' values:
// refused before anything is drawn. One the store knows as it is was checked when it was defined.
SqlStatus SourceCatalog::CheckAgainstStore(const CounterSpec& counter, std::string* error) {
  SqlResult found = database_.Execute("SELECT format, first, last, field FROM counters WHERE name = ?", {counter.name});
  if (!found.ok()) return Failed(found, error);
  // This is what IssuedValues checks: the spec, with the stored field filled in when the spec
  // names none.
  CounterSpec asked = counter;
  if (!found.rows.empty()) {
    const SqlRow& row = found.rows[0];
    const std::string field = row[3].value_or("");
    // A row that differs in format or first, or whose stored last is above the asked one, passes
    // this check; the definition step reports it.
    if (row[0] != counter.format || ToInteger(row[1]) != counter.first || ToInteger(row[2]) > counter.last)
      return SqlStatus::kOk;  // the definition says how it differs
    // Two different named fields are refused: a stored "sn" against an asked "mac" names both in
    // the error.
    if (!field.empty() && !counter.field.empty() && field != counter.field) {
      *error = "counter \"" + counter.name + "\" gives " + field +
               " values in the store; a counter feeds one field, not " + counter.field;
      return SqlStatus::kError;
    }
    if (asked.field.empty()) asked.field = field;
    // With the same last and the same field, nothing new could meet other values, so CheckCounter
    // is skipped. A grown last or a newly taken field goes on to it.
    if (ToInteger(row[2]) == counter.last && asked.field == field) return SqlStatus::kOk;
  }
  return IssuedValues(database_).CheckCounter(asked, error);
}

// A new counter is inserted with drawn_n = first - 1 (first 1 gives 0, nothing drawn). A matching
// one gets the asked last and, if it had no field, adopts one. A differing row goes to *known and
// kOk is returned.
SqlStatus SourceCatalog::DefineInSqlite(const CounterSpec& counter, std::string* known, std::string* error) {
  SqlResult found = database_.Execute("SELECT format, first, last, field FROM counters WHERE name = ?", {counter.name});
  if (!found.ok()) return Failed(found, error);
  if (found.rows.empty()) {
    SqlResult inserted = database_.Execute(
        "INSERT INTO counters (name, format, first, last, drawn_n, field) VALUES (?, ?, ?, ?, ?, ?)",
        {counter.name, counter.format, counter.first, counter.last, counter.first - 1, counter.field});
    return inserted.ok() ? SqlStatus::kOk : Failed(inserted, error);
  }
  const SqlRow& row = found.rows[0];
  if (row[0] != counter.format || ToInteger(row[1]) != counter.first || ToInteger(row[2]) > counter.last) {
    *known = row[0].value_or("") + "|" + row[1].value_or("") + "|" + row[2].value_or("");
    return SqlStatus::kOk;
  }
  SqlResult grown = database_.Execute("UPDATE counters SET last = ? WHERE name = ?", {counter.last, counter.name});
  if (!grown.ok()) return Failed(grown, error);
  // A field is adopted only when the stored row has none and the spec names one; a different
  // stored field was refused earlier in the same transaction.
  return row[3].value_or("").empty() && !counter.field.empty() ? AdoptField(counter, error) : SqlStatus::kOk;
}

// A counter from before fields were known takes its field now, and its values with it; one that
// meets a value the field already holds is listed as a collision.
SqlStatus SourceCatalog::AdoptField(const CounterSpec& counter, std::string* error) {
  // The field is set first, then each value already in counter_values is recorded under it.
  SqlResult set = database_.Execute("UPDATE counters SET field = ? WHERE name = ?", {counter.field, counter.name});
  if (!set.ok()) return Failed(set, error);
  SqlResult values = database_.Execute("SELECT n, value FROM counter_values WHERE counter = ?", {counter.name});
  if (!values.ok()) return Failed(values, error);
  IssuedValues issued(database_);
  for (const SqlRow& row : values.rows) {
    bool recorded = false;
    const KnownValue mine{"counter", counter.name, ToInteger(row[0])};
    SqlStatus status = issued.Record(counter.field, row[1].value_or(""), mine, &recorded, error);
    // Record returning kOk without recording means the field already holds this value from another
    // source; the value is listed in value_collisions instead of failing.
    if (status == SqlStatus::kOk && !recorded) {
      SqlResult listed = database_.Execute(
          "INSERT INTO value_collisions (field, value, kind, source, key) VALUES (?, ?, 'counter', ?, ?)",
          {counter.field, row[1].value_or(""), counter.name, mine.key});
      if (!listed.ok()) status = Failed(listed, error);
    }
    // Any failure stops the loop, and RunTransaction then rolls back the field and every value
    // recorded so far.
    if (status != SqlStatus::kOk) return status;
  }
  // Records left under the empty field for this counter are removed, now that its values sit under
  // the field.
  SqlResult moved = database_.Execute("DELETE FROM issued_values WHERE field = '' AND kind = 'counter' AND source = ?",
                                      {counter.name});
  return moved.ok() ? SqlStatus::kOk : Failed(moved, error);
}

// An unknown pool is kError with *error. A NULL columns value reads as "[]". Text that is not a
// JSON array gives an empty list, not a failure, and non-string entries are skipped: ["sn", 3,
// "mac"] yields sn and mac.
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
  // With exceptions off, bad text parses to a discarded value, which is not an array.
  nlohmann::json columns = nlohmann::json::parse(found.rows[0][0].value_or("[]"), nullptr, false);
  if (!columns.is_array()) return std::vector<std::string>{};
  std::vector<std::string> names;
  for (const auto& column : columns)
    if (column.is_string()) names.push_back(column.get<std::string>());
  return names;
}

// The same optional name filters both tables, so one name may match both a counter and a pool.
// Counters come first, each table in name order. An unknown name is an error only when neither
// table has it.
SqlStatus SourceCatalog::Status(const std::optional<std::string>& name, std::vector<SourceStatus>* sources,
                                std::string* error) {
  const std::string filter = name ? " WHERE name = ?" : "";
  std::vector<SqlValue> parameters;
  if (name) parameters.emplace_back(*name);
  SqlResult counters = database_.Execute("SELECT name, first, last, drawn_n FROM counters" + filter + " ORDER BY name",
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
  // Counts add to what *status already holds, and states other than the five listed are ignored.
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
  // Both ends count: first 1 and last 500 give a total of 500.
  status->total = ToInteger(counter[2]) - first + 1;
  // The last number drawn, first - 1 before any: never past the range's top, so never overflows.
  std::int64_t drawn = ToInteger(counter[3]);
  // On PostgreSQL the last number drawn comes from a sequence named from the md5 of the counter's
  // name. No sequence, or a NULL last_value, means nothing has been drawn.
  if (database_.dialect() == SqlDialect::kPostgres) {
    SqlResult sequence = database_.Execute(
        "SELECT last_value FROM pg_sequences WHERE schemaname = 'pellar' AND sequencename = 'counter_' || md5(?)",
        {status->name});
    if (!sequence.ok()) return Failed(sequence, error);
    drawn = sequence.rows.empty() || !sequence.rows[0][0] ? first - 1 : ToInteger(sequence.rows[0][0]);
  }
  SqlStatus counted = CountStates("SELECT state, count(*) FROM counter_values WHERE counter = ? GROUP BY state",
                                  status->name, status, error);
  if (counted != SqlStatus::kOk) return counted;
  // Numbers drawn by a claim that then failed were never issued: gaps, counted as void.
  const std::int64_t recorded = status->free + status->claimed + status->reserved + status->bound + status->void_count;
  // With first 1, drawn 10 and 7 recorded rows, 3 gaps are added to void.
  status->void_count += (drawn - first + 1) - recorded;
  // Free is everything not otherwise accounted for, undrawn numbers included. Total 500, claimed
  // 2, bound 4 and void 4 give free 490, replacing the recorded free count.
  status->free = status->total - status->claimed - status->reserved - status->bound - status->void_count;
  return SqlStatus::kOk;
}

// Only rows with id up to pool_publish's through are counted, and the total is the sum of the
// states.
SqlStatus SourceCatalog::PoolStatus(const std::string& pool, SourceStatus* status, std::string* error) {
  status->kind = "pool";
  status->name = pool;
  SqlStatus counted = CountStates(
      "SELECT state, count(*) FROM pool_rows WHERE pool = ? AND id <= (SELECT through FROM "
      "pool_publish) GROUP BY state",
      pool, status, error);
  status->total = status->free + status->claimed + status->reserved + status->bound + status->void_count;
  return counted;
}

}  // namespace pellar

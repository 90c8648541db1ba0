/*
 * Writes a pool's rows into the store in many short transactions that still become visible all at
 * once through a PoolImportTurn. Import first checks the shape of the rows in memory, then takes
 * the turn and checks every value against the counters of its field. WriteBatch then handles 2000
 * rows per transaction: it renews the lease, checks the batch's values against issued_values, and
 * inserts rows, values and issued entries 200 rows per statement. The caller's vectors are reached
 * through columns_, rows_ and lines_ during Import. Success publishes ids first_id() through
 * first_id() + rows - 1, and any failure discards what the turn wrote.
 */
#include "store/pool_importer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <thread>

#include "store/issued_values.h"
#include "store/pool_import_turn.h"

namespace pellar {
namespace {

// Rows per statement: few round trips to a server, far below SQLite's limit of parameters.
constexpr std::size_t kStatementRows = 200;
// Rows per transaction: long enough to be fast, short enough that a claim barely waits.
constexpr std::size_t kTransactionRows = 2000;
// Pause after each batch, in milliseconds.
constexpr int kPauseMs = 5;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Builds one group of per_row markers and repeats it rows times: Placeholders(2, 3) gives "(?, ?,
// ?), (?, ?, ?)".
std::string Placeholders(std::size_t rows, std::size_t per_row) {
  std::string one = "(?";
  for (std::size_t i = 1; i < per_row; ++i) one += ", ?";
  one += ")";
  std::string all;
  for (std::size_t i = 0; i < rows; ++i) all += (i == 0 ? "" : ", ") + one;
  return all;
}

// Refuses an empty or repeated column name, a row whose count of values differs from the header,
// an empty value, and two rows whose values in one column are the same once normalised.
bool CheckShape(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::size_t>& lines, std::string* error) {
  std::set<std::string> names;
  for (const std::string& column : columns) {
    if (column.empty() || !names.insert(column).second) {
      *error = column.empty() ? "the header names an empty column" : "the header names " + Quoted(column) + " twice";
      return false;
    }
  }
  // One map per column, from normalised value to the first line it stood on, so a duplicate names
  // both lines.
  std::vector<std::map<std::string, std::size_t>> seen(columns.size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::string line = "line " + std::to_string(lines[row]) + ": ";
    if (rows[row].size() != columns.size()) {
      *error = line + std::to_string(rows[row].size()) + " values for " + std::to_string(columns.size()) + " columns";
      return false;
    }
    for (std::size_t column = 0; column < columns.size(); ++column) {
      const std::string& value = rows[row][column];
      if (value.empty()) {
        *error = line + "the value of " + columns[column] + " is empty";
        return false;
      }
      // Compared after NormalisedValue, so two spellings that normalise alike count as one value.
      auto [earlier, added] = seen[column].emplace(NormalisedValue(columns[column], value), lines[row]);
      if (!added) {
        *error = line + Quoted(value) + " (" + columns[column] + ") is also on line " + std::to_string(earlier->second);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

SqlStatus PoolImporter::Import(const std::string& pool, const std::vector<std::string>& columns,
                               const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& lines,
                               std::string* error) {
  if (pool.empty()) {
    *error = "a pool needs a name";
    return SqlStatus::kError;
  }
  // Shape is checked in memory before the turn is taken, so a file refused here never waits on
  // another import or touches the store.
  if (columns.empty() || lines.size() != rows.size() || !CheckShape(columns, rows, lines, error)) {
    if (columns.empty()) *error = "the header names no columns";
    return SqlStatus::kError;
  }
  // These point at the caller's vectors, which the private checks and writes read while this call
  // runs.
  columns_ = &columns;
  rows_ = &rows;
  lines_ = &lines;
  // The turn's destructor frees it on every return below, the early ones included.
  PoolImportTurn turn(database_);
  SqlStatus status = turn.Take(error);
  if (status != SqlStatus::kOk) return status;
  // Counter ranges are checked once for all rows, before any batch is written.
  status = CheckCounterRanges(error);
  // A header-only file makes its pool (or checks its columns) and nothing else.
  if (status == SqlStatus::kOk && rows.empty())
    status = RunTransaction(
        database_, [&](std::string* problem) { return CheckColumns(pool, columns, problem); }, error);
  // For 4500 rows the batches are [0, 2000), [2000, 4000) and [4000, 4500), each in its own
  // transaction.
  for (std::size_t begin = 0; status == SqlStatus::kOk && begin < rows.size(); begin += kTransactionRows) {
    status = WriteBatch(turn, pool, begin, std::min(rows.size(), begin + kTransactionRows), error);
    // A station that waits for the write lock takes it in this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
  if (status == SqlStatus::kOk)
    status = turn.Publish(turn.first_id() + static_cast<std::int64_t>(rows.size()) - 1, error);
  if (status != SqlStatus::kOk) {
    std::string ignored;
    // The discard's own error is dropped so the caller sees the failure that caused it.
    turn.Discard(&ignored);
  }
  return status;
}

// One short transaction: a station's claim waits for no more than this.
SqlStatus PoolImporter::WriteBatch(PoolImportTurn& turn, const std::string& pool, std::size_t begin, std::size_t end,
                                   std::string* error) {
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        // Renewing inside the batch's transaction means that a lease lost to another import rolls
        // this batch back too.
        SqlStatus status = turn.Renew(problem);
        // The pool is made with the first rows, which an import that fails removes with it.
        if (status == SqlStatus::kOk && begin == 0) status = CheckColumns(pool, *columns_, problem);
        if (status == SqlStatus::kOk) status = CheckKnown(begin, end, problem);
        // A full batch of 2000 rows takes ten statements of 200.
        for (std::size_t from = begin; status == SqlStatus::kOk && from < end; from += kStatementRows)
          status = InsertRows(pool, from, std::min(end, from + kStatementRows), turn.first_id(), problem);
        return status;
      },
      error);
}

SqlStatus PoolImporter::CheckColumns(const std::string& pool, const std::vector<std::string>& columns,
                                     std::string* error) {
  // The column list is stored as JSON text, such as ["serial","mac"], and compared as text, so the
  // same names in another order do not match.
  const std::string names = nlohmann::json(columns).dump();
  SqlResult found = database_.Execute("SELECT columns FROM pools WHERE name = ?", {pool});
  if (!found.ok()) return Failed(found, error);
  if (found.rows.empty()) {
    SqlResult made = database_.Execute("INSERT INTO pools (name, columns) VALUES (?, ?)", {pool, names});
    return made.ok() ? SqlStatus::kOk : Failed(made, error);
  }
  // The stored value is optional, and comparing it with names matches only a present, equal text.
  if (found.rows[0][0] == names) return SqlStatus::kOk;
  *error = "pool " + Quoted(pool) + " has the columns " + found.rows[0][0].value_or("") + ", the file " + names;
  return SqlStatus::kError;
}

// A value a counter of its field may give is refused before that counter meets it.
SqlStatus PoolImporter::CheckCounterRanges(std::string* error) {
  // Every counter of each column's field is tried on every row, so the work grows with counters
  // times rows.
  for (std::size_t column = 0; column < columns_->size(); ++column) {
    const std::string& field = (*columns_)[column];
    std::vector<CounterSpec> counters;
    SqlStatus found = CountersOfField(database_, field, &counters, error);
    if (found != SqlStatus::kOk) return found;
    for (const CounterSpec& counter : counters) {
      for (std::size_t row = 0; row < rows_->size(); ++row) {
        const std::string& value = (*rows_)[row][column];
        // CounterMakes decides whether the counter could give the normalised value; the first such
        // value ends the check with kConflict.
        if (!CounterMakes(counter, NormalisedValue(field, value))) continue;
        *error = "line " + std::to_string((*lines_)[row]) + ": " + Quoted(value) + " (" + field +
                 ") is a value of counter " + Quoted(counter.name) + " (" + counter.format + ", " +
                 std::to_string(counter.first) + " to " + std::to_string(counter.last) + ")";
        return SqlStatus::kConflict;
      }
    }
  }
  return SqlStatus::kOk;
}

// A value the store knows for the field already, from any pool or counter, refuses the import.
SqlStatus PoolImporter::CheckKnown(std::size_t begin, std::size_t end, std::string* error) {
  // 0 means no conflict found yet, because file lines start at 1.
  std::size_t first_line = 0;
  for (std::size_t column = 0; column < columns_->size(); ++column) {
    const std::string& field = (*columns_)[column];
    // The field is the first parameter and the batch's values follow, so the IN list gets end -
    // begin markers.
    std::vector<SqlValue> parameters{field};
    // Maps each normalised value back to its row, to name that row's line and its value as
    // written.
    std::map<std::string, std::size_t> rows;
    for (std::size_t row = begin; row < end; ++row) {
      parameters.emplace_back(NormalisedValue(field, (*rows_)[row][column]));
      rows.emplace(std::get<std::string>(parameters.back()), row);
    }
    SqlResult found = database_.Execute(
        "SELECT value, kind, source, key FROM issued_values WHERE field = ? AND value IN " +
            Placeholders(1, parameters.size() - 1),
        parameters);
    if (!found.ok()) return Failed(found, error);
    for (const SqlRow& existing : found.rows) {
      // The returned value is one of this batch's values, and CheckShape made each value unique
      // within its column, so at() finds its row.
      const std::size_t row = rows.at(existing[0].value_or(""));
      // Of all the conflicts in all columns, only the one on the earliest line is reported.
      if (first_line != 0 && (*lines_)[row] >= first_line) continue;
      first_line = (*lines_)[row];
      const KnownValue known{existing[1].value_or(""), existing[2].value_or(""), ToInteger(existing[3])};
      *error = "line " + std::to_string(first_line) + ": " + Quoted((*rows_)[row][column]) + " (" + field + ") is " +
               (known.kind == "pool" ? "already in " : "already issued by ") + DescribeKnown(known);
    }
  }
  return first_line == 0 ? SqlStatus::kOk : SqlStatus::kConflict;
}

SqlStatus PoolImporter::InsertRows(const std::string& pool, std::size_t begin, std::size_t end, std::int64_t first_id,
                                   std::string* error) {
  std::vector<SqlValue> row_parameters;
  std::vector<SqlValue> value_parameters;
  std::vector<SqlValue> issued_parameters;
  for (std::size_t row = begin; row < end; ++row) {
    // Row ids follow the row's index in the whole file, whichever batch writes it: with first_id
    // 101, row 0 gets 101 and row 2500 gets 2601.
    const auto id = first_id + static_cast<std::int64_t>(row);
    // Every row starts in state "free".
    row_parameters.insert(row_parameters.end(), {id, pool, static_cast<std::int64_t>((*lines_)[row]), "free"});
    for (std::size_t column = 0; column < columns_->size(); ++column) {
      const std::string& field = (*columns_)[column];
      // pool_values keeps the value as written, while issued_values keeps the normalised form with
      // the row id as key, which is what RemoveUnpublished matches on.
      value_parameters.insert(value_parameters.end(), {id, pool, field, (*rows_)[row][column]});
      issued_parameters.insert(issued_parameters.end(),
                               {field, NormalisedValue(field, (*rows_)[row][column]), "pool", pool, id});
    }
  }
  // Three statements, sized by rows times columns: 200 rows of 3 columns give 200 row groups, 600
  // value groups and 600 issued groups.
  SqlResult rows = database_.Execute(
      "INSERT INTO pool_rows (id, pool, line, state) VALUES " + Placeholders(end - begin, 4), row_parameters);
  if (!rows.ok()) return Failed(rows, error);
  SqlResult values = database_.Execute("INSERT INTO pool_values (row_id, pool, column_name, value) VALUES " +
                                           Placeholders((end - begin) * columns_->size(), 4),
                                       value_parameters);
  if (!values.ok()) return Failed(values, error);
  SqlResult issued = database_.Execute("INSERT INTO issued_values (field, value, kind, source, key) VALUES " +
                                           Placeholders((end - begin) * columns_->size(), 5),
                                       issued_parameters);
  return issued.ok() ? SqlStatus::kOk : Failed(issued, error);
}

}  // namespace pellar

#include "store/pool_importer.h"

#include <nlohmann/json.hpp>

#include <set>

namespace pellar {
namespace {

// Rows per statement: few round trips to a server, far below SQLite's limit of parameters.
constexpr std::size_t kBatch = 200;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Placeholders(std::size_t rows, std::size_t per_row) {
  std::string one = "(?";
  for (std::size_t i = 1; i < per_row; ++i) one += ", ?";
  one += ")";
  std::string all;
  for (std::size_t i = 0; i < rows; ++i) all += (i == 0 ? "" : ", ") + one;
  return all;
}

bool CheckShape(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::size_t>& lines, std::string* error) {
  std::set<std::string> names;
  for (const std::string& column : columns) {
    if (column.empty() || !names.insert(column).second) {
      *error = column.empty() ? "the header names an empty column" : "the header names " + Quoted(column) + " twice";
      return false;
    }
  }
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
      auto [earlier, added] = seen[column].emplace(value, lines[row]);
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
                               const std::vector<std::vector<std::string>>& rows,
                               const std::vector<std::size_t>& lines, std::string* error) {
  if (pool.empty()) {
    *error = "a pool needs a name";
    return SqlStatus::kError;
  }
  if (columns.empty() || lines.size() != rows.size() || !CheckShape(columns, rows, lines, error)) {
    if (columns.empty()) *error = "the header names no columns";
    return SqlStatus::kError;
  }
  columns_ = &columns;
  rows_ = &rows;
  lines_ = &lines;
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        if (database_.dialect() == SqlDialect::kPostgres) {
          // Imports take turns (row ids are counted on); stations' claims do not wait for them.
          SqlResult locked = database_.Execute("SELECT pg_advisory_xact_lock(7312001)", {});
          if (!locked.ok()) return Failed(locked, problem);
        }
        bool known = false;
        SqlStatus checked = CheckColumns(pool, columns, &known, problem);
        if (checked != SqlStatus::kOk) return checked;
        SqlResult last = database_.Execute("SELECT COALESCE(max(id), 0) FROM pool_rows", {});
        if (!last.ok()) return Failed(last, problem);
        const std::int64_t first_id = FirstInteger(last).value_or(0) + 1;
        for (std::size_t begin = 0; begin < rows.size(); begin += kBatch) {
          const std::size_t end = std::min(rows.size(), begin + kBatch);
          SqlStatus batch = known ? CheckAgainstPool(pool, begin, end, problem) : SqlStatus::kOk;
          if (batch == SqlStatus::kOk) batch = InsertRows(pool, begin, end, first_id, problem);
          if (batch != SqlStatus::kOk) return batch;
        }
        return SqlStatus::kOk;
      },
      error);
}

SqlStatus PoolImporter::CheckColumns(const std::string& pool, const std::vector<std::string>& columns, bool* known,
                                     std::string* error) {
  const std::string names = nlohmann::json(columns).dump();
  SqlResult found = database_.Execute("SELECT columns FROM pools WHERE name = ?", {pool});
  if (!found.ok()) return Failed(found, error);
  if (found.rows.empty()) {
    SqlResult made = database_.Execute("INSERT INTO pools (name, columns) VALUES (?, ?)", {pool, names});
    return made.ok() ? SqlStatus::kOk : Failed(made, error);
  }
  *known = true;
  if (found.rows[0][0] == names) return SqlStatus::kOk;
  *error = "pool " + Quoted(pool) + " has the columns " + found.rows[0][0].value_or("") + ", the file " + names;
  return SqlStatus::kError;
}

SqlStatus PoolImporter::CheckAgainstPool(const std::string& pool, std::size_t begin, std::size_t end,
                                         std::string* error) {
  std::vector<SqlValue> parameters{pool};
  std::map<std::pair<std::string, std::string>, std::size_t> lines;
  for (std::size_t row = begin; row < end; ++row) {
    for (std::size_t column = 0; column < columns_->size(); ++column) {
      parameters.emplace_back((*rows_)[row][column]);
      lines.emplace(std::make_pair((*columns_)[column], (*rows_)[row][column]), (*lines_)[row]);
    }
  }
  SqlResult found = database_.Execute("SELECT column_name, value FROM pool_values WHERE pool = ? AND value IN " +
                                          Placeholders(1, parameters.size() - 1),
                                      parameters);
  if (!found.ok()) return Failed(found, error);
  std::size_t first_line = 0;
  for (const SqlRow& existing : found.rows) {
    auto match = lines.find({existing[0].value_or(""), existing[1].value_or("")});
    if (match == lines.end() || (first_line != 0 && match->second >= first_line)) continue;
    first_line = match->second;
    *error = "line " + std::to_string(first_line) + ": " + Quoted(match->first.second) + " (" + match->first.first +
             ") is already in pool " + Quoted(pool);
  }
  return first_line == 0 ? SqlStatus::kOk : SqlStatus::kConflict;
}

SqlStatus PoolImporter::InsertRows(const std::string& pool, std::size_t begin, std::size_t end,
                                   std::int64_t first_id, std::string* error) {
  std::vector<SqlValue> row_parameters;
  std::vector<SqlValue> value_parameters;
  for (std::size_t row = begin; row < end; ++row) {
    const auto id = first_id + static_cast<std::int64_t>(row);
    row_parameters.insert(row_parameters.end(), {id, pool, static_cast<std::int64_t>((*lines_)[row]), "free"});
    for (std::size_t column = 0; column < columns_->size(); ++column)
      value_parameters.insert(value_parameters.end(), {id, pool, (*columns_)[column], (*rows_)[row][column]});
  }
  SqlResult rows = database_.Execute(
      "INSERT INTO pool_rows (id, pool, line, state) VALUES " + Placeholders(end - begin, 4),
      row_parameters);
  if (!rows.ok()) return Failed(rows, error);
  SqlResult values = database_.Execute("INSERT INTO pool_values (row_id, pool, column_name, value) VALUES " +
                                           Placeholders((end - begin) * columns_->size(), 4),
                                       value_parameters);
  return values.ok() ? SqlStatus::kOk : Failed(values, error);
}

}  // namespace pellar

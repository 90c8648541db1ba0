#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace pellar::testing {

// Rows of a query on a SQLite store's file, each row's columns joined with "|" (NULL as "NULL").
inline std::vector<std::string> Query(const std::string& store, const std::string& sql) {
  sqlite3* database = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open(store.c_str(), &database) != SQLITE_OK) return rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        row += (column > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return rows;
}

}  // namespace pellar::testing

#pragma once

#include <string>

#include "store/sql_database.h"

namespace pellar {

// One row a physical device (its attempts grouped by device_unit): the slot and yield of its first
// attempt, the yield of its last, its attempts, how many passed, when they started, and on how many
// stations and profiles. A report counts a million devices from these rows instead of joining a
// million attempts to themselves.

// The rows of the devices that `where` picks from the units table, as an INSERT.
std::string UnitSummaryInsert(const std::string& where);

// The seconds from one ISO 8601 time to another, as SQL of the dialect.
std::string SecondsBetween(SqlDialect dialect, const std::string& from, const std::string& to);

// The schema step that adds the rows and fills them for the devices already stored, with the
// report's indexes and each attempt's duration: shared, then SQLite's, then PostgreSQL's.
const char* UnitSummariesSql();
const char* UnitSummariesSqliteSql();
const char* UnitSummariesPostgresSql();

// Makes the device's row again from its attempts; runs inside the caller's transaction.
SqlStatus RefreshUnitSummary(SqlDatabase& database, const std::string& device_unit, std::string* error);

}  // namespace pellar

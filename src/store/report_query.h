#pragma once

#include <string>

#include "store/report_rows.h"
#include "store/sql_database.h"

namespace pellar {

// Reads the report's counts, the same queries on SQLite and PostgreSQL.
SqlStatus ReadReportRows(SqlDatabase& database, const ReportFilter& filter, ReportRows* rows, std::string* error);

}  // namespace pellar

#pragma once

#include <string>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// The unit's test step as its record line tells it ("test": verdict, measurements, message,
// stderr, the script's SHA-256), put into the unit_tests and unit_measurements tables; nothing for
// a record without one. Runs inside the caller's transaction; a repeated end replaces the rows.
SqlStatus StoreUnitTest(SqlDatabase& database, const UnitRow& unit, std::string* error);

}  // namespace pellar

#pragma once

#include <string>
#include <vector>

#include "store/sql_database.h"

namespace pellar {

// One step of the schema: applied once, in its own transaction, to a database at the version
// before it. Where SQLite and PostgreSQL need different SQL a step says so; the rest is shared.
struct SchemaStep {
  int version;
  const char* what;
  const char* shared_sql;
  const char* sqlite_sql;    // run after the shared SQL on SQLite
  const char* postgres_sql;  // run after the shared SQL on PostgreSQL
};

// The steps in order; the last one's version is the schema a store of this program works with.
const std::vector<SchemaStep>& SchemaSteps();
int LatestSchemaVersion();

// The database's schema version: 0 for an empty database; nullopt with *error when it cannot be
// read.
std::optional<int> SchemaVersion(SqlDatabase& database, std::string* error);

// Applies every step past the database's version up to `target` (the latest by default).
// Refuses a database newer than this program.
bool MigrateSchema(SqlDatabase& database, std::string* error, int target = -1);

// Whether a factory's database holds a store of exactly this program's version; false with what
// the administrator must do in *error. Stations never migrate a factory's schema.
bool CheckFactorySchema(SqlDatabase& database, std::string* error);

}  // namespace pellar

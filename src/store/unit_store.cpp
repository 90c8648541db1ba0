/*
 * Opens a unit store by location. A location IsPostgresLocation accepts goes to PostgreSQL, and
 * anything else is taken as a SQLite file path. Either database is wrapped in the same
 * SqlUnitStore. A SQLite file is migrated on opening, while a PostgreSQL store's schema is only
 * checked. Every failure returns null, with the reason in *error when error is given.
 */
#include "store/unit_store.h"

#include <cstdlib>
#include <filesystem>

#include "store/postgres_database.h"
#include "store/schema_migrations.h"
#include "store/sql_unit_store.h"
#include "store/sqlite_database.h"

namespace pellar {
namespace {

std::unique_ptr<UnitStore> OpenSqliteStore(const std::string& path, std::string* error, StoreCreation creation) {
  std::string problem;
  std::unique_ptr<SqliteDatabase> database = SqliteDatabase::Open(path, &problem, creation == StoreCreation::kMake);
  // A file that cannot be opened (or made, when creation forbids making it) and a failed migration
  // give the same message, carrying the underlying problem.
  if (database == nullptr || !MigrateSchema(*database, &problem)) {
    if (error != nullptr) *error = "cannot open the unit store " + path + ": " + problem;
    return nullptr;
  }
  return std::make_unique<SqlUnitStore>(std::move(database));
}

std::unique_ptr<UnitStore> OpenPostgresStore(const std::string& location, std::string* error) {
  std::string problem;
  std::unique_ptr<PostgresDatabase> database = PostgresDatabase::Open(location, &problem);
  // Open, Connect and the schema check run in order and stop at the first failure. The message
  // shows the location through DescribeStoreLocation rather than as given.
  if (database == nullptr || !database->Connect(&problem) || !CheckFactorySchema(*database, &problem)) {
    if (error != nullptr) *error = "cannot open the unit store " + DescribeStoreLocation(location) + ": " + problem;
    return nullptr;
  }
  return std::make_unique<SqlUnitStore>(std::move(database));
}

}  // namespace

std::unique_ptr<UnitStore> OpenUnitStore(const std::string& location, std::string* error, StoreCreation creation) {
  if (location.empty()) {
    if (error != nullptr) *error = "no unit store named";
    return nullptr;
  }
  return IsPostgresLocation(location) ? OpenPostgresStore(location, error) : OpenSqliteStore(location, error, creation);
}

std::string DefaultStoreLocation() {
  namespace fs = std::filesystem;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path folder;
  // XDG_DATA_HOME is used only when it is an absolute path. Otherwise the folder is under HOME, or
  // under /tmp when HOME is unset or empty.
  if (data_home != nullptr && *data_home == '/') folder = data_home;
  else folder = fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "share";
  folder /= "pellar";
  std::error_code ignored;
  // A failure to make the folder is ignored, and the path is returned all the same.
  fs::create_directories(folder, ignored);
  return (folder / "pellar.db").string();
}

std::string DescribeStoreLocation(const std::string& location) {
  if (!IsPostgresLocation(location)) return location;
  std::string described = DescribePostgresLocation(location);
  // A PostgreSQL location that cannot be described gets a fixed text instead of the raw string.
  return described.empty() ? "(a PostgreSQL connection string libpq does not understand)" : described;
}

}  // namespace pellar

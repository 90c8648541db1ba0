/*
 * Prepares a PostgreSQL unit store. It opens and connects, creates the two login roles unless both
 * already exist, and reads the schema version. It then creates the pellar schema owned by
 * pellar_admin and migrates it while acting as that role. Any failing step stops the sequence with
 * false and its reason in *error. The order is required: the roles must exist before the schema
 * can be authorised to pellar_admin or SET ROLE can name it.
 */
#include "store/postgres_setup.h"

#include "store/postgres_database.h"
#include "store/schema_migrations.h"
#include "store/unit_store.h"

namespace pellar {
namespace {

// Roles are made without passwords: the administrator sets them (\password) or lets
// pg_hba.conf authenticate by peer or certificate.
constexpr const char* kRoles = R"sql(
DO $$ BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'pellar_admin') THEN CREATE ROLE pellar_admin LOGIN; END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'pellar_station') THEN CREATE ROLE pellar_station LOGIN; END IF;
END $$;
)sql";

// Runs the text as a script; on failure the error reads "what: reason", so the step's label,
// including the privilege it needs, reaches the caller unchanged.
bool Step(PostgresDatabase& database, const std::string& sql, const std::string& what, std::string* error) {
  SqlResult done = database.ExecuteScript(sql);
  if (done.ok()) return true;
  *error = what + ": " + done.error;
  return false;
}

bool RolesExist(PostgresDatabase& database) {
  SqlResult found = database.Execute(
      "SELECT count(*) FROM pg_roles WHERE rolname IN ('pellar_admin', 'pellar_station')", {});
  // Only both names count: with one role present the count is 1 and the DO block runs, its IF NOT
  // EXISTS skipping the existing role; no integer at all counts as 0.
  return FirstInteger(found).value_or(0) == 2;
}

}  // namespace

bool InitPostgresStore(const std::string& location, std::string* report, std::string* error) {
  std::string problem;
  std::unique_ptr<PostgresDatabase> database = PostgresDatabase::Open(location, &problem);
  // Open fails on text that is no connection string, Connect on a server it cannot reach; either
  // reason is in problem.
  if (database == nullptr || !database->Connect(&problem)) {
    *error = "cannot open the unit store " + DescribeStoreLocation(location) + ": " + problem;
    return false;
  }
  // Sixty seconds per statement rather than the default ten, for the role creation and migrations
  // below; a passed deadline gives the connection up.
  database->set_deadline_ms(60000);
  if (!RolesExist(*database)) {
    if (!Step(*database, kRoles, "creating the roles pellar_admin and pellar_station (needs a superuser)", error))
      return false;
    *report += "created the roles pellar_admin and pellar_station\n";
  }
  // Read before the schema and migrations change anything, so the report can tell whether the
  // store was brought forward.
  std::optional<int> before = SchemaVersion(*database, error);
  if (!before) return false;
  // The schema and everything in it belong to pellar_admin, whoever runs the initialisation.
  if (!Step(*database, "CREATE SCHEMA IF NOT EXISTS pellar AUTHORIZATION pellar_admin", "creating the schema", error) ||
      !Step(*database, "SET ROLE pellar_admin", "acting as pellar_admin (be a superuser or its member)", error))
    return false;
  // Run while acting as pellar_admin, so the objects the migrations create are owned by that role.
  if (!MigrateSchema(*database, error)) return false;
  database->ExecuteScript("RESET ROLE");
  if (*before == LatestSchemaVersion())
    *report += "the store is at schema version " + std::to_string(*before) + " already\n";
  else
    *report += "brought the store from schema version " + std::to_string(*before) + " to " +
               std::to_string(LatestSchemaVersion()) + "\n";
  return true;
}

}  // namespace pellar

/*
 * Registers "store init", which creates or updates a unit store at a location given on the command
 * line. A location that IsPostgresLocation accepts gets PostgreSQL setup, and any other location
 * is taken as a SQLite file. Both outcomes are reported on stderr.
 */
#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "cli/cli_app.h"
#include "store/postgres_database.h"
#include "store/postgres_setup.h"
#include "store/store_choice.h"
#include "store/unit_store.h"

namespace pellar::cli {
namespace {

int InitStore(CliEnvironment& environment, const std::string& location) {
  std::string report, error;
  // Both setups fill report on success and error on failure; only the one matching the location's
  // form runs.
  const bool done = IsPostgresLocation(location) ? InitPostgresStore(location, &report, &error)
                                                 : InitSqliteStore(location, &report, &error);
  if (!done) {
    environment.err << "pellar-cli: " << error << '\n';
    // A failed setup exits as a usage error, not kExitFailed.
    return kExitUsage;
  }
  environment.err << report;
  return kExitOk;
}

}  // namespace

void AddStoreCommands(CLI::App& app, CommandRegistry& commands) {
  CLI::App* store = app.add_subcommand("store", "Make a unit store, or set up a factory's store on PostgreSQL");
  store->require_subcommand(1);
  // Held by shared_ptr so the string CLI11 parses into stays alive for the callback after this
  // function returns.
  auto location = std::make_shared<std::string>();
  CLI::App* init = store->add_subcommand(
      "init",
      "Make a SQLite store (FILE), the only way a store named with --store or a profile's store = comes to be; "
      "or create or update the store's schema \"pellar\" in a PostgreSQL database, and the roles pellar_station "
      "(stations: claim values, record and complete units) and pellar_admin (also import pools and correct "
      "records): run that as a database superuser; the roles get no password (see docs/line-setup.md). An existing "
      "store is brought up to date");
  init->add_option("LOCATION", *location, "A SQLite file, or a libpq connection string: postgresql://… or key=value")
      ->required();
  commands.Add(init, [location](CliEnvironment& environment) { return InitStore(environment, *location); });
}

}  // namespace pellar::cli

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "cli/cli_app.h"
#include "store/postgres_database.h"
#include "store/postgres_setup.h"
#include "store/unit_store.h"

namespace pellar::cli {
namespace {

int InitStore(CliEnvironment& environment, const std::string& location) {
  if (!IsPostgresLocation(location)) {
    environment.err << "pellar-cli: store init sets up a PostgreSQL database (postgresql://…); a SQLite store is "
                       "made and brought up to date when it is first used\n";
    return kExitUsage;
  }
  std::string report, error;
  if (!InitPostgresStore(location, &report, &error)) {
    environment.err << "pellar-cli: " << error << '\n';
    return kExitUsage;
  }
  environment.err << report;
  return kExitOk;
}

}  // namespace

void AddStoreCommands(CLI::App& app, CommandRegistry& commands) {
  CLI::App* store = app.add_subcommand("store", "Set up a factory's unit store on PostgreSQL");
  store->require_subcommand(1);
  auto location = std::make_shared<std::string>();
  CLI::App* init = store->add_subcommand(
      "init",
      "Create or update the store's schema \"pellar\" in a PostgreSQL database, and the roles pellar_station "
      "(stations: claim values, record and complete units) and pellar_admin (also import pools and correct "
      "records). Run it as a database superuser; the roles get no password (see the README)");
  init->add_option("LOCATION", *location, "A libpq connection string: postgresql://… or key=value")->required();
  commands.Add(init, [location](CliEnvironment& environment) { return InitStore(environment, *location); });
}

}  // namespace pellar::cli

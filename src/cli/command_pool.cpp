/*
 * Registers "pool import", "pool status" and "pool collisions". The first fills a named pool from
 * a CSV file, and the other two report what the unit store holds. One shared PoolOptions receives
 * every subcommand's options, and its callback passes it to ImportPool, ShowStatus or
 * ShowCollisions. Each of these opens the store through OpenStoreOrSay, for writing or reading,
 * and returns kExitUsage when it cannot open it. Results go to standard output as an aligned table
 * or as JSON. Progress, errors and hints go to standard error, so the printed listing stays
 * parseable.
 */
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "cli/store_access.h"
#include "cli/text_table.h"
#include "store/pool_csv.h"

namespace pellar::cli {
namespace {

// Holds the options of all three subcommands. Exactly one subcommand is required, so only the
// fields of the one that runs are set.
struct PoolOptions {
  std::string store;
  std::string profile;
  std::string name;
  std::string file;
  bool json = false;
};

// Parses the CSV file before the store is opened, so an unreadable or malformed file ends the
// command without touching the store. A failure at either step is a usage exit.
int ImportPool(CliEnvironment& environment, const PoolOptions& options) {
  std::string error;
  std::optional<PoolFile> pool = ReadPoolCsv(options.file, environment.link.codec(), &error);
  if (!pool) {
    environment.err << "pellar-cli: " << error << '\n';
    return kExitUsage;
  }
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kWrite);
  if (store == nullptr) return kExitUsage;
  // The parsed line numbers are passed along with the rows, so a refused value can be reported by
  // its line in the file. The refusal covers the whole file.
  if (!store->ImportPoolWithLines(options.name, pool->columns, pool->rows, pool->lines, &error)) {
    environment.err << "pellar-cli: " << options.file << ": " << error << '\n';
    return kExitUsage;
  }
  // Uses singular or plural by count: 1 gives "1 row" and 3 gives "3 rows". The message goes to
  // standard error, so standard output stays empty.
  environment.err << "pellar-cli: imported " << pool->rows.size() << (pool->rows.size() == 1 ? " row" : " rows")
                  << " into pool \"" << options.name << "\" of " << store->Describe() << '\n';
  return kExitOk;
}

// The ordered JSON keeps the keys in the order written, so every object reads kind, name, then the
// counts. The count held in void_count is keyed "void".
void PrintStatusJson(const std::vector<SourceStatus>& sources, std::ostream& out) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const SourceStatus& source : sources) {
    all.push_back({{"kind", source.kind},
                   {"name", source.name},
                   {"total", source.total},
                   {"free", source.free},
                   {"claimed", source.claimed},
                   {"reserved", source.reserved},
                   {"bound", source.bound},
                   {"void", source.void_count}});
  }
  out << all.dump(2) << '\n';
}

void PrintStatusTable(const std::vector<SourceStatus>& sources, std::ostream& out) {
  // The header follows the same column order as the JSON keys.
  std::vector<std::vector<std::string>> rows{{"Kind", "Name", "Total", "Free", "Claimed", "Reserved", "Bound", "Void"}};
  for (const SourceStatus& source : sources) {
    rows.push_back({source.kind, source.name, std::to_string(source.total), std::to_string(source.free),
                    std::to_string(source.claimed), std::to_string(source.reserved), std::to_string(source.bound),
                    std::to_string(source.void_count)});
  }
  PrintAligned(rows, out);
}

// An empty NAME becomes nullopt, which asks the store for every counter and pool.
int ShowStatus(CliEnvironment& environment, const PoolOptions& options) {
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kRead, options.profile);
  if (store == nullptr) return kExitUsage;
  std::string error;
  std::optional<std::string> name;
  if (!options.name.empty()) name = options.name;
  auto sources = store->Status(name, &error);
  if (!sources) {
    environment.err << "pellar-cli: " << error << '\n';
    // The exit code depends on whether a name was given. A failed lookup of a named source is a
    // usage exit, because the name itself may be wrong. A failure when listing all sources is a
    // plain failure.
    return name ? kExitUsage : kExitFailed;
  }
  if (options.json) PrintStatusJson(*sources, environment.out);
  else PrintStatusTable(*sources, environment.out);
  // The collision check runs after the listing and works only as a hint. If the lookup fails, or
  // finds nothing, nothing extra is printed.
  if (auto collisions = store->Collisions(&error); collisions && !collisions->empty()) {
    // Rebuilds the option that chose this store so the suggested command reaches the same one.
    // --store takes precedence over --profile, and with neither the suggestion carries no option.
    // The text is escaped because it comes from the command line and goes to a terminal.
    const std::string same_store = !options.store.empty()     ? " --store " + options.store
                                   : !options.profile.empty() ? " --profile " + options.profile
                                                              : "";
    environment.err << "pellar-cli: " << collisions->size() << (collisions->size() == 1 ? " value was" : " values were")
                    << " found twice when this store was brought up to date; see: pellar-cli pool collisions"
                    << EscapeForTerminal(same_store) << '\n';
  }
  return kExitOk;
}

void PrintCollisions(const std::vector<ValueCollision>& collisions, bool json, std::ostream& out) {
  if (json) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const ValueCollision& c : collisions)
      all.push_back({{"field", c.field}, {"value", c.value}, {"kind", c.kind}, {"source", c.source}, {"key", c.key}});
    out << all.dump(2) << '\n';
    return;
  }
  std::vector<std::vector<std::string>> rows{{"Field", "Value", "Kind", "Source", "Key"}};
  for (const ValueCollision& c : collisions)
    rows.push_back({c.field, EscapeForTerminal(c.value), c.kind, c.source, std::to_string(c.key)});
  PrintAligned(rows, out);
}

int ShowCollisions(CliEnvironment& environment, const PoolOptions& options) {
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kRead, options.profile);
  if (store == nullptr) return kExitUsage;
  std::string error;
  std::optional<std::vector<ValueCollision>> collisions = store->Collisions(&error);
  if (!collisions) {
    environment.err << "pellar-cli: " << error << '\n';
    return kExitFailed;
  }
  // An empty result with --json still prints "[]", so scripts always get a valid array. Plain
  // output gets a message on standard error instead of a table with only a header.
  if (collisions->empty() && !options.json) {
    environment.err << "pellar-cli: no value of " << store->Describe() << " was found twice\n";
    return kExitOk;
  }
  PrintCollisions(*collisions, options.json, environment.out);
  return kExitOk;
}

}  // namespace

void AddPoolCommands(CLI::App& app, CommandRegistry& commands) {
  CLI::App* pool = app.add_subcommand("pool",
                                      "Import identity values into a pool and show what pools and counters hold");
  // Requires exactly one of import, status or collisions, so "pool" alone is refused while
  // parsing.
  pool->require_subcommand(1);
  auto options = std::make_shared<PoolOptions>();

  CLI::App* import = pool->add_subcommand(
      "import",
      "Add the rows of a CSV file to a pool: a header line names the fields (e.g. CMEI,AppKey), each row is one "
      "unit's values. A value already in the pool or twice in the file, or one the wire encoding (--encoding) "
      "cannot represent or that takes more than 1010 bytes in it, refuses the whole file, naming its line");
  import->add_option("NAME", options->name, "The pool's name, as a profile names it")->required();
  import->add_option("FILE", options->file, "The CSV file")->required()->type_name("FILE.csv");
  // Import takes only --store. Status and collisions also accept --profile, which picks the store
  // named by a profile.
  AddStoreOption(import, options->store);
  commands.Add(import, [options](CliEnvironment& environment) { return ImportPool(environment, *options); });

  CLI::App* status = pool->add_subcommand(
      "status",
      "Show each counter and pool (or the one named): total, free, claimed (by a unit now), reserved (held by a "
      "station), bound (verified on a unit) and void (may have reached a device; never issued again). A counter's "
      "total is its range");
  status->add_option("NAME", options->name, "Only this counter or pool");
  status->add_flag("--json", options->json, "Print a JSON array instead of a table");
  AddStoreOption(status, options->store);
  AddProfileStoreOption(status, options->profile);
  commands.Add(status, [options](CliEnvironment& environment) { return ShowStatus(environment, *options); });

  CLI::App* collisions = pool->add_subcommand(
      "collisions",
      "List the values that were found twice when the store was brought up to date (values of one field were "
      "once unique only per counter or pool): each stays where it was and may be on two units; check those units "
      "with: pellar-cli unit VALUE");
  collisions->add_flag("--json", options->json, "Print a JSON array instead of a table");
  AddStoreOption(collisions, options->store);
  AddProfileStoreOption(collisions, options->profile);
  commands.Add(collisions, [options](CliEnvironment& environment) { return ShowCollisions(environment, *options); });
}

}  // namespace pellar::cli

/*
 * Registers two read-only store queries: "units" lists the units matching the given filters as a
 * table, CSV or JSON, and "unit" shows every unit given one value, or one unit by id. Each command
 * parses into its own shared UnitsOptions. Its callback builds a UnitFilter, opens the store for
 * reading and prints what Units returns. Bad input or an unopenable store exits with kExitUsage. A
 * failed query exits with kExitFailed, and so does a "unit" lookup with no match.
 */
#include <CLI/CLI.hpp>
#include <algorithm>

#include <memory>
#include <ostream>

#include "base/process_identity.h"
#include "cli/cli_app.h"
#include "cli/since_time.h"
#include "cli/store_access.h"
#include "cli/unit_listing.h"
#include "link/link_options_cli.h"

namespace pellar::cli {
namespace {

// These are the accepted --result values; an empty --result is rejected as well, since it is not
// among them.
constexpr const char* kResults[] = {"running", "passed", "failed", "cancelled", "interrupted"};

struct UnitsOptions {
  std::string store;
  std::string profile;
  // For the unit command this holds VALUE, which is matched against any field, not only the serial
  // number.
  std::string sn;
  std::string port;
  std::string since;
  std::string result;
  std::string release;
  bool json = false;
  bool csv = false;
};

// The filter the options ask for, or nullopt after saying what is wrong.
std::optional<UnitFilter> FilterOf(const UnitsOptions& options, std::ostream& err) {
  UnitFilter filter;
  // An empty option leaves its filter field untouched, so it does not narrow the listing.
  if (!options.sn.empty()) filter.sn = options.sn;
  if (!options.port.empty()) filter.port = options.port;
  if (!options.result.empty()) filter.result = options.result;
  if (!options.release.empty()) filter.release = options.release;
  if (!options.since.empty()) {
    // Spans are counted back from the current time in milliseconds, so 12h means units started in
    // the last twelve hours; nullopt means the text was neither a time nor a span.
    filter.since = ParseSinceTime(options.since, NowMilliseconds());
    if (!filter.since) {
      err << "pellar-cli: --since takes a date and time (2026-12-12, 2026-12-12 10:00, 2026-12-12T10:00:00Z) or a "
             "span back from now (30m, 12h, 7d), not \""
          << options.since << "\"\n";
      return std::nullopt;
    }
  }
  return filter;
}

int ListUnits(CliEnvironment& environment, const UnitsOptions& options) {
  std::optional<UnitFilter> filter = FilterOf(options, environment.err);
  // The filter is checked before the store is opened, so a bad --since fails without touching the
  // store.
  if (!filter) return kExitUsage;
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kRead, options.profile);
  // A store that cannot be opened is a usage error; no message is added here.
  if (store == nullptr) return kExitUsage;
  std::string error;
  auto units = store->Units(*filter, &error);
  if (!units) {
    environment.err << "pellar-cli: " << error << '\n';
    return kExitFailed;
  }
  // JSON is checked first, though --csv excludes --json, so the two are never both set.
  if (options.json) PrintUnitsJson(*units, environment.out);
  else if (options.csv) PrintUnitsCsv(*units, environment.out);
  else PrintUnitsTable(*units, environment.out);
  return kExitOk;
}

// Whether the unit ended with the value in one of its fields (or is the unit of that id).
bool KeptValue(const UnitRow& unit, const std::string& value) {
  // For example, a unit given value X whose fields end with Y, and whose id and sn differ from X,
  // yields false, so the history notes that X was not kept.
  if (unit.id == value || unit.sn == value) return true;
  return std::ranges::any_of(unit.fields, [&value](const auto& field) { return field.second == value; });
}

int ValueHistory(CliEnvironment& environment, const UnitsOptions& options) {
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kRead, options.profile);
  if (store == nullptr) return kExitUsage;
  UnitFilter filter;
  // Only value is set, so every unit given it is returned whatever its serial number, port or
  // result.
  filter.value = options.sn;
  std::string error;
  auto units = store->Units(filter, &error);
  if (!units) {
    environment.err << "pellar-cli: " << error << '\n';
    return kExitFailed;
  }
  // An empty answer is a failure here, while "units" with no matches still succeeds.
  if (units->empty()) {
    environment.err << "pellar-cli: no unit in " << store->Describe() << " has the value or id \"" << options.sn
                    << "\"\n";
    return kExitFailed;
  }
  // JSON output leaves out the per-unit note about a value that was not kept.
  if (options.json) {
    PrintUnitsJson(*units, environment.out);
    return kExitOk;
  }
  for (const UnitRow& unit : *units) {
    environment.out << unit.started << "  " << UnitResultName(unit.result) << "  port " << unit.port
                    << (unit.label.empty() ? "" : " (" + unit.label + ")") << "  station " << unit.station << '\n';
    environment.out << "  unit " << unit.id << (unit.rework_of.empty() ? "" : ", rework of " + unit.rework_of) << '\n';
    for (const auto& [name, value] : unit.fields) environment.out << "  " << name << " = " << value << '\n';
    if (!KeptValue(unit, options.sn))
      environment.out << "  given " << options.sn << " but did not keep it: void, it may be on this unit's device\n";
  }
  return kExitOk;
}

}  // namespace

void AddUnitsCommands(CLI::App& app, CommandRegistry& commands) {
  // Each command gets its own options object, so the parsed values of one never reach the other's
  // callback.
  auto options = std::make_shared<UnitsOptions>();
  CLI::App* units = app.add_subcommand(
      "units", "List the units a station flashed, oldest first: every start, its port, serial number and result");
  // An empty value would mean "no filter": a script's empty variable must not list everything.
  RefuseEmptyValue(units->add_option("--sn", options->sn, "Only units with this serial number")->type_name("SN"),
                   "a serial number");
  RefuseEmptyValue(
      units->add_option("--port", options->port, "Only units on this USB port (e.g. 1-2.1)")->type_name("PORT"),
      "a USB port");
  RefuseEmptyValue(units
                       ->add_option("--since", options->since,
                                    "Only units started at or after TIME: 2026-12-12, \"2026-12-12 10:00\" (local "
                                    "time; end in Z for UTC), or a span back from now: 30m, 12h, 7d")
                       ->type_name("TIME"),
                   "a time or a span");
  units->add_option("--result", options->result, "Only units that ended so")
      ->type_name("RESULT")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kResults), std::end(kResults))));
  RefuseEmptyValue(units
                       ->add_option("--release", options->release,
                                    "Only units flashed from a signed release of this name (any version)")
                       ->type_name("NAME"),
                   "a release's name");
  auto* json = units->add_flag("--json", options->json,
                               "Print a JSON array: one object a unit with id, station, port, label, path, sn, result, "
                               "started, ended, rework_of, profile_sha256, fields and release (name, version, id, "
                               "manifest_sha256, signers; null without)");
  // CLI11 rejects --csv given together with --json before any callback runs.
  units->add_flag("--csv", options->csv, "Print CSV with a header line (fields as JSON text)")->excludes(json);
  AddStoreOption(units, options->store);
  AddProfileStoreOption(units, options->profile);
  commands.Add(units, [options](CliEnvironment& environment) { return ListUnits(environment, *options); });

  auto history_options = std::make_shared<UnitsOptions>();
  CLI::App* unit = app.add_subcommand(
      "unit",
      "Show a value's whole history, oldest first: every unit that was given it (kept or not) and the "
      "identity it ended with");
  // RefuseEmptyValue keeps an empty script variable from being looked up as a value.
  RefuseEmptyValue(
      unit->add_option("VALUE", history_options->sn, "A value any field was given (SN, CMEI, AppKey…), or a unit's id")
          ->required(),
      "a value");
  unit->add_flag("--json", history_options->json, "Print a JSON array as units --json does");
  AddStoreOption(unit, history_options->store);
  AddProfileStoreOption(unit, history_options->profile);
  commands.Add(unit,
               [history_options](CliEnvironment& environment) { return ValueHistory(environment, *history_options); });
}

}  // namespace pellar::cli

/*
 * Declares pellar-station's command line with CLI11 and parses it into StationWindowOptions. It
 * also checks the combinations that a profile or bundle forbids and the syntax of the pairs and
 * ports. ParseStationOptions builds the app, parses, rejects conflicting options and then runs
 * ParseChoices, stopping at the first problem with the usage status. Its results reach the caller
 * only through the returned options and *status.
 */
#include "station_app/station_options.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "link/link_options_cli.h"

namespace pellar {

void DefineStationOptions(CLI::App& app, StationWindowOptions& options) {
  app.description("Pellar Station: flash every attached device of one VID:PID at once");
  app.name("pellar-station");
  AddLinkOptions(app, options.link);
  AddExitStatusHelp(app, ProgramKind::kStation);
  app.add_option("--list", options.list_path, "The update list (INI) naming the files to send")->type_name("FILE");
  app.add_option("--match", options.matches,
                 "Flash only devices of this VID:PID (hex); with several, e.g. 1234:5678,1234:5679, "
                 "the window offers only these")
      ->type_name("VID:PID,...");
  app.add_option("--ports", options.ports,
                 "Flash only devices in these USB ports, each with its tile from the start, "
                 "e.g. 1-2.1=A1,1-2.2=A2 (=LABEL optional: shown large on the tile)")
      ->type_name("PORT[=LABEL],...");
  RefuseEmptyValue(app.add_option("--record", options.record_path,
                                  "Append one JSON line per unit to this file (default: "
                                  "station-DATE.jsonl in the user's data folder)")
                       ->type_name("FILE"),
                   "a file name");
  RefuseEmptyValue(app.add_option("--profile", options.profile_path,
                                  "A station profile (TOML): list, pairs, ports, expected version, store and the "
                                  "identity each unit is given; the window then does not let them change (not with "
                                  "--list, --match or --ports)")
                       ->type_name("FILE"),
                   "a file name");
  RefuseEmptyValue(app.add_option("--bundle", options.bundle_path,
                                  "A signed release (pellar-cli bundle create): its profile, list and files, verified "
                                  "against the trusted keys before any device is touched (not with --profile, --list "
                                  "or --match)")
                       ->type_name("FILE"),
                   "a file name");
  RefuseEmptyValue(
      app.add_option("--keys", options.keys_folder, "The folder of trusted public keys (default: /etc/pellar/keys.d)")
          ->type_name("DIR"),
      "a folder");
  app.add_flag("--allow-older", options.allow_older,
               "Run a bundle older than a version of its release the store knows (said in every record)");
  RefuseEmptyValue(app.add_option("--store", options.store,
                                  "The unit database: a SQLite file or a postgresql:// connection (default: the "
                                  "profile's, else ~/.local/share/pellar/pellar.db)")
                       ->type_name("LOCATION"),
                   "a file name or a connection");
  RefuseEmptyValue(app.add_option("--metrics", options.metrics,
                                  "Serve live metrics for Prometheus at http://HOST:PORT/metrics (OpenMetrics, or the "
                                  "Prometheus text format when asked); HOST is 127.0.0.1 unless given (default: the "
                                  "profile's metrics, else off)")
                       ->type_name("[HOST:]PORT"),
                   "an address");
}

bool ParseChoices(const StationWindowOptions& options, std::vector<DevicePair>* matches,
                  std::vector<StationPort>* ports, std::string* error) {
  // Pairs are checked before ports, and the first failure returns with *error set by that parser.
  // *matches and *ports are assigned only after both succeed, so on failure they are left as they
  // were.
  std::optional<std::vector<DevicePair>> given_matches = ParseMatches(options.matches, error);
  if (!given_matches) return false;
  std::optional<std::vector<StationPort>> given_ports = ParseStationPorts(options.ports, error);
  if (!given_ports) return false;
  *matches = std::move(*given_matches);
  *ports = std::move(*given_ports);
  return true;
}

std::optional<StationWindowOptions> ParseStationOptions(const std::vector<std::string>& arguments, std::ostream& out,
                                                        std::ostream& err, int* status) {
  CLI::App app;
  StationWindowOptions options;
  DefineStationOptions(app, options);
  // CLI11's parse that takes a vector consumes it from the back, so it expects the arguments last
  // first; hence the reversed copy.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    *status = app.exit(error, out, err) == 0 ? kStationExitOk : kStationExitUsage;
    return std::nullopt;
  }
  // A profile or bundle fixes what the line flashes, so options that would say it otherwise are
  // refused before any value is checked.
  if (!options.profile_path.empty() || !options.bundle_path.empty()) {
    // With both a profile and a bundle, the bundle is named as the one that fixes the line.
    const char* fixed_by = options.bundle_path.empty() ? "--profile" : "--bundle";
    // --list and --match conflict with either option, --profile only with --bundle, and --ports
    // only with a profile given alone. A bundle's line therefore still takes --ports.
    const std::pair<bool, const char*> given[] = {
        {!options.list_path.empty(), "--list"},
        {!options.matches.empty(), "--match"},
        {!options.bundle_path.empty() && !options.profile_path.empty(), "--profile"},
        {options.bundle_path.empty() && !options.ports.empty(), "--ports"}};
    // Only the first conflict is reported: "--bundle b --profile p --list l" reports --list, the
    // first given entry in the table.
    for (const auto& [is_given, name] : given) {
      if (!is_given) continue;
      err << "pellar-station: " << name << " cannot be given with " << fixed_by << ": it says what the line flashes\n";
      *status = kStationExitUsage;
      return std::nullopt;
    }
  }
  std::string problem;
  std::vector<DevicePair> matches;
  std::vector<StationPort> ports;
  // Pairs and ports are parsed only after the conflicts are checked, so a conflicting --match is
  // reported as a conflict rather than as a bad value.
  if (!ParseChoices(options, &matches, &ports, &problem)) {
    err << "pellar-station: " << problem << '\n';
    *status = kStationExitUsage;
    return std::nullopt;
  }
  *status = kStationExitOk;
  // The parsed pairs and ports are discarded here; the caller gets the raw strings and can call
  // ParseChoices again for the checked forms.
  return options;
}

}  // namespace pellar

/*
 * Runs a flashing station. It flashes every matching HID device at once, each by its USB port,
 * either a single time (--once) or continuously as devices arrive, until a stop signal ends it.
 * ChooseStation decides what to flash, from a signed bundle, a profile or LISTFILE with --match,
 * and then PrepareStation opens the unit store. Events reach the terminal display or the JSON
 * event stream, optionally through a MetricsBoard that feeds a Prometheus server. RunUntilDone
 * redraws every 200 ms, first while units run and then while a stop drains them. The exit code
 * reflects unwritten record lines, a stop signal, then failed or cancelled units.
 */
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "cli/station_display.h"
#include "cli/station_json_events.h"
#include "cli/station_notices.h"
#include "cli/stop_signals.h"
#include "cli/terminal_size.h"
#include "cli/unit_listing.h"
#include "info/device_field.h"
#include "link/link_options_cli.h"
#include "metrics/metrics_board.h"
#include "metrics/metrics_server.h"
#include "provision/station_setup.h"
#include "provision/store_watch.h"
#include "release/bundle_open.h"
#include "release/release_history.h"
#include "release/station_policy.h"
#include "station/station.h"
#include "station/unit_wording.h"
#include "update/update_list.h"

namespace pellar::cli {
namespace {

// Sets the redraw and poll interval of both loops in RunUntilDone. It also bounds how long a
// second stop signal can go unnoticed.
constexpr int kRedrawEveryMs = 200;

// The station's command-line values. RunStation works on a copy and fills in list_path,
// record_path and metrics from a profile when they are not given.
struct StationCommandOptions {
  std::string list_path;
  std::vector<std::string> matches;
  std::vector<std::string> ports;
  bool once = false;
  std::string record_path;
  std::vector<std::string> reads;
  std::string profile_path;
  std::string bundle_path;
  std::string keys_folder;
  bool allow_older = false;
  std::string store;
  bool json = false;
  std::string metrics;
};

// With a profile the engineer's file says what the line flashes: the command line may not change it.
bool ProfileConflicts(const StationCommandOptions& options, std::ostream& err) {
  // Lists each option a profile decides, paired with the name used in the refusal. Only the first
  // one given is reported.
  const std::pair<bool, const char*> given[] = {{!options.list_path.empty(), "LISTFILE"},
                                                {!options.matches.empty(), "--match"},
                                                {!options.ports.empty(), "--ports"},
                                                {!options.reads.empty(), "--read"}};
  for (const auto& [is_given, name] : given) {
    if (!is_given) continue;
    err << "pellar-cli: " << name << " cannot be given with --profile: the profile says what the line flashes\n";
    return true;
  }
  return false;
}

std::vector<const DeviceField*> FieldsNamed(const std::vector<std::string>& names) {
  std::vector<const DeviceField*> fields;
  for (std::string name : names) {
    // Lowercases the name before the lookup, because the --read check accepts field names in any
    // case.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fields.push_back(FindDeviceField(name));  // the option's check admits only the table's names
  }
  return fields;
}

// "1234:5678" or "1234:5678 or 1234:5679".
std::string MatchesText(const std::vector<DevicePair>& matches) {
  std::string text;
  // Puts " or " only between items, so a single pair prints alone.
  for (const DevicePair& pair : matches) text += (text.empty() ? "" : " or ") + PairText(pair);
  return text;
}

// Says what a stopped station waits for, once it stops and again when that changes; a second
// signal cuts the waits short.
class StopNotice {
 public:
  StopNotice(StationDisplay& display, StationJsonEvents* json) : display_(display), json_(json) {}
  // Updates the display notice each time it is called. A JSON event goes out only when the stop
  // state changes.
  void Look(const Station& station) {
    const std::vector<UnitSnapshot> units = station.Snapshot();
    const std::string text = StoppingText(units, "press Ctrl+C");
    display_.SetNotice(text);
    if (json_ == nullptr || text.empty()) return;
    // Counts only running units that are stopping, and of those the ones whose waits were cut. For
    // example, three such units with one cut off give "cut" with units 3.
    int stopping = 0, cut = 0;
    for (const UnitSnapshot& unit : units) {
      if (unit.state != UnitState::kRunning || !unit.stopping) continue;
      ++stopping;
      if (unit.cut_off) ++cut;
    }
    const std::string event = cut > 0 ? "cut" : "stopping";
    // told_ holds the last event sent, so repeated calls with the same state do not repeat
    // "stopping" or "cut".
    if (event == told_) return;
    told_ = event;
    json_->Station(event, {{"units", stopping}, {"text", text}});
  }

 private:
  StationDisplay& display_;
  StationJsonEvents* json_;
  // Starts empty, so the first non-empty stop text always produces an event.
  std::string told_;
};

// Runs until every unit has ended (--once) or until a stop signal; the signal cuts units short,
// a second one cuts their waits short too.
// What the metrics show of the slots, the record and the store, as the front sees them now.
void FeedMetrics(MetricsBoard* board, const Station& station, const StoreView* view) {
  // The first argument is the live slot snapshot. The second is true when the record has no
  // problem. The view is passed through, and it is null while the station is stopping.
  if (board != nullptr) board->Look(station.Snapshot(), station.RecordProblem().empty(), view);
}

// The first loop runs while no stop is signalled. In --once mode it also leaves when the station
// goes idle. The second loop always follows, so a stop drains running units before returning.
void RunUntilDone(Station& station, StationDisplay& display, StationNotices& notices, const StoreWatch& watch,
                  StopNotice& stop, bool once, MetricsBoard* board) {
  while (!StopSignalled()) {
    const StoreView view = watch.View();
    notices.Look(station, &view);
    FeedMetrics(board, station, &view);
    display.Draw(station);
    // Checked again after drawing, so a signal that arrives during the draw does not cost a
    // further 200 ms wait.
    if (StopSignalled()) break;
    if (once) {
      if (station.WaitUntilIdleFor(kRedrawEveryMs)) break;  // at once when the last unit ends
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRedrawEveryMs));
    }
  }
  // Stop is called even when --once ended on idle. In that case the loop below ends on its first
  // wait.
  station.Stop();
  bool cut = false;
  do {
    // A second signal calls Stop once more to cut the units' waits. The cut flag keeps this to a
    // single call however long the drain takes.
    if (!cut && SecondStopSignalled()) {
      station.Stop();
      cut = true;
    }
    stop.Look(station);
    display.Draw(station);
    FeedMetrics(board, station, nullptr);
  } while (!station.WaitUntilIdleFor(kRedrawEveryMs));
  // Clears the stop text so the final display does not show a stale "press Ctrl+C".
  display.SetNotice("");
}

nlohmann::ordered_json SummaryJson(const StationCounters& counters) {
  return {{"passed", counters.passed}, {"failed", counters.failed}, {"cancelled", counters.cancelled}};
}

int ExitStatus(const Station& station) {
  // A stop signal takes priority over the counters, so an interrupted run exits with the signal's
  // status even when every unit passed.
  if (StopSignalled()) return StopSignalExitStatus();
  StationCounters counters = station.Counters();
  // Any failed or cancelled unit fails the run. For example, 5 passed and 1 cancelled gives
  // kExitFailed.
  return counters.failed > 0 || counters.cancelled > 0 ? kExitFailed : kExitOk;
}

// The lines the record never took, whole, so that nothing is lost; whether there were any.
bool PrintUnwrittenLines(CliEnvironment& environment, const Station& station, const std::string& path) {
  // The lines go to standard error in full, so records the file did not take can still be
  // recovered from the terminal or a log.
  const std::vector<std::string> lines = station.UnwrittenLines();
  if (lines.empty()) return false;
  environment.err << "pellar-cli: " << lines.size() << (lines.size() == 1 ? " line" : " lines")
                  << " could not be written to the record \"" << path << "\"; here "
                  << (lines.size() == 1 ? "it is" : "they are") << ", whole:\n";
  for (const std::string& line : lines) environment.err << line << '\n';
  environment.err << std::flush;
  return true;
}

// What the line flashes: from the profile, or from the options. Nullopt once it said what is wrong.
struct StationChoice {
  // Holds the profile from --profile or from the bundle. It is nullopt for the LISTFILE form, and
  // for a bundle that carries no profile.
  std::optional<StationProfile> profile;
  std::vector<DevicePair> matches;
  std::vector<StationPort> ports;
  // Set only for --bundle. RunStation then takes the update and the release record from it instead
  // of loading LISTFILE.
  std::optional<BundleRun> bundle;
};

// A signed release says what the line flashes, as a profile does; a bundle without a profile
// leaves only the ports, the fields read and the record to the command line.
std::optional<StationChoice> ChooseBundle(CliEnvironment& environment, StationCommandOptions& options) {
  // A bundle brings its own list and pairs, so these three options are refused before the bundle
  // is opened.
  const std::pair<bool, const char*> given[] = {{!options.list_path.empty(), "LISTFILE"},
                                                {!options.matches.empty(), "--match"},
                                                {!options.profile_path.empty(), "--profile"}};
  for (const auto& [is_given, name] : given) {
    if (!is_given) continue;
    environment.err << "pellar-cli: " << name
                    << " cannot be given with --bundle: the bundle says what the line flashes\n";
    return std::nullopt;
  }
  std::string error;
  StationChoice choice;
  // The bundle is opened and verified against the keys folder here. On failure nothing else is
  // parsed.
  choice.bundle = OpenBundle({options.bundle_path, options.keys_folder}, environment.link.codec(), &error);
  if (!choice.bundle) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return std::nullopt;
  }
  choice.profile = choice.bundle->profile;
  choice.matches = choice.bundle->match;
  // The ports are parsed before the conflict check, but the conflict message is printed first when
  // both apply.
  std::optional<std::vector<StationPort>> ports = ParseStationPorts(options.ports, &error);
  if (choice.profile && ProfileConflicts(options, environment.err)) return std::nullopt;
  if (!ports) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return std::nullopt;
  }
  // With a profile, its ports are used and --ports has already been refused. Without one, the
  // parsed command-line ports are used.
  choice.ports = choice.profile ? choice.profile->ports : *ports;
  // An explicit --record takes precedence over the profile's record file.
  if (choice.profile && options.record_path.empty()) options.record_path = choice.profile->record;
  return choice;
}

std::optional<StationChoice> ChooseStation(CliEnvironment& environment, StationCommandOptions& options) {
  std::string error;
  StationChoice choice;
  const std::string loose = !options.profile_path.empty() ? "the profile \"" + options.profile_path + "\""
                                                          : "the update list \"" + options.list_path + "\"";
  // The policy is consulted before any file is opened. It is told whether a bundle was given and
  // how to name the unsigned input in its refusal.
  if (const std::string refusal = PolicyRefusal(!options.bundle_path.empty(), loose); !refusal.empty()) {
    environment.err << "pellar-cli: " << EscapeForTerminal(refusal) << '\n';
    return std::nullopt;
  }
  if (!options.bundle_path.empty()) return ChooseBundle(environment, options);
  if (!options.profile_path.empty()) {
    if (ProfileConflicts(options, environment.err)) return std::nullopt;
    choice.profile = LoadStationProfile(options.profile_path, environment.link.codec(), &error);
    if (!choice.profile) {
      environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
      return std::nullopt;
    }
    // Replaces LISTFILE with the profile's list. This is safe because ProfileConflicts has already
    // refused a LISTFILE given alongside --profile.
    options.list_path = choice.profile->list_path;
    if (options.record_path.empty()) options.record_path = choice.profile->record;
    choice.matches = choice.profile->match;
    choice.ports = choice.profile->ports;
    return choice;
  }
  // Without a bundle or a profile, both LISTFILE and --match are required.
  if (options.list_path.empty() || options.matches.empty()) {
    environment.err << "pellar-cli: station needs LISTFILE and --match, or --profile\n";
    return std::nullopt;
  }
  std::optional<std::vector<DevicePair>> matches = ParseMatches(options.matches, &error);
  // Ports are parsed only when the matches parsed, so error keeps the first failure's message. The
  // single check below then reports either one.
  std::optional<std::vector<StationPort>> ports = matches ? ParseStationPorts(options.ports, &error) : std::nullopt;
  if (!ports) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return std::nullopt;
  }
  choice.matches = *matches;
  choice.ports = *ports;
  return choice;
}

// Takes the options by value because ChooseStation and the metrics default write into them. The
// shared options from registration stay unchanged.
int RunStation(CliEnvironment& environment, StationCommandOptions options) {
  // From the start: a stop while the store opens and hears of this run ends the run as a stop
  // does, its reserve given back, instead of leaving it to be found as a killed one.
  CatchStopSignals();
  std::optional<StationChoice> choice = ChooseStation(environment, options);
  if (!choice) return kExitUsage;
  const std::optional<StationProfile>& profile = choice->profile;
  const std::vector<DevicePair>* matches = &choice->matches;
  std::vector<std::string> problems;
  // A bundle's update is moved out of the choice. Otherwise the list is loaded from disk, and on
  // failure every problem is collected and printed.
  std::optional<LoadedUpdate> update = choice->bundle ? std::move(choice->bundle->update)
                                                      : LoadUpdate(options.list_path, environment.link.codec(),
                                                                   ExecutableDirectory(), &problems);
  if (!update) {
    environment.err << "pellar-cli: the update list cannot be sent:\n";
    for (const std::string& problem : problems) environment.err << "  " << EscapeForTerminal(problem) << '\n';
    return kExitUsage;
  }
  std::string error;
  // An explicit --metrics takes precedence over the profile's metrics address.
  if (options.metrics.empty() && profile) options.metrics = profile->metrics;
  std::optional<MetricsAddress> metrics;
  if (!options.metrics.empty()) {
    metrics = ParseMetricsAddress(options.metrics, &error);
    if (!metrics) {
      environment.err << "pellar-cli: --metrics: " << EscapeForTerminal(error) << '\n';
      return kExitUsage;
    }
  }
  // The store may be given before the command (environment.store) and after it. The same value
  // twice is accepted, and only differing values are refused.
  if (!options.store.empty() && !environment.store.empty() && options.store != environment.store) {
    environment.err << "pellar-cli: --store is given twice, before and after the command; give it once\n";
    return kExitUsage;
  }
  if (options.store.empty()) options.store = environment.store;
  // PrepareStation changes this value when a failure comes from the store. The value decides the
  // exit code below.
  SetupFailure failure = SetupFailure::kProfile;
  // While the store is unreachable, the wait prints the given message and retries. The lambda lets
  // a stop signal end the wait.
  std::optional<StationSetup> setup = PrepareStation(
      profile ? &*profile : nullptr, options.store, &error, &failure,
      SayAndWaitForStore(environment.err, "pellar-cli: ", "asking again every few seconds; Ctrl+C gives up",
                         environment.link.clock(), [] { return StopSignalled(); }));
  // A stop during the store wait exits with the stop status and prints no error.
  if (!setup && StopSignalled()) return StopSignalExitStatus();
  if (!setup) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    // A store that is away or read-only is no bad file or usage: nothing the command line can mend.
    return failure == SetupFailure::kStore ? kExitFailed : kExitUsage;
  }
  StationOptions station_options;
  station_options.matches = choice->matches;
  station_options.ports = choice->ports;
  station_options.record_path = options.record_path;
  station_options.reads = FieldsNamed(options.reads);
  station_options.store = setup->store;
  station_options.store_file = setup->store_file;
  station_options.run = setup->run;
  station_options.plan = setup->plan;
  // In --once mode, a unit held alone is ended so the run can finish.
  station_options.end_held_when_alone = options.once;
  if (choice->bundle) {
    station_options.release = choice->bundle->Recorded();
    station_options.release->allowed_older = options.allow_older;
    station_options.release_max_units = choice->bundle->manifest().max_units;
    // The bundle's release is checked against what the store already knows, taking --allow-older
    // into account. A refusal is a usage exit before any device is touched.
    if (!AdmitRelease(*setup->store, *station_options.release, options.allow_older, &error)) {
      environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
      return kExitUsage;
    }
  }
  if (profile) {
    station_options.profile_name = profile->name;
    station_options.profile_sha256 = profile->sha256;
  }
  // Terminal drawing is used only when err is the real std::cerr and standard error is a TTY. A
  // redirected or substituted stream gets the display's non-terminal form.
  const bool terminal = &environment.err == &std::cerr && isatty(STDERR_FILENO) != 0;
  StationDisplay display(environment.err, terminal, [] { return TerminalSizeOf(STDERR_FILENO); });
  StationJsonEvents json(environment.out);
  json.UseRelease(station_options.release);
  // Events go either to the JSON stream or to the display. With metrics, the board is placed in
  // front of that observer and passes each event on.
  StationObserver* observer = options.json ? static_cast<StationObserver*>(&json) : &display;
  // The metrics count each unit as the engine tells its end, then pass the news on.
  std::optional<MetricsBoard> board;
  std::optional<MetricsServer> metrics_server;
  if (metrics) {
    board.emplace(setup->run.station, observer);
    observer = &*board;
    metrics_server.emplace(*board);
    // A metrics server that cannot start ends the run before the station is built.
    if (!metrics_server->Start(*metrics, &error)) {
      environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
      return kExitUsage;
    }
  }
  // The update moves into a shared const LoadedUpdate, so the station keeps it for the whole run.
  Station station(
      {environment.link.hid(), environment.link.clock(), environment.link.system(), environment.link.codec()},
      std::make_shared<const LoadedUpdate>(std::move(*update)), station_options, observer);
  if (!station.Begin(&error)) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return kExitUsage;
  }
  StationNotices notices(display, options.json ? &json : nullptr);
  // The store watch covers the plan's value sources, and none when there is no plan.
  StoreWatch watch(*setup->store, setup->status, setup->plan ? SourcesOf(*setup->plan) : std::vector<ValueSource>{},
                   kStoreLookMs);
  watch.CheckSockets(SocketCheck(setup->run.station, ReportStoreAt(setup->location)), kSocketCheckMs);
  watch.LookNow();  // what the line starts with, before the first unit
  watch.Start();
  // The "began" event carries empty strings for the profile fields when there is no profile, so
  // its keys are always present.
  if (options.json)
    json.Station("began", {{"profile", profile ? profile->name : ""},
                           {"profile_sha256", profile ? profile->sha256 : ""},
                           {"store", setup->store->Describe()},
                           {"release", ReleaseJson(station_options.release)},
                           {"station", setup->run.station},
                           {"store_state", StoreJson(watch.View())}});
  station.TellGoneRuns();
  // --once flashes only what is attached now. StartIdle returning zero without a stop means no
  // matching device was found. The station is ended before the failure exit.
  if (options.once) {
    station.Watch();  // to see a device leave during its update: such a unit is unplugged
    station.Rescan();
    if (!StopSignalled() && station.StartIdle() == 0) {
      environment.err << "pellar-cli: no device " << MatchesText(*matches) << " is attached"
                      << (options.ports.empty() ? "" : " in the given ports") << "; nothing was flashed\n";
      station.End();
      return kExitFailed;
    }
  } else {
    // Arrivals start automatically unless a stop came while setting up.
    station.SetAutoStart(!StopSignalled());
    station.Watch();
    station.Rescan();
  }
  StopNotice stop(display, options.json ? &json : nullptr);
  RunUntilDone(station, display, notices, watch, stop, options.once, board ? &*board : nullptr);
  // After the station has ended, notices get one last look without a store view. Then the display
  // finishes and, in JSON mode, the summary follows.
  station.End();
  notices.Look(station, nullptr);
  display.Finish(station);
  if (options.json) json.Station("summary", SummaryJson(station.Counters()));
  // Unwritten record lines take priority over every other outcome, including a stop and a clean
  // pass.
  return PrintUnwrittenLines(environment, station, options.record_path) ? kExitRecordIncomplete : ExitStatus(station);
}

}  // namespace

void AddStationCommand(CLI::App& app, CommandRegistry& commands) {
  CLI::App* station = app.add_subcommand(
      "station", "Flash every attached device of the given VID:PIDs at once, each by its USB port");
  auto options = std::make_shared<StationCommandOptions>();
  station->add_option("LISTFILE", options->list_path,
                      "The update list (INI) naming the files to send (not with --profile)");
  station
      ->add_option("--match", options->matches,
                   "Flash only devices of these VID:PIDs (hex), e.g. 1234:5678,1234:5679 (not with --profile)")
      ->type_name("VID:PID,...");
  station
      ->add_option("--ports", options->ports,
                   "Flash only devices in these USB ports, each with its line from the start, "
                   "e.g. 1-2.1=A1,1-2.2=A2 (=LABEL optional: the line's name)")
      ->type_name("PORT[=LABEL],...");
  station->add_flag("--once", options->once,
                    "Flash the devices attached now, then end (otherwise keep watching for arrivals)");
  RefuseEmptyValue(station->add_option("--record", options->record_path, "Append one JSON line per unit to this file")
                       ->type_name("FILE"),
                   "a file name");
  // The accepted --read names come from the device field table, and the check compares them
  // ignoring case.
  std::vector<std::string> names;
  names.reserve(kDeviceFields.size());
  for (const DeviceField& field : kDeviceFields) names.emplace_back(field.cli_name);
  station
      ->add_option("--read", options->reads, "Read this identity field before the update, into the record (repeatable)")
      ->check(CLI::IsMember(names, CLI::ignore_case))
      ->type_name("FIELD");
  station
      ->add_option("--profile", options->profile_path,
                   "A station profile (TOML): list, pairs, ports, expected version, store and the identity "
                   "each unit is given")
      ->type_name("FILE");
  station
      ->add_option("--bundle", options->bundle_path,
                   "A signed release (from bundle create): its profile, list and files, verified against the "
                   "trusted keys before any device is touched (not with LISTFILE, --match or --profile)")
      ->type_name("FILE");
  station->add_option("--keys", options->keys_folder, "The folder of trusted public keys (default: /etc/pellar/keys.d)")
      ->type_name("DIR");
  station->add_flag("--allow-older", options->allow_older,
                    "Run a bundle older than a version of its release the store knows (said in every record)");
  station
      ->add_option("--store", options->store,
                   "The unit database: a SQLite file or a postgresql:// connection (default: the profile's, "
                   "else ~/.local/share/pellar/pellar.db)")
      ->type_name("LOCATION");
  station->add_flag(
      "--json", options->json,
      "One JSON object per event on standard output instead of the plain event lines, each with "
      "schema (1), time, event, unit (its UUID), port, label, path, sn, file, result and messages; "
      "the events began (profile, store, "
      "store_state), arrived, started, file, pausing, message, warning, record, ended, left, held "
      "(a unit or the station waits, not flashing, and why), store (a counter or pool low, the database "
      "gone or back), socket (a slot the last day's report flags, \"check socket\", or no longer flags), stopping "
      "and cut (what a stop waits for, and its waits cut short) and summary");
  station
      ->add_option("--metrics", options->metrics,
                   "Serve live metrics for Prometheus at http://HOST:PORT/metrics (OpenMetrics, or the Prometheus "
                   "text format when asked); HOST is 127.0.0.1 unless given (default: the profile's metrics, else "
                   "off)")
      ->type_name("[HOST:]PORT");
  // The callback dereferences the shared options, so RunStation receives its own copy for each
  // run.
  commands.Add(station, [options](CliEnvironment& environment) { return RunStation(environment, *options); });
}

}  // namespace pellar::cli

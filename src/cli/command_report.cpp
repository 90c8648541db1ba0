/*
 * Implements the "report" command. It reads the line's attempt rows and source status from the
 * unit store, computes a ReportFigures from them, and writes the figures as JSON, a CSV folder, an
 * HTML page or text. Options go into a shared ReportOptions, and the callback passes it to Report.
 * That function checks the time options first, then opens the store, queries rows and status, and
 * only then picks one output. --csv and --html exclude --json and each other, so CLI11 refuses any
 * mix while parsing.
 */
#include <CLI/CLI.hpp>

#include <fstream>
#include <memory>
#include <ostream>

#include "base/process_identity.h"
#include "cli/cli_app.h"
#include "cli/since_time.h"
#include "cli/store_access.h"
#include "link/link_options_cli.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/report_text.h"

namespace pellar::cli {
namespace {

// The time options are kept as raw text here and are parsed only when the command runs.
struct ReportOptions {
  std::string store;
  std::string profile;
  std::string since;
  std::string until;
  std::string station;
  bool json = false;
  std::string csv_folder;
  std::string html_file;
};

// A time option as the store's UTC text into *time; false after saying what is wrong.
bool ParseTimeOption(const char* name, const std::string& text, std::optional<std::string>* time, std::ostream& err) {
  // An empty text means the option was not given, so the filter's bound stays nullopt and the
  // range is open on that side.
  if (text.empty()) return true;
  *time = ParseSinceTime(text, NowMilliseconds());
  if (*time) return true;
  err << "pellar-cli: " << name
      << " takes a date and time (2026-12-12, 2026-12-12 10:00, 2026-12-12T10:00:00Z) or a span back from now (30m, "
         "12h, 7d), not \""
      << text << "\"\n";
  return false;
}

bool WriteHtml(const ReportFigures& figures, const std::string& path, std::ostream& err) {
  // Opening in binary and truncating replaces any existing file byte for byte, with no newline
  // translation.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << ReportHtml(figures);
  // Flushing before the check makes a failed write show on the stream's state instead of staying
  // buffered.
  file.flush();
  if (file) return true;
  err << "pellar-cli: cannot write " << path << '\n';
  return false;
}

int Report(CliEnvironment& environment, const ReportOptions& options) {
  ReportFilter filter;
  // Both times are checked before the store is opened, so a malformed time is a usage exit with no
  // database access. --since is checked first, so with both wrong only its message is printed.
  if (!ParseTimeOption("--since", options.since, &filter.since, environment.err) ||
      !ParseTimeOption("--until", options.until, &filter.until, environment.err))
    return kExitUsage;
  if (!options.station.empty()) filter.station = options.station;
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kRead, options.profile);
  if (store == nullptr) return kExitUsage;
  std::string error;
  std::optional<ReportRows> rows = store->Report(filter, &error);
  std::optional<std::vector<SourceStatus>> sources;
  // Status is queried only after the report rows succeed. This way error holds the message of the
  // first failure.
  if (rows) sources = store->Status(std::nullopt, &error);
  if (!rows || !sources) {
    environment.err << "pellar-cli: " << error << '\n';
    return kExitFailed;
  }
  const ReportFigures figures = MakeReportFigures(*rows, *sources, filter);
  // The outputs are tried in order: JSON, CSV folder, HTML file, then text. The parse-time
  // exclusions leave at most one of the first three set.
  if (options.json) {
    // Invalid UTF-8 in stored text is replaced rather than making the dump throw.
    environment.out << ReportJson(figures).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                    << '\n';
  } else if (!options.csv_folder.empty()) {
    if (!WriteReportCsv(figures, options.csv_folder, &error)) {
      environment.err << "pellar-cli: " << error << '\n';
      return kExitFailed;
    }
  } else if (!options.html_file.empty()) {
    if (!WriteHtml(figures, options.html_file, environment.err)) return kExitFailed;
  } else {
    PrintReportText(figures, environment.out);
  }
  return kExitOk;
}

}  // namespace

void AddReportCommand(CLI::App& app, CommandRegistry& commands) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report = app.add_subcommand(
      "report",
      "The line's figures from the store: yields per station and slot, failure codes, units per hour, cycle "
      "times, values spent; flags a slot (and a hub port) whose first-pass yield is significantly low");
  // This help tail is shared by --since and --until, so both describe the same accepted forms.
  const char* time_help =
      ": 2026-12-12, \"2026-12-12 10:00\" (local time; end in Z for UTC), or a span back from now: 30m, 12h, 7d";
  RefuseEmptyValue(
      report->add_option("--since", options->since, std::string("Only attempts started at or after TIME") + time_help)
          ->type_name("TIME"),
      "a time or a span");
  RefuseEmptyValue(
      report->add_option("--until", options->until, std::string("Only attempts started before TIME") + time_help)
          ->type_name("TIME"),
      "a time or a span");
  RefuseEmptyValue(report->add_option("--station", options->station, "Only this station")->type_name("NAME"),
                   "a station's name");
  auto* json = report->add_flag("--json", options->json,
                                "Print the figures as JSON (schema 1: units, attempts, yields, stations, slots, "
                                "hubs, failures, hours, profiles, sources)");
  // The pointers returned for --json and --csv are kept so the later options can declare
  // exclusions against them.
  auto* csv = report->add_option("--csv", options->csv_folder, "Write one CSV file a table into DIR")
                  ->type_name("DIR")
                  ->excludes(json);
  // --html excludes both --json and --csv. With the exclusion on --csv, any two of the three are
  // refused.
  report
      ->add_option("--html", options->html_file,
                   "Write one self-contained HTML page (inline CSS and SVG, nothing fetched, prints on A4)")
      ->type_name("FILE")
      ->excludes(json)
      ->excludes(csv);
  AddStoreOption(report, options->store);
  AddProfileStoreOption(report, options->profile);
  commands.Add(report, [options](CliEnvironment& environment) { return Report(environment, *options); });
}

}  // namespace pellar::cli

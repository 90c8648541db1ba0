/*
 * Describes one of the programs by name: it defines that program's options on a fresh CLI::App
 * with the same definition call the program uses, describes the app, and adds the exit statuses of
 * the program's kind.
 */
#include "docs/program_definitions.h"

#include <CLI/CLI.hpp>

#include "app/window_option_definitions.h"
#include "cli/cli_app.h"
#ifdef PELLAR_DOCS_STATION
#include "station_app/station_options.h"
#endif

namespace pellar::docs {

namespace {

DocumentedProgram Described(const CLI::App& app, ProgramKind kind) {
  DocumentedProgram program = DescribeProgram(app);
  program.exit_statuses = ExitStatusesOf(kind);
  return program;
}

}  // namespace

std::optional<DocumentedProgram> ProgramNamed(const std::string& name) {
  CLI::App app;
  // Targets for the definitions to bind to; no command line is parsed here.
  LinkOptions link_options;
  if (name == "pellar-cli") {
    cli::CommandRegistry commands;
    cli::DefineCli(app, link_options, commands);
    return Described(app, ProgramKind::kCli);
  }
  if (name == "pellar") {
    DefineWindowOptions(app, link_options);
    return Described(app, ProgramKind::kWindow);
  }
#ifdef PELLAR_DOCS_STATION
  // Only compiled with PELLAR_DOCS_STATION; without it this name falls through to nullopt.
  if (name == "pellar-station") {
    StationWindowOptions options;
    DefineStationOptions(app, options);
    return Described(app, ProgramKind::kStation);
  }
#endif
  return std::nullopt;
}

}  // namespace pellar::docs

/*
 * Registers the command-line options both fronts share on a CLI11 app, plus helpers for help text
 * and value checks. The options write into a LinkOptions the caller keeps, so it must outlive
 * parsing.
 */
#include "link/link_options_cli.h"

#include <CLI/CLI.hpp>

#include "base/program_version.h"

namespace pellar {

void AddLinkOptions(CLI::App& app, LinkOptions& options) {
  app.set_version_flag("--version", kPellarVersion);
  app.add_option("--simulate", options.simulate_file, "Work on the simulated devices described by this JSON file")
      ->type_name("FILE");
  app.add_option("--trace", options.trace_file, "Write every HID call and wait to this file, as JSON Lines")
      ->type_name("FILE");
  app.add_option("--encoding", options.encoding,
                 "Encoding of text on the wire (an iconv name such as GBK); default: the locale's")
      ->type_name("NAME");
}

void AddExitStatusHelp(CLI::App& app, ProgramKind program) { app.footer(ExitStatusHelp(program)); }

CLI::Option* RefuseEmptyValue(CLI::Option* option, const std::string& what) {
  const std::string problem = "takes " + what + ", not \"\"";
  // The validator returns the message for an empty value and an empty string otherwise, which
  // CLI11 treats as passing.
  return option->check(CLI::Validator(
      [problem](const std::string& value) { return value.empty() ? problem : std::string(); }, "", what));
}

}  // namespace pellar

/*
 * Builds pellar-cli's command line and runs it. DefineCli hangs the common link and store options
 * and every command's subcommand on one CLI11 app, and each command registers its action in a
 * CommandRegistry as it is added. RunCli parses, makes the link from the parsed link options,
 * wraps it with a terminal operator into the environment the actions take, and runs the one action
 * whose subcommand was parsed. A parse failure or a link that cannot be made ends with a status
 * before any command runs.
 */
#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "base/clock.h"
#include "base/terminal_text.h"
#include "cli/help_formatter.h"
#include "cli/store_access.h"
#include "cli/terminal_operator.h"
#include "link/link_options_cli.h"

namespace pellar::cli {

void CommandRegistry::Add(CLI::App* subcommand, CommandAction action) {
  commands_.emplace_back(subcommand, std::move(action));
}

// Scans in registration order and returns the first subcommand CLI11 marked as parsed. The
// registered entries are leaf subcommands such as "bundle create", so a parent group like "bundle"
// never answers.
const CommandAction* CommandRegistry::Chosen() const {
  for (const auto& [subcommand, action] : commands_)
    if (subcommand->parsed()) return &action;
  return nullptr;
}

void DefineCli(CLI::App& app, LinkOptions& link_options, CommandRegistry& commands) {
  app.name("pellar-cli");
  app.description("Pellar: firmware update and identity fields of HID devices");
  app.formatter(std::make_shared<FoldedHelpFormatter>());
  // Exactly one top-level command: a command line without one fails the parse with a usage error.
  app.require_subcommand(1);
  app.fallthrough();  // the common options may stand after the command too
  // The link and store options sit on the top app, and with fallthrough a subcommand hands them
  // up, so they parse wherever they stand.
  AddLinkOptions(app, link_options);
  AddStoreOption(&app, commands.store_before_command);
  AddExitStatusHelp(app, ProgramKind::kCli);
  AddListCommand(app, commands);
  AddUpdateCommand(app, commands);
  AddPackCommand(app, commands);
  AddInspectCommand(app, commands);
  AddFieldCommands(app, commands);
  AddStationCommand(app, commands);
  AddUdevRuleCommand(app, commands);
  AddPoolCommands(app, commands);
  AddUnitsCommands(app, commands);
  AddReportCommand(app, commands);
  AddStoreCommands(app, commands);
  AddKeyCommands(app, commands);
  AddBundleCommands(app, commands);
  AddLabelCommands(app, commands);
}

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  CLI::App app;
  LinkOptions link_options;
  CommandRegistry commands;
  DefineCli(app, link_options, commands);

  // CLI11's vector overload consumes its arguments from the back, so they are handed to it last
  // first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, the version or the parse error. Help and version report status 0
    // and end as success; any other parse error ends as usage.
    int status = app.exit(error, out, err);
    return status == 0 ? kExitOk : kExitUsage;
  }

  std::string problem;
  // The link is made only after a successful parse, because the parsed link options choose it.
  std::unique_ptr<Link> link = MakeLink(link_options, MakeRealClock(), &problem);
  if (link == nullptr) {
    err << "pellar-cli: " << EscapeForTerminal(problem) << '\n';
    return kExitUsage;
  }
  TerminalOperator ui(err);
  // The context and the environment refer to the link and the operator, so both must outlive the
  // action run below.
  DeviceContext context{link->hid(), link->clock(), ui, link->codec()};
  CliEnvironment environment{*link, ui, context, out, err, commands.store_before_command};
  const CommandAction* action = commands.Chosen();
  return action != nullptr ? (*action)(environment) : kExitUsage;
}

int RunCli(int argc, char** argv) {
  // The arguments are copied before argv goes to HidePasswordsInArguments, so the parse sees them
  // as typed whatever that call does to argv.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  HidePasswordsInArguments(argc, argv);
  return RunCli(arguments, std::cout, std::cerr);
}

}  // namespace pellar::cli

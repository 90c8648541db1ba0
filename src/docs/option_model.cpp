/*
 * Turns a CLI11 application's own definitions into the plain DocumentedProgram model.
 * DescribeProgram takes the app's name, description and footer, then each subcommand, then each
 * subcommand's own subcommands under a two-word name. DescribeOptions runs one app's options
 * through Describe, which reads names, value name and choices from CLI11's accessors and type
 * name, and puts positionals before named options. exit_statuses is left empty here for the caller
 * to fill.
 */
#include "docs/option_model.h"

#include <CLI/CLI.hpp>

namespace pellar::docs {
namespace {

// "{sn,pid,vid}" as a check's description lists what it admits.
std::vector<std::string> ChoicesIn(const std::string& type_name) {
  // Example: "MODE:{sn,pid,vid}" gives list "sn,pid,vid" and the choices "sn", "pid", "vid"; a
  // type name without ":{" or '}' gives no choices.
  std::vector<std::string> choices;
  std::size_t open = type_name.find(":{");
  std::size_t close = type_name.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return choices;
  std::string list = type_name.substr(open + 2, close - open - 2);
  std::size_t start = 0;
  // Runs while start <= size so the part after the last comma is reached. Empty parts are skipped:
  // "a,,b" pushes "a", skips the empty part at 2, then pushes "b" with comma set to size 3, and
  // start 4 ends the loop.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) choices.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return choices;
}

DocumentedOption Describe(const CLI::Option& option, const CLI::Option* help) {
  DocumentedOption described;
  // Counted as positional only when it has no dash names; an option with both a positional slot
  // and dash names is documented by its dash names.
  described.positional = option.get_positional() && option.get_lnames().empty() && option.get_snames().empty();
  if (described.positional) {
    described.names.push_back(option.get_name(true));
  } else {
    for (const std::string& name : option.get_snames()) described.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames()) described.names.push_back("--" + name);
  }
  const std::string type_name = option.get_type_name();
  // A flag has no type name; a check's description follows the type name after ":".
  if (described.positional) {
    described.value_name = option.get_name(true);
  } else if (!type_name.empty()) {
    // The type name cut before any check, e.g. "FILE:{a,b}" gives "FILE"; find returning npos
    // keeps the whole name.
    described.value_name = type_name.substr(0, type_name.find(":{"));
  }
  described.description = option.get_description();
  described.choices = ChoicesIn(type_name);
  described.required = option.get_required();
  // Compared by address with the app's own help option, so only that exact option is marked.
  described.help = &option == help;
  return described;
}

std::vector<DocumentedOption> DescribeOptions(const CLI::App& app) {
  std::vector<DocumentedOption> positionals, named;
  for (const CLI::Option* option : app.get_options()) {
    DocumentedOption described = Describe(*option, app.get_help_ptr());
    (described.positional ? positionals : named).push_back(std::move(described));
  }
  // Positionals keep their definition order, followed by the named options in theirs.
  positionals.insert(positionals.end(), named.begin(), named.end());
  return positionals;
}

}  // namespace

bool DocumentedOption::WantsFile() const { return value_name.find("FILE") != std::string::npos; }

DocumentedProgram DescribeProgram(const CLI::App& app) {
  // The two {} leave a command's subcommands and the program's exit statuses empty.
  DocumentedProgram program{app.get_name(), app.get_description(), DescribeOptions(app), {}, app.get_footer(), {}};
  const auto all = [](const CLI::App*) { return true; };
  for (const CLI::App* command : app.get_subcommands(all)) {
    DocumentedCommand described{command->get_name(), command->get_description(), DescribeOptions(*command), {}};
    std::vector<DocumentedCommand> nested;
    // A command of commands ("pool import"): each is documented under its full name.
    for (const CLI::App* sub : command->get_subcommands(all)) {
      described.subcommands.push_back(sub->get_name());
      nested.push_back(
          {command->get_name() + " " + sub->get_name(), sub->get_description(), DescribeOptions(*sub), {}});
    }
    program.commands.push_back(std::move(described));
    // Nested entries go right after their parent, so "pool" is followed by "pool import" and its
    // siblings.
    program.commands.insert(program.commands.end(), nested.begin(), nested.end());
  }
  return program;
}

}  // namespace pellar::docs

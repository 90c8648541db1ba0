/*
 * Builds the "udev-rule" command, which turns a VID:PID and an optional group into udev rule text
 * and either prints it or installs it. UdevRule checks the pair and the group's spelling, then
 * builds the text. Without --install it writes the text to stdout. With --install, InstallRule
 * also requires the group to exist, writes the rule file and has ReloadUdev run udevadm twice.
 * Messages go to stderr, prefixed with pellar-cli.
 */
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/cli_app.h"
#include "device/access_rule.h"
#include "link/link_options_cli.h"

namespace pellar::cli {
namespace {

// These are the parsed options; an empty group leaves the group out of the rule text and of the
// printed root hint.
struct UdevRuleOptions {
  std::string pair;
  std::string group;
  bool install = false;
};

// PELLAR_UDEVADM stands in for udevadm in tests.
std::string UdevadmProgram() {
  const char* program = std::getenv("PELLAR_UDEVADM");
  // An unset or empty PELLAR_UDEVADM falls back to udevadm, which posix_spawnp looks up on PATH.
  return program != nullptr && *program != '\0' ? program : "udevadm";
}

// Runs udevadm with these arguments (no shell); true when it ran and succeeded.
bool RunUdevadm(std::vector<std::string> arguments) {
  std::string program = UdevadmProgram();
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers come from arguments, which outlives the spawn, and argv must end in nullptr.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A wait interrupted by a signal is retried; any other waitpid error counts as failure.
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child killed by a signal, or one exiting nonzero, counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The new rule applies to devices already attached only after udev has re-read its rules and
// been told of the hidraw nodes again.
bool ReloadUdev() {
  // The trigger runs only when the reload succeeded.
  return RunUdevadm({"control", "--reload"}) && RunUdevadm({"trigger", "--action=change", "--subsystem-match=hidraw"});
}

int InstallRule(CliEnvironment& environment, DevicePair pair, const UdevRuleOptions& options, const std::string& text) {
  // Unlike printing, installing refuses a group unknown on this system, before anything is
  // written.
  if (!options.group.empty() && getgrnam(options.group.c_str()) == nullptr) {
    environment.err << "pellar-cli: there is no group \"" << options.group << "\" on this system\n";
    return kExitUsage;
  }
  std::string path, error;
  if (!InstallAccessRule(AccessRulesFolder(), pair, text, &path, &error)) {
    environment.err << "pellar-cli: " << error << '\n';
    // The root hint repeats the command with the same pair and group, and is added only when not
    // running as root.
    if (geteuid() != 0)
      environment.err << "pellar-cli: installing a rule needs root: sudo pellar-cli udev-rule " << options.pair
                      << (options.group.empty() ? "" : " --group " + options.group) << " --install\n";
    return kExitFailed;
  }
  environment.err << "pellar-cli: wrote " << path << '\n';
  if (!ReloadUdev()) {
    environment.err << "pellar-cli: udev could not be reloaded; the rule applies after "
                       "\"udevadm control --reload && udevadm trigger --subsystem-match=hidraw\" "
                       "or a reboot\n";
    // The rule file is already written at this point, so a failure here leaves it in place.
    return kExitFailed;
  }
  environment.err << "pellar-cli: udev reloaded; unplug and replug the device if it is still not accessible\n";
  return kExitOk;
}

int UdevRule(CliEnvironment& environment, const UdevRuleOptions& options) {
  std::optional<DevicePair> pair = ParseDevicePair(options.pair);
  if (!pair) {
    environment.err << "pellar-cli: udev-rule takes VID:PID in hexadecimal, e.g. 1234:5678, not \"" << options.pair
                    << "\"\n";
    return kExitUsage;
  }
  // Only the spelling is checked here; whether the group exists matters only when installing.
  if (!options.group.empty() && !IsGroupName(options.group)) {
    environment.err << "pellar-cli: \"" << options.group << "\" is not a group name\n";
    return kExitUsage;
  }
  std::string text = AccessRuleText(*pair, options.group);
  if (!options.install) {
    // A printed rule may be meant for another machine, but a mistyped group grants nobody.
    if (!options.group.empty() && getgrnam(options.group.c_str()) == nullptr)
      environment.err << "pellar-cli: warning: there is no group \"" << options.group
                      << "\" on this system; the rule gives it access all the same\n";
    environment.out << text;
    return kExitOk;
  }
  return InstallRule(environment, *pair, options, text);
}

}  // namespace

void AddUdevRuleCommand(CLI::App& app, CommandRegistry& commands) {
  CLI::App* rule = app.add_subcommand("udev-rule",
                                      "Print (or install) a udev rule that lets a normal user open one kind of device");
  // Shared so the bound option fields outlive this function for the callback.
  auto options = std::make_shared<UdevRuleOptions>();
  rule->add_option("VID:PID", options->pair, "The device's vendor and product id in hex")->required();
  RefuseEmptyValue(rule->add_option("--group", options->group,
                                    "Give the members of this group access instead of the user at the seat")
                       ->type_name("GROUP"),
                   "a group name");
  rule->add_flag(
      "--install", options->install,
      "Write the rule to " + std::string(kUdevRulesFolder) + " and reload udev (as root) instead of printing it");
  commands.Add(rule, [options](CliEnvironment& environment) { return UdevRule(environment, *options); });
}

}  // namespace pellar::cli

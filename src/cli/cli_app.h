#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "device/device_context.h"
#include "device/operator.h"
#include "link/link_factory.h"

namespace CLI {
class App;
}

namespace pellar::cli {

inline constexpr int kExitOk = exit_status::kOk;
inline constexpr int kExitFailed = exit_status::kFailed;
inline constexpr int kExitUsage = exit_status::kUsage;
inline constexpr int kExitRecordIncomplete = exit_status::kRecordIncomplete;
inline constexpr int kExitCancelled = exit_status::kInterrupt;

// What a command runs with once the options are parsed and the link is made.
struct CliEnvironment {
  Link& link;
  Operator& ui;
  DeviceContext& context;  // the link and the operator, as core operations take them
  std::ostream& out;
  std::ostream& err;
  std::string store = {};  // --store given before the command, for the commands that use a store
};

using CommandAction = std::function<int(CliEnvironment&)>;

// The commands register their subcommand and the action it runs.
class CommandRegistry {
 public:
  void Add(CLI::App* subcommand, CommandAction action);
  // The action of the subcommand that was parsed, or null.
  const CommandAction* Chosen() const;

  // --store given before the command: every command that uses a store takes it there too.
  std::string store_before_command;

 private:
  std::vector<std::pair<CLI::App*, CommandAction>> commands_;
};

// Registers every command and option of pellar-cli on `app` without running anything: the program
// parses with it, and its manual and completion are written from it.
void DefineCli(CLI::App& app, LinkOptions& link_options, CommandRegistry& commands);

// Parses, makes the link, runs the chosen command; returns the exit status.
int RunCli(int argc, char** argv);
// The same with explicit streams, for tests.
int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// One function per command file.
void AddListCommand(CLI::App& app, CommandRegistry& commands);
void AddUpdateCommand(CLI::App& app, CommandRegistry& commands);
void AddPackCommand(CLI::App& app, CommandRegistry& commands);
void AddInspectCommand(CLI::App& app, CommandRegistry& commands);
void AddFieldCommands(CLI::App& app, CommandRegistry& commands);  // read, write
void AddStationCommand(CLI::App& app, CommandRegistry& commands);
void AddUdevRuleCommand(CLI::App& app, CommandRegistry& commands);
void AddPoolCommands(CLI::App& app, CommandRegistry& commands);    // pool import, status, collisions
void AddUnitsCommands(CLI::App& app, CommandRegistry& commands);   // units, unit
void AddStoreCommands(CLI::App& app, CommandRegistry& commands);   // store init
void AddReportCommand(CLI::App& app, CommandRegistry& commands);   // report
void AddKeyCommands(CLI::App& app, CommandRegistry& commands);     // key new
void AddBundleCommands(CLI::App& app, CommandRegistry& commands);  // bundle create, sign, verify, info
void AddLabelCommands(CLI::App& app, CommandRegistry& commands);   // label preview

}  // namespace pellar::cli

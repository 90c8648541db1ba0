#include <sys/prctl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "cli/device_choice.h"
#include "cli/stop_signals.h"
#include "cli/text_table.h"
#include "cli/update_progress.h"
#include "cli/update_record.h"
#include "device/cut_hid.h"
#include "link/link_options_cli.h"
#include "record/single_record.h"
#include "release/bundle_open.h"
#include "release/station_policy.h"
#include "update/loaded_source.h"
#include "update/update_list.h"
#include "update/update_plan.h"
#include "update/update_run.h"

namespace pellar::cli {
namespace {

struct UpdateOptions {
  std::string list_path;
  std::string bundle_path;
  std::string keys_folder;
  bool check = false;
  std::string record_path;
  std::shared_ptr<DeviceChoiceOptions> device;
};

std::string Seconds(std::int64_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(milliseconds) / 1000);
  return text;
}

// A list that is not there or cannot be read would pass for one that names no files; on the
// command line it is bad input, named before any device is looked for.
bool ListUsable(CliEnvironment& environment, const std::string& list_path) {
  std::string problem = UpdateListProblem(list_path, environment.link.codec());
  if (problem.empty()) return true;
  environment.err << "pellar-cli: " << EscapeForTerminal(problem) << '\n';
  return false;
}

// The plan on stdout, the problems on stderr; success only when the update would succeed.
int CheckUpdate(CliEnvironment& environment, const std::string& list_path) {
  if (!ListUsable(environment, list_path)) return kExitUsage;
  UpdatePlan plan = PlanUpdate(list_path, environment.link.codec(), ExecutableDirectory());
  std::vector<std::vector<std::string>> rows{
      {"#", "host path", "display name", "device file name", "size", "packets", "pacing"}};
  for (const PlannedEntry& planned : plan.entries) {
    bool found = planned.size >= 0;
    rows.push_back({std::to_string(planned.entry.index), planned.host_path, planned.entry.DisplayName(),
                    planned.entry.device_path, found ? std::to_string(planned.size) : "-",
                    found ? std::to_string(planned.packets) : "-", found ? Seconds(planned.pacing_ms) : "-"});
  }
  environment.out << "update list " << EscapeForTerminal(list_path) << ": file_num " << plan.file_count << '\n';
  if (!plan.entries.empty()) PrintAligned(rows, environment.out);
  environment.out << "total: " << plan.TotalBytes() << " bytes in " << plan.TotalPackets()
                  << " packets; the pacing alone takes " << Seconds(plan.TotalPacingMs()) << '\n';
  if (plan.WouldSucceed()) return kExitOk;
  environment.err << "the update would fail:\n";
  for (const std::string& problem : plan.problems) environment.err << "  " << EscapeForTerminal(problem) << '\n';
  for (const PlannedEntry& planned : plan.entries)
    for (const std::string& problem : planned.problems) environment.err << "  " << EscapeForTerminal(problem) << '\n';
  return kExitFailed;
}

// `between_files`: the stop came after a file's end (in the pause after it, or before the next).
int ExitStatusOf(CliEnvironment& environment, UpdateOutcome outcome, bool between_files) {
  switch (outcome) {
    case UpdateOutcome::kSucceeded: return kExitOk;
    case UpdateOutcome::kCancelled:
      environment.err << (between_files
                              ? "pellar-cli: update cancelled between files; the files sent are whole on the device, "
                                "no later file was sent\n"
                              : "pellar-cli: update cancelled; the file cut short is not whole on the device\n");
      return StopSignalled() ? StopSignalExitStatus() : kExitCancelled;
    case UpdateOutcome::kNoFiles:
      environment.err << "pellar-cli: the update list names no files; nothing was sent\n";
      return kExitFailed;
    case UpdateOutcome::kFailed:
    case UpdateOutcome::kUnplugged: break;
  }
  return kExitFailed;
}

// Exactly one of LISTFILE and --bundle; a bundle is verified before any device is looked for.
bool ChooseSource(CliEnvironment& environment, const UpdateOptions& options, std::optional<BundleRun>* bundle) {
  if (options.list_path.empty() == options.bundle_path.empty()) {
    environment.err << "pellar-cli: update takes LISTFILE or --bundle FILE, one of them\n";
    return false;
  }
  std::string refusal = PolicyRefusal(!options.bundle_path.empty(), "the update list \"" + options.list_path + "\"");
  if (!refusal.empty()) {
    environment.err << "pellar-cli: " << EscapeForTerminal(refusal) << '\n';
    return false;
  }
  if (options.bundle_path.empty()) return ListUsable(environment, options.list_path);
  *bundle = OpenBundle({options.bundle_path, options.keys_folder}, environment.link.codec(), &refusal);
  if (*bundle) return true;
  environment.err << "pellar-cli: " << EscapeForTerminal(refusal) << '\n';
  return false;
}

int RunUpdate(CliEnvironment& environment, const UpdateOptions& options) {
  std::optional<BundleRun> bundle;
  if (!ChooseSource(environment, options, &bundle)) return kExitUsage;
  std::unique_ptr<UpdateRecord> record;
  if (!options.record_path.empty()) {
    record = std::make_unique<UpdateRecord>();
    std::string error;
    if (!record->Open(options.record_path, &error)) {
      environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
      return kExitUsage;
    }
  }
  bool terminal = &environment.err == &std::cerr && isatty(STDERR_FILENO) != 0;
  UpdateProgress progress(environment.err, terminal, environment.link.clock(),
                          [] { return TerminalSizeOf(STDERR_FILENO); });
  std::unique_ptr<SingleUpdateRecorder> recorder;
  if (record) recorder = std::make_unique<SingleUpdateRecorder>(progress, &progress, record->record());
  Operator* ui = &progress;
  if (recorder) ui = recorder.get();
  // A second Ctrl+C cuts the waits for a silent device short; nothing more goes to it then.
  CutHid hid(environment.link.hid());
  const WaitCutScope cut_scope(SecondStopCut());
  DeviceContext context{hid, environment.link.clock(), *ui, environment.link.codec()};
  CliEnvironment update_environment{environment.link, *ui, context, environment.out, environment.err};
  std::string problem;
  DevicePlace opened;
  DeviceOpener opener = MakeDeviceOpener(update_environment, *options.device, &problem, &opened);
  if (!opener) {
    environment.err << "pellar-cli: " << EscapeForTerminal(problem) << '\n';
    return kExitFailed;
  }
  if (record && bundle) {
    record->Begin(update_environment, *options.device, bundle->update);
    record->record().release = bundle->Recorded();
  } else if (record) record->Begin(update_environment, *options.device, options.list_path);
  CatchStopSignals();
  // Every packet waits 30 ms and 5 ms; the kernel's default timer slack of 50 us would lengthen
  // each of the thousands of waits of a large update. The waits stay at least as long as given.
  prctl(PR_SET_TIMERSLACK, 1UL);
  UpdateRunOptions run_options;
  if (recorder) run_options.watcher = recorder.get();
  else run_options.watcher = &progress;
  // A device pulled while it unpacks is a failure, not "update ok!", unless it comes back.
  run_options.present_after_pause = PresentAfterPause(context, environment.link.system(), opened);
  UpdateOutcome outcome = UpdateOutcome::kFailed;
  if (bundle) {
    LoadedSource source(bundle->update);
    outcome = UpdateRun(context, opener, source, run_options);
  } else {
    outcome = UpdateRun(context, opener, options.list_path, run_options);
  }
  // What failed after the waits were cut is no answer of the device: the operator ended it.
  if (SecondStopSignalled() && outcome == UpdateOutcome::kFailed) outcome = UpdateOutcome::kCancelled;
  const int status = ExitStatusOf(environment, outcome, progress.LastFileWhole());
  std::string record_problem;
  const std::string unwritten = record ? record->End(outcome, environment.link.clock(), &record_problem) : "";
  if (unwritten.empty()) return status;
  // Nothing is lost: the line the file did not take goes to stderr, whole.
  environment.err << "pellar-cli: the record \"" << EscapeForTerminal(options.record_path) << "\" cannot be written ("
                  << record_problem << "); this unit's line follows, whole:\n"
                  << unwritten << '\n';
  return kExitRecordIncomplete;
}

}  // namespace

void AddUpdateCommand(CLI::App& app, CommandRegistry& commands) {
  CLI::App* update = app.add_subcommand("update", "Send the files of an update list to the device");
  auto options = std::make_shared<UpdateOptions>();
  update->add_option("LISTFILE", options->list_path, "The update list (INI) naming the files to send");
  update
      ->add_option("--bundle", options->bundle_path,
                   "Send the list and files of this signed release instead, verified first against the trusted "
                   "keys; a bundle that fails any check is refused before any device is touched (exit 2)")
      ->type_name("FILE");
  update->add_option("--keys", options->keys_folder, "The folder of trusted public keys (default: /etc/pellar/keys.d)")
      ->type_name("DIR");
  update->add_flag("--check", options->check, "Print the plan and every problem without touching any device");
  RefuseEmptyValue(update
                       ->add_option("--record", options->record_path,
                                    "Append one JSON line for this unit to this file, as the station does")
                       ->type_name("FILE"),
                   "a file name");
  options->device = AddDeviceChoiceOptions(update);
  commands.Add(update, [options](CliEnvironment& environment) {
    if (options->check && options->list_path.empty()) {
      environment.err << "pellar-cli: --check takes LISTFILE (bundle verify checks a bundle)\n";
      return kExitUsage;
    }
    return options->check ? CheckUpdate(environment, options->list_path) : RunUpdate(environment, *options);
  });
}

}  // namespace pellar::cli

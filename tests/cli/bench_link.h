#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_run.h"
#include "cli/terminal_operator.h"
#include "link/link_factory.h"
#include "support/sim_bench.h"

namespace pellar::testing {

// A link over a bench's simulated devices, on its virtual clock, that outlives single runs: a value
// written by one command can be read by the next, and hours of waiting take no time.
class BenchLink final : public Link {
 public:
  explicit BenchLink(SimBench& bench) : bench_(bench) {}
  HidApi& hid() override { return bench_.context().hid; }
  Clock& clock() override { return bench_.context().clock; }
  const TextCodec& codec() const override { return bench_.context().codec; }
  SimulatedHid* simulation() override { return &bench_.sim(); }
  DeviceSystem& system() override { return bench_.sim(); }

 private:
  SimBench& bench_;
};

// Runs one command, registered by `add` (AddFieldCommands, say), on the bench's devices.
inline CliRun RunOnBench(SimBench& bench, const std::function<void(CLI::App&, cli::CommandRegistry&)>& add,
                         std::vector<std::string> arguments) {
  CLI::App app;
  app.require_subcommand(1);
  cli::CommandRegistry commands;
  add(app, commands);
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  app.parse(reversed);
  BenchLink link(bench);
  std::ostringstream out, err;
  cli::TerminalOperator ui(err);
  DeviceContext context{link.hid(), link.clock(), ui, link.codec()};
  cli::CliEnvironment environment{link, ui, context, out, err};
  int status = (*commands.Chosen())(environment);
  return {status, out.str(), err.str()};
}

}  // namespace pellar::testing

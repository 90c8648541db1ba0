#pragma once

#include <string>

#include "base/exit_status.h"
#include "link/link_factory.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pellar {

// --simulate, --trace and --encoding, the same on both fronts; filled in when `app` is parsed.
void AddLinkOptions(CLI::App& app, LinkOptions& options);

// Makes an empty value bad usage ("--record: takes a file name, not \"\"", with `what` "a file
// name"): an empty text must not quietly mean "none" on one front and "the default" on another.
// Ends the program's --help with what each exit status means.
void AddExitStatusHelp(CLI::App& app, ProgramKind program);

CLI::Option* RefuseEmptyValue(CLI::Option* option, const std::string& what);

}  // namespace pellar

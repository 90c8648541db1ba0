/*
 * Sets up the window program's CLI11 command line: its name and description, the link options tied
 * to the caller's LinkOptions, and help text on exit statuses.
 */
#include "app/window_option_definitions.h"

#include <CLI/CLI.hpp>

namespace pellar {

void DefineWindowOptions(CLI::App& app, LinkOptions& options) {
  app.name("pellar");
  app.description("Pellar Update Tools: firmware update of HID devices");
  AddLinkOptions(app, options);
  AddExitStatusHelp(app, ProgramKind::kWindow);
}

}  // namespace pellar

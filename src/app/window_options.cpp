/*
 * Parses the window's arguments with CLI11 and makes a link on a fresh window clock, setting
 * *status on every way out.
 */
#include "app/window_options.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "app/window_clock.h"
#include "app/window_option_definitions.h"

namespace pellar {

std::unique_ptr<Link> MakeWindowLink(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                                     int* status) {
  CLI::App app;
  LinkOptions options;
  DefineWindowOptions(app, options);

  // CLI11's vector parse takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    // A parse error, including CLI11's help and version requests, goes to app.exit, which prints
    // it and returns 0 only for help or version.
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    *status = app.exit(error, out, err) == 0 ? kWindowExitOk : kWindowExitUsage;
    return nullptr;
  }

  std::string problem;
  std::unique_ptr<Link> link = MakeLink(options, std::make_unique<WindowClock>(), &problem);
  if (link == nullptr) {
    err << "pellar: " << problem << '\n';
    *status = kWindowExitUsage;
    return nullptr;
  }
  *status = kWindowExitOk;
  return link;
}

}  // namespace pellar

/*
 * "label reprint" prints a passed unit's label again. It opens the store for writing, fills the
 * request with the serial number, reason, optional printer and copies, plus the system user, and
 * lets ReprintLabel make a printer through MakeLabelPrinter. Only a printed outcome succeeds; any
 * other outcome is reported on err and ends as a failure.
 */
#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "cli/store_access.h"
#include "link/link_options_cli.h"
#include "station/label_reprint.h"

namespace pellar::cli {
namespace {

struct ReprintOptions {
  std::string store;
  std::string profile;
  ReprintRequest request;
};

// Options arrive by value, so setting the user below changes a copy, not the shared options.
int Reprint(CliEnvironment& environment, ReprintOptions options) {
  // The store is written: the reprint is kept there, whatever its fate.
  std::unique_ptr<UnitStore> store = OpenStoreOrSay(environment, options.store, StoreUse::kWrite, options.profile);
  if (store == nullptr) return kExitUsage;
  // The system user is taken here, not from an option, so the store records who actually ran the
  // reprint.
  options.request.user = SystemUserName();
  const ReprintResult result = ReprintLabel(*store, options.request,
                                            [](const std::string& printer) { return MakeLabelPrinter(printer); });
  const std::string message = EscapeForTerminal(result.message);
  // Only kPrinted reaches out and succeeds; every other outcome's message goes to err with a
  // failure status.
  if (result.outcome == ReprintResult::Outcome::kPrinted) {
    environment.out << message << '\n';
    return kExitOk;
  }
  environment.err << "pellar-cli: " << message << '\n';
  return kExitFailed;
}

}  // namespace

void AddLabelReprintCommand(CLI::App& label, CommandRegistry& commands) {
  // Shared so the action lambda keeps the parsed options alive after registration returns.
  auto options = std::make_shared<ReprintOptions>();
  CLI::App* reprint = label.add_subcommand(
      "reprint",
      "Print a good unit's label again: the document of its last print, to the same printer (or --printer), "
      "the job followed to its end; the store keeps who (the system user), when and why. A unit that did not "
      "pass gets no label");
  RefuseEmptyValue(reprint->add_option("SN", options->request.sn, "The unit's serial number")->required(),
                   "a serial number");
  RefuseEmptyValue(reprint->add_option("--reason", options->request.reason, "Why it is printed again, for the store")
                       ->required()
                       ->type_name("TEXT"),
                   "a reason");
  RefuseEmptyValue(reprint
                       ->add_option("--printer", options->request.printer,
                                    "Print on this printer instead: a CUPS queue, or socket://HOST:PORT")
                       ->type_name("PRINTER"),
                   "a printer");
  reprint->add_option("--copies", options->request.copies, "How many copies (default: as many as the last print)")
      ->type_name("N")
      ->check(CLI::Range(1, 100).description(""));
  AddStoreOption(reprint, options->store);
  AddProfileStoreOption(reprint, options->profile);
  commands.Add(reprint, [options](CliEnvironment& environment) { return Reprint(environment, *options); });
}

}  // namespace pellar::cli

/*
 * Lists the attached HID devices as a text table or as a JSON array, one row per device that
 * ScanDevices returns. The --long flag works only through the DeviceSystem pointer given to the
 * helpers: when it is non-null, the path, port and access columns are added, and when it is null,
 * the rows keep the base columns. Titles and Cells build the header and each row in the same
 * column order, and both printers depend on that order.
 */
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>

#include "cli/cli_app.h"
#include "cli/text_table.h"
#include "device/device_table.h"

namespace pellar::cli {
namespace {

// What --long adds to each row: where the device is and whether this user may open it.
constexpr const char* kLongTitles[] = {"Path", "Port", "Access"};

// Maps an access state to the word shown in the Access column. A value outside the three named
// ones falls through to "unknown".
const char* AccessName(DeviceAccess access) {
  switch (access) {
    case DeviceAccess::kAllowed: return "yes";
    case DeviceAccess::kDenied: return "no";
    case DeviceAccess::kUnknown: return "unknown";
  }
  return "unknown";
}

// Returns the row's cells in title order: the four base fields, then the path, the port the system
// reports for it and the access word. The last three are added only when system is non-null.
std::vector<std::string> Cells(const DeviceRow& row, DeviceSystem* system) {
  std::vector<std::string> cells{row.manufacturer, row.device_name, row.product_id, row.vendor_id};
  if (system != nullptr) {
    cells.push_back(row.path);
    cells.push_back(system->PortOf(row.path));
    cells.push_back(AccessName(system->AccessOf(row.path)));
  }
  return cells;
}

std::vector<std::string> Titles(bool long_form) {
  std::vector<std::string> titles(std::begin(kDeviceColumnTitles), std::end(kDeviceColumnTitles));
  if (long_form) titles.insert(titles.end(), std::begin(kLongTitles), std::end(kLongTitles));
  return titles;
}

void PrintJson(const DeviceTable& table, DeviceSystem* system, std::ostream& out) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // Each cell's JSON key is the title at the same position, so in a long listing the extra cells
  // are keyed Path, Port and Access.
  const std::vector<std::string> titles = Titles(system != nullptr);
  for (const DeviceRow& row : table) {
    nlohmann::ordered_json object;
    std::vector<std::string> cells = Cells(row, system);
    for (std::size_t column = 0; column < cells.size(); ++column) object[titles[column]] = cells[column];
    rows.push_back(std::move(object));
  }
  // Invalid UTF-8 from a device string must not stop the listing.
  out << rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void PrintText(const DeviceTable& table, DeviceSystem* system, std::ostream& out) {
  // The titles are the first line, so they are aligned together with the device rows.
  std::vector<std::vector<std::string>> lines{Titles(system != nullptr)};
  for (const DeviceRow& row : table) lines.push_back(Cells(row, system));
  PrintAligned(lines, out);
}

}  // namespace

void AddListCommand(CLI::App& app, CommandRegistry& commands) {
  CLI::App* list = app.add_subcommand("list", "List the attached HID devices as the window does");
  // The flags live in shared_ptrs so the values CLI11 sets while parsing outlive this function and
  // can be read later by the command callback.
  auto as_json = std::make_shared<bool>(false);
  auto long_form = std::make_shared<bool>(false);
  list->add_flag("--json", *as_json, "Print a JSON array instead of a table");
  list->add_flag("--long", *long_form, "Also print each row's HID path, USB port and whether this user may open it");
  commands.Add(list, [as_json, long_form](CliEnvironment& environment) {
    DeviceTable table = ScanDevices(environment.link.hid());
    DeviceSystem* system = *long_form ? &environment.link.system() : nullptr;
    if (*as_json) {
      PrintJson(table, system, environment.out);
    } else {
      PrintText(table, system, environment.out);
    }
    return kExitOk;
  });
}

}  // namespace pellar::cli

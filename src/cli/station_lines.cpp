#include "cli/station_lines.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>

#include "base/terminal_text.h"
#include "cli/text_table.h"
#include "station/unit_wording.h"
#include "update/amount_text.h"

namespace pellar::cli {
namespace {

constexpr std::size_t kBarWidth = 10;
constexpr std::size_t kBarFromColumns = 72;  // narrower terminals keep their columns for words
constexpr std::size_t kStateWidth = 9;       // "cancelled", "unplugged", "no device"

std::string Padded(const std::string& text, std::size_t width) {
  const std::size_t shown = DisplayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string Bar(int percent) {
  const auto filled = static_cast<std::size_t>(percent) * kBarWidth / 100;
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]";
}

// What the line says after the state: what the unit does, or what became of it and why.
std::vector<std::string> Details(const UnitSnapshot& unit) {
  std::vector<std::string> details;
  const std::string result = ResultText(unit);
  if (!result.empty()) details.push_back(result);
  // Before the figures: a narrow terminal keeps it. The reason is told once, above the lines.
  if (!unit.check_socket.empty()) details.emplace_back("check socket");
  if (unit.state == UnitState::kRunning && unit.phase.empty() && unit.activity != UnitActivity::kTesting) {
    details.push_back(LeftText(unit));
    details.push_back(RateText(unit));
    details.push_back(FormatBytes(static_cast<double>(unit.unit_sent)) + " of " +
                      FormatBytes(static_cast<double>(unit.unit_size)));
  }
  // An unplugged unit's messages only say what the departure did to the transfer.
  if (UnitEnded(unit.state) && unit.state != UnitState::kUnplugged && !unit.messages.empty())
    details.push_back(unit.messages.front());
  if (unit.label_print == LabelPrintState::kUnprinted) details.push_back(unit.label_problem);
  if (const std::string identity = IdentityText(unit); !identity.empty()) details.push_back(identity);
  if (unit.repeat) details.push_back("flashed twice");
  if (const std::string elapsed = ElapsedText(unit); !elapsed.empty()) details.push_back(elapsed);
  if (!unit.path.empty()) details.push_back((unit.product.empty() ? "" : unit.product + " ") + unit.path);
  return details;
}

// The order in which slots give way on a terminal too short for all: the ones that need the
// operator (to take a reject out, or retry) stay longest, then those that run, then idle ones.
int Weight(UnitState state) {
  switch (state) {
    case UnitState::kFailed:
    case UnitState::kUnplugged:
    case UnitState::kCancelled: return 0;
    case UnitState::kRunning:
    case UnitState::kBusy: return 1;
    case UnitState::kIdle: return 3;
    case UnitState::kPassed: return 4;
    case UnitState::kEmpty: return 5;
  }
  return 5;
}

// "… 12 more: 10 passed, 2 no device".
std::string NotShownLine(const std::vector<UnitSnapshot>& hidden) {
  std::map<int, std::pair<const char*, int>> by_weight;
  for (const UnitSnapshot& unit : hidden) {
    auto& [name, count] = by_weight[Weight(unit.state) * 10 + static_cast<int>(unit.state)];
    name = UnitStateName(unit.state);
    ++count;
  }
  std::string line = "\u2026 " + std::to_string(hidden.size()) + " more:";
  const char* separator = " ";
  for (const auto& [weight, entry] : by_weight) {
    line += separator + std::to_string(entry.second) + " " + entry.first;
    separator = ", ";
  }
  return line;
}

}  // namespace

std::string SlotName(const UnitSnapshot& unit) {
  return EscapeForTerminal(unit.label.empty() ? unit.slot : unit.label + " " + unit.slot);
}

std::string SlotLine(const UnitSnapshot& unit, std::size_t name_width, std::size_t columns) {
  std::string line = Padded(SlotName(unit), name_width) + "  " + Padded(UnitStateName(unit.state), kStateWidth);
  if (unit.state != UnitState::kEmpty) {
    char percent[8];
    std::snprintf(percent, sizeof percent, " %3d%%", UnitPercent(unit));
    line += percent;
    if (columns >= kBarFromColumns) line += " " + Bar(UnitPercent(unit));
  }
  const char* separator = "  ";
  for (const std::string& detail : Details(unit)) {
    line += separator + EscapeForTerminal(detail);
    separator = " \u00b7 ";
  }
  return FitToWidth(line, columns);
}

std::string SummaryLine(const StationCounters& counters) {
  std::string line = "passed " + std::to_string(counters.passed) + ", failed " + std::to_string(counters.failed) +
                     ", cancelled " + std::to_string(counters.cancelled) + ", running " +
                     std::to_string(counters.running);
  if (counters.busy > 0) line += ", busy " + std::to_string(counters.busy);
  if (const std::string yield = YieldText(counters); !yield.empty()) line += ", yield " + yield;
  if (const std::string pace = PaceText(counters); !pace.empty()) line += ", " + pace;
  line += ", " + std::to_string(counters.attached) + " attached";
  if (counters.labels_unprinted > 0) line += ", labels not printed " + std::to_string(counters.labels_unprinted);
  return line;
}

std::vector<std::string> FrameLines(const std::vector<UnitSnapshot>& units, const StationCounters& counters,
                                    TerminalSize size, bool whole) {
  const auto columns = static_cast<std::size_t>(std::max(size.columns, 1));
  // The last row stays for the cursor: a full screen would scroll the first line away.
  const std::size_t room = static_cast<std::size_t>(std::max(size.rows - 1, 2));
  std::vector<std::size_t> shown(units.size());
  std::iota(shown.begin(), shown.end(), 0);
  std::vector<UnitSnapshot> hidden;
  if (!whole && units.size() + 1 > room) {
    std::stable_sort(shown.begin(), shown.end(), [&units](std::size_t a, std::size_t b) {
      return Weight(units[a].state) < Weight(units[b].state);
    });
    for (std::size_t i = room - 2; i < shown.size(); ++i) hidden.push_back(units[shown[i]]);
    shown.resize(room - 2);
    std::sort(shown.begin(), shown.end());
  }
  std::size_t name_width = 0;
  for (const UnitSnapshot& unit : units) name_width = std::max(name_width, DisplayWidth(SlotName(unit)));
  std::vector<std::string> lines;
  lines.reserve(shown.size() + 2);
  for (std::size_t index : shown) lines.push_back(SlotLine(units[index], name_width, columns));
  if (!hidden.empty()) lines.push_back(FitToWidth(NotShownLine(hidden), columns));
  lines.push_back(FitToWidth(SummaryLine(counters), columns));
  return lines;
}

}  // namespace pellar::cli

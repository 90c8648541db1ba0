#include "station_app/unit_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "station/unit_wording.h"
#include "update/amount_text.h"

namespace pellar {

std::string StateCaption(UnitState state) {
  std::string caption = UnitStateName(state);
  for (char& c : caption) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return caption;
}

TileContent ContentOf(const UnitSnapshot& unit) {
  TileContent content;
  content.name = unit.label.empty() ? unit.slot : unit.label;
  if (!unit.label.empty()) content.port = unit.slot;
  content.caption = StateCaption(unit.state);
  content.device_name = unit.product.empty() ? unit.manufacturer : unit.product;
  content.path = unit.path;
  content.bar = unit.state != UnitState::kEmpty;
  content.percent = UnitPercent(unit);
  content.result = ResultText(unit);
  if (unit.state == UnitState::kIdle) content.result = "ready";
  // After the advice, which matters for the unit in hand; the reason stays for the tool tip and,
  // where the tile is tall enough, a small line after its own problems.
  content.check_socket = unit.check_socket;
  if (!unit.check_socket.empty()) content.result += content.result.empty() ? "check socket" : " \u00b7 check socket";
  if (unit.state != UnitState::kEmpty) {
    // The time left first: a narrow tile cuts the end of the line.
    const std::string bytes = FormatBytes(static_cast<double>(unit.unit_sent)) + " of " +
                              FormatBytes(static_cast<double>(unit.unit_size));
    content.figures = unit.state == UnitState::kRunning && unit.activity != UnitActivity::kTesting
                          ? LeftText(unit) + " \u00b7 " + RateText(unit) + " \u00b7 " + bytes
                          : bytes;
  }
  content.elapsed = ElapsedText(unit);
  if (UnitEnded(unit.state)) content.problems = unit.messages;
  if (unit.repeat) content.problems.emplace_back("flashed twice: this serial number passed before");
  content.problems.insert(content.problems.end(), unit.warnings.begin(), unit.warnings.end());
  if (unit.label_print == LabelPrintState::kUnprinted) content.problems.push_back("label: " + unit.label_problem);
  // Last: the unit's own failure comes first where the tile has room for one line only.
  if (!unit.check_socket.empty()) content.problems.push_back("check socket: " + unit.check_socket);
  content.identity = IdentityText(unit);
  content.clearable = UnitEnded(unit.state) && !unit.attached;
  return content;
}

std::string CountersLine(const StationCounters& counters) {
  std::string line = "Passed " + std::to_string(counters.passed) + " \u00b7 Failed " + std::to_string(counters.failed) +
                     " \u00b7 Cancelled " + std::to_string(counters.cancelled) + " \u00b7 Running " +
                     std::to_string(counters.running);
  // Before the figures: at 1024 pixels the strip's end is cut, and an unprinted label needs a hand.
  if (counters.labels_unprinted > 0) line += " \u00b7 Labels not printed " + std::to_string(counters.labels_unprinted);
  if (const std::string yield = YieldText(counters); !yield.empty()) line += " \u00b7 Yield " + yield;
  if (const std::string pace = PaceText(counters); !pace.empty()) line += " \u00b7 " + pace;
  line += " \u00b7 Attached " + std::to_string(counters.attached);
  return line;
}

std::string ListSummary(const LoadedUpdate& update) {
  const std::size_t count = update.files.size();
  return std::to_string(count) + (count == 1 ? " file, " : " files, ") +
         FormatBytes(static_cast<double>(update.TotalBytes()));
}

std::string ListDetails(const LoadedUpdate& update) {
  std::string text;
  for (const LoadedFile& file : update.files) {
    if (!text.empty()) text += '\n';
    text += file.entry.filename + "  " + std::to_string(file.bytes.size()) + " bytes  SHA-256 " + file.sha256;
  }
  return text;
}

std::string DayRecordName(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "station-%04d-%02d-%02d.jsonl", year, month, day);
  return text;
}

}  // namespace pellar

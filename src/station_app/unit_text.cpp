#include "unit_text.h"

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

std::string DeviceLine(const UnitSnapshot& unit) {
  std::string name = unit.product.empty() ? unit.manufacturer : unit.product;
  return name.empty() ? unit.path : name + " \u00b7 " + unit.path;
}

std::string FileLine(const UnitSnapshot& unit) {
  if (unit.file_number == 0) return {};
  return unit.file + " (" + std::to_string(unit.file_number) + " of " +
         std::to_string(unit.file_count) + ")";
}

std::string FiguresLine(const UnitSnapshot& unit) {
  std::string line = FormatBytes(static_cast<double>(unit.unit_sent)) + " of " +
                     FormatBytes(static_cast<double>(unit.unit_size));
  if (unit.state != UnitState::kRunning) return line;
  return line + " \u00b7 " + RateText(unit) + " \u00b7 " + LeftText(unit);
}

std::string ProblemsText(const UnitSnapshot& unit) {
  std::string text;
  auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
  if (UnitEnded(unit.state))
    for (const std::string& message : unit.messages) add(message);
  if (unit.repeat) add("flashed twice: this serial number passed before");
  for (const std::string& warning : unit.warnings) add(warning);
  return text;
}

std::string CountersLine(const StationCounters& counters) {
  std::string line = "Passed " + std::to_string(counters.passed) + " \u00b7 Failed " +
                     std::to_string(counters.failed) + " \u00b7 Cancelled " +
                     std::to_string(counters.cancelled) + " \u00b7 Running " +
                     std::to_string(counters.running);
  if (const std::string yield = YieldText(counters); !yield.empty()) line += " \u00b7 Yield " + yield;
  if (const std::string pace = PaceText(counters); !pace.empty()) line += " \u00b7 " + pace;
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
    text += file.entry.filename + "  " + std::to_string(file.bytes.size()) + " bytes  SHA-256 " +
            file.sha256;
  }
  return text;
}

std::string DayRecordName(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "station-%04d-%02d-%02d.jsonl", year, month, day);
  return text;
}

}  // namespace pellar

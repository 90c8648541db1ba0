/*
 * Writes the report as a short terminal summary, or as a set of CSV tables. PrintReportText shows
 * percentages to one decimal. The CSV tables built by Tables give ratios from 0 to 1 with six
 * decimals, from std::to_string. WriteReportCsv writes one file per table, with RFC 4180 quoting
 * and CRLF line ends.
 */
#include "report/report_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

namespace pellar {
namespace {

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", share * 100);
  return text;
}

std::string YieldsText(const Yields& yields) {
  return std::to_string(yields.units) + " units, " + std::to_string(yields.attempts) + " attempts, first pass " +
         Percent(yields.FirstPassYield()) + ", final " + Percent(yields.FinalYield()) + ", " +
         std::to_string(yields.reworks) + " reworked";
}

// Only the first five failure codes are printed.
constexpr std::size_t kTopCodes = 5;

// A cell as RFC 4180 quotes it: in quotes when it holds a comma, quote or line break.
std::string CsvCell(const std::string& text) {
  // For example, a"b,c becomes "a""b,c", and a cell with none of those characters is left
  // unquoted.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

using Table = std::vector<std::vector<std::string>>;

// std::to_string gives six decimals for the ratios: 0.975 becomes "0.975000".
std::vector<std::string> YieldCells(const Yields& yields) {
  return {std::to_string(yields.units), std::to_string(yields.attempts), std::to_string(yields.FirstPassYield()),
          std::to_string(yields.FinalYield()), std::to_string(yields.reworks)};
}

// The slot table has no column for the test's p, which only the JSON carries.
Table SlotTable(const ReportFigures& report) {
  Table table{{"station", "port", "label", "hub", "units", "attempts", "first_pass_yield", "final_yield", "reworks",
               "flagged", "why"}};
  for (const SlotFigures& slot : report.slots) {
    std::vector<std::string> row{slot.station, slot.port, slot.label, slot.hub};
    for (std::string& cell : YieldCells(slot.yields)) row.push_back(std::move(cell));
    row.emplace_back(slot.flagged ? "true" : "false");
    row.push_back(slot.why);
    table.push_back(std::move(row));
  }
  return table;
}

// Names the files summary, stations, slots, failures, hours, profiles and sources. The summary has
// one row, with since and until blank when they were not asked for.
std::vector<std::pair<std::string, Table>> Tables(const ReportFigures& report) {
  Table summary{{"since", "until", "units", "attempts", "first_pass_yield", "final_yield", "reworks"}};
  summary.push_back({report.since, report.until});
  for (std::string& cell : YieldCells(report.yields)) summary.back().push_back(std::move(cell));
  Table stations{{"station", "units", "attempts", "first_pass_yield", "final_yield", "reworks"}};
  for (const StationFigures& station : report.stations) {
    stations.push_back({station.name});
    for (std::string& cell : YieldCells(station.yields)) stations.back().push_back(std::move(cell));
  }
  Table failures{{"code", "count", "share", "cumulative"}};
  for (const FailureFigures& failure : report.failures)
    failures.push_back({failure.code, std::to_string(failure.count), std::to_string(failure.share),
                        std::to_string(failure.cumulative)});
  Table hours{{"start", "passed", "failed"}};
  for (const HourCounts& hour : report.hours)
    hours.push_back({hour.start, std::to_string(hour.passed), std::to_string(hour.failed)});
  Table profiles{{"sha256", "units", "attempts", "passed"}};
  for (const ProfileCounts& profile : report.profiles)
    profiles.push_back({profile.sha256, std::to_string(profile.units), std::to_string(profile.attempts),
                        std::to_string(profile.passed)});
  Table sources{{"kind", "name", "bound", "void", "void_rate"}};
  for (const SourceFigures& source : report.sources)
    sources.push_back({source.kind, source.name, std::to_string(source.bound), std::to_string(source.void_count),
                       std::to_string(source.void_rate)});
  return {{"summary", summary}, {"stations", stations}, {"slots", SlotTable(report)}, {"failures", failures},
          {"hours", hours},     {"profiles", profiles}, {"sources", sources}};
}

}  // namespace

// One line for the period and totals, then the cycle times, the stations, flagged slots, hubs and
// the top failure codes.
void PrintReportText(const ReportFigures& report, std::ostream& out) {
  out << "From " << (report.since.empty() ? "the first unit" : report.since) << " to "
      << (report.until.empty() ? "now" : report.until) << ": " << YieldsText(report.yields) << '\n';
  if (report.cycle_p50_seconds && report.cycle_p95_seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "Cycle time: p50 %.1f s, p95 %.1f s\n", *report.cycle_p50_seconds,
                  *report.cycle_p95_seconds);
    out << text;
  }
  for (const StationFigures& station : report.stations)
    out << "Station " << station.name << ": " << YieldsText(station.yields) << '\n';
  // A labelled slot prints as "label (port)", and an unlabelled one by its port alone.
  for (const SlotFigures& slot : report.slots)
    if (slot.flagged)
      out << "Check socket " << (slot.label.empty() ? slot.port : slot.label + " (" + slot.port + ")") << " of "
          << slot.station << ": " << slot.why << '\n';
  for (const HubFigures& hub : report.hubs) {
    out << "Check hub port " << hub.hub << " of " << hub.station << ": the likely cause, flagged slots";
    for (const std::string& slot : hub.slots) out << ' ' << slot;
    out << '\n';
  }
  // The first code gets the "Failures: " prefix and the rest follow after ", "; the line ends only
  // when there is at least one code.
  for (std::size_t i = 0; i < report.failures.size() && i < kTopCodes; ++i) {
    const FailureFigures& failure = report.failures[i];
    out << (i == 0 ? "Failures: " : ", ") << failure.code << ' ' << failure.count << " (" << Percent(failure.share)
        << ')';
  }
  if (!report.failures.empty()) out << '\n';
}

// An error from create_directories is not checked; it surfaces when the first file fails to open.
// Writing stops at the first failed file, leaving the earlier files written, and then sets *error,
// so error must be non-null.
bool WriteReportCsv(const ReportFigures& report, const std::string& folder, std::string* error) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  for (const auto& [name, table] : Tables(report)) {
    const std::string path = (std::filesystem::path(folder) / (name + ".csv")).string();
    // Binary mode keeps "\r\n" as written instead of letting the stream translate line ends. trunc
    // replaces an older file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::vector<std::string>& row : table) {
      for (std::size_t i = 0; i < row.size(); ++i) file << (i > 0 ? "," : "") << CsvCell(row[i]);
      file << "\r\n";
    }
    // Flushing first means a write failure still held in the buffer shows in the stream state
    // checked next.
    file.flush();
    if (!file) {
      *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace pellar

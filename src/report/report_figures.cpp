/*
 * Turns per-slot counts into report figures. MakeReportFigures adds each row into the overall,
 * per-station and per-slot yields. FlagSlots then tests each large enough slot's first-pass
 * failures against its station with a one-sided Fisher exact test. FlagHubs groups the flagged
 * slots by station and hub, and Pareto adds shares and running shares to the failure codes.
 * Stations are formed from consecutive rows, so rows must arrive grouped by station for each
 * station to appear once.
 */
#include "report/report_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace pellar {
namespace {

// Below this a p is no longer held to two digits (doubles go subnormal near 2.2e-308).
constexpr double kSmallestShownP = 1e-300;

double Share(std::int64_t part, std::int64_t whole) {
  // A zero or negative whole gives 0 rather than a division by zero, so empty groups show 0%.
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

double LogChoose(std::int64_t n, std::int64_t k) {
  // The log of "n choose k" via lgamma keeps large unit counts in range; the caller exponentiates
  // differences of these.
  return std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(k) + 1) -
         std::lgamma(static_cast<double>(n - k) + 1);
}

void Add(Yields& sum, const SlotCounts& slot) {
  sum.units += slot.units;
  sum.attempts += slot.attempts;
  sum.first_passed += slot.first_passed;
  sum.final_passed += slot.final_passed;
  sum.reworks += slot.reworks;
}

std::string Percent(double share) {
  char text[16];
  // One decimal place: a share of 0.1234 gives "12.3%".
  std::snprintf(text, sizeof text, "%.1f%%", share * 100);
  return text;
}

// "p = 0.0031"; a p too small for a double's range comes out as 0, which would claim certainty.
std::string PText(double p) {
  if (p < kSmallestShownP) return "p < 1e-300";
  char text[32];
  // Two significant digits: 0.0031234 gives "p = 0.0031".
  std::snprintf(text, sizeof text, "p = %.2g", p);
  return text;
}

// Tests each slot with enough units against the rest of its station.
void FlagSlots(std::vector<SlotFigures>& slots, const std::vector<StationFigures>& stations) {
  for (SlotFigures& slot : slots) {
    // Slots below kFlagMinUnits keep p as nullopt and are never flagged.
    if (slot.yields.units < kFlagMinUnits) continue;
    auto station = std::find_if(stations.begin(), stations.end(),
                                [&slot](const StationFigures& figures) { return figures.name == slot.station; });
    const Yields& all = station->yields;
    const std::int64_t failures = all.units - all.first_passed;
    const std::int64_t failed = slot.yields.units - slot.yields.first_passed;
    // The station is the population and its first-pass failures are the marked items. The slot
    // draws its own units, and p is the chance of drawing at least as many failures as the slot
    // had.
    slot.p = FisherUpperTail(all.units, failures, slot.yields.units, failed);
    const std::int64_t rest_units = all.units - slot.yields.units;
    // The rest excludes the slot's own units. If the slot is the whole station, rest_units is 0,
    // Share gives 0, and the slot cannot be flagged.
    const double rest_yield = Share(all.first_passed - slot.yields.first_passed, rest_units);
    // A flag needs both a small p and a yield below the rest, so a slot that stands out by doing
    // better is never flagged.
    if (*slot.p >= kFlagP || slot.yields.FirstPassYield() >= rest_yield) continue;
    slot.flagged = true;
    slot.why = "first-pass yield " + Percent(slot.yields.FirstPassYield()) + " of " +
               std::to_string(slot.yields.units) + " units against " + Percent(rest_yield) +
               " for the rest of station " + slot.station + " (one-sided Fisher exact test, " + PText(*slot.p) + ")";
  }
}

std::vector<HubFigures> FlagHubs(const std::vector<SlotFigures>& slots) {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> flagged;
  for (const SlotFigures& slot : slots)
    if (slot.flagged) flagged[{slot.station, slot.hub}].push_back(slot.label.empty() ? slot.port : slot.label);
  std::vector<HubFigures> hubs;
  for (const auto& [key, names] : flagged)
    if (static_cast<int>(names.size()) >= kHubMinFlagged) hubs.push_back({key.first, key.second, names});
  return hubs;
}

// The codes keep their input order, so the caller decides the Pareto order. Counts 6, 3, 1 give
// shares 0.6, 0.3, 0.1 and running shares 0.6, 0.9, 1.0.
std::vector<FailureFigures> Pareto(const std::vector<CodeCount>& codes) {
  std::int64_t total = 0;
  for (const CodeCount& code : codes) total += code.count;
  std::vector<FailureFigures> failures;
  std::int64_t running = 0;
  for (const CodeCount& code : codes) {
    running += code.count;
    failures.push_back({code.code, code.count, Share(code.count, total), Share(running, total)});
  }
  return failures;
}

}  // namespace

double Yields::FirstPassYield() const { return Share(first_passed, units); }
double Yields::FinalYield() const { return Share(final_passed, units); }

// The hub is the port up to its last dot, else its last dash: "1-2.3" gives "1-2", "1-4" gives
// "1", and a port with neither is its own hub.
std::string HubOf(const std::string& port) {
  const std::size_t dot = port.rfind('.');
  if (dot != std::string::npos) return port.substr(0, dot);
  const std::size_t dash = port.rfind('-');
  return dash != std::string::npos ? port.substr(0, dash) : port;
}

double FisherUpperTail(std::int64_t total, std::int64_t failures, std::int64_t drawn, std::int64_t failed) {
  const std::int64_t most = std::min(drawn, failures);
  const double whole = LogChoose(total, drawn);
  double p = 0;
  // x starts no lower than the draws that must be failures once the non-failures run out. Example:
  // total 10, failures 3, drawn 4, failed 2 sums x=2 (3·21/210=0.3) and x=3 (7/210≈0.033), so
  // p≈0.333.
  for (std::int64_t x = std::max(failed, drawn - (total - failures)); x <= most; ++x)
    p += std::exp(LogChoose(failures, x) + LogChoose(total - failures, drawn - x) - whole);
  // Clamped because rounding in the summed exponentials can push p slightly above 1.
  return std::min(p, 1.0);
}

ReportFigures MakeReportFigures(const ReportRows& rows, const std::vector<SourceStatus>& sources,
                                const ReportFilter& filter) {
  ReportFigures report;
  report.since = filter.since.value_or("");
  report.until = filter.until.value_or("");
  for (const SlotCounts& counts : rows.slot_counts) {
    Add(report.yields, counts);
    // A new station starts whenever the station name differs from the previous row's.
    if (report.stations.empty() || report.stations.back().name != counts.station)
      report.stations.push_back({counts.station, {}});
    Add(report.stations.back().yields, counts);
    // The hub is derived from the port. p stays nullopt and the slot stays unflagged until
    // FlagSlots runs.
    SlotFigures slot{counts.station, counts.port, counts.label, HubOf(counts.port), {}, false, std::nullopt, ""};
    Add(slot.yields, counts);
    report.slots.push_back(std::move(slot));
  }
  FlagSlots(report.slots, report.stations);
  // Must follow FlagSlots, since hubs are built only from slots already flagged.
  report.hubs = FlagHubs(report.slots);
  report.failures = Pareto(rows.codes);
  report.hours = rows.hours;
  report.profiles = rows.profiles;
  for (const SourceStatus& source : sources)
    report.sources.push_back({source.kind, source.name, source.bound, source.void_count,
                              Share(source.void_count, source.bound + source.void_count)});
  report.cycle_p50_seconds = rows.cycle_p50_seconds;
  report.cycle_p95_seconds = rows.cycle_p95_seconds;
  return report;
}

}  // namespace pellar

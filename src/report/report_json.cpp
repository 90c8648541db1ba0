/*
 * Turns ReportFigures into an ordered_json, so keys keep the order in which they are inserted. The
 * paths built here are the ones the HTML page names in its data-json attributes. The totals are
 * written flat at the top level, and each list gets an array of its own.
 */
#include "report/report_json.h"

namespace pellar {
namespace {

// A missing value becomes JSON null, so the key is always present.
nlohmann::ordered_json OrNull(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Writes the ratios computed from the counts, not stored values, next to the counts in the given
// object. FirstPassYield is 0 when there are no units.
void AddYields(nlohmann::ordered_json& object, const Yields& yields) {
  object["units"] = yields.units;
  object["attempts"] = yields.attempts;
  object["first_pass_yield"] = yields.FirstPassYield();
  object["final_yield"] = yields.FinalYield();
  object["reworks"] = yields.reworks;
}

nlohmann::ordered_json SlotJson(const SlotFigures& slot) {
  nlohmann::ordered_json object{
      {"station", slot.station}, {"port", slot.port}, {"label", slot.label}, {"hub", slot.hub}};
  AddYields(object, slot.yields);
  object["flagged"] = slot.flagged;
  object["why"] = slot.why;
  // p is null for a slot with too few units to be tested.
  object["p"] = OrNull(slot.p);
  return object;
}

}  // namespace

// The text repeats kFlagMinUnits, kFlagP and kHubMinFlagged as literals, so it has to be edited
// together with those constants.
const char* const kFlagRule =
    "a slot is flagged when it has at least 20 units and its first-pass yield is below the rest of its station's "
    "with a one-sided Fisher exact test p < 0.01; a hub port under two or more flagged slots is flagged as the "
    "likely cause";

// Each list key is first set to an empty array, so a report with no stations, slots or failures
// still has [] rather than a missing key or null.
nlohmann::ordered_json ReportJson(const ReportFigures& report) {
  nlohmann::ordered_json json{{"schema", 1}, {"since", report.since}, {"until", report.until}};
  AddYields(json, report.yields);
  json["cycle_seconds"] = {{"p50", OrNull(report.cycle_p50_seconds)}, {"p95", OrNull(report.cycle_p95_seconds)}};
  json["rule"] = kFlagRule;
  json["stations"] = nlohmann::ordered_json::array();
  for (const StationFigures& station : report.stations) {
    nlohmann::ordered_json object{{"name", station.name}};
    AddYields(object, station.yields);
    json["stations"].push_back(object);
  }
  json["slots"] = nlohmann::ordered_json::array();
  for (const SlotFigures& slot : report.slots) json["slots"].push_back(SlotJson(slot));
  json["hubs"] = nlohmann::ordered_json::array();
  // A hub's flagged slot labels are written under "flagged_slots".
  for (const HubFigures& hub : report.hubs)
    json["hubs"].push_back({{"station", hub.station}, {"hub", hub.hub}, {"flagged_slots", hub.slots}});
  json["failures"] = nlohmann::ordered_json::array();
  for (const FailureFigures& failure : report.failures)
    json["failures"].push_back({{"code", failure.code},
                                {"count", failure.count},
                                {"share", failure.share},
                                {"cumulative", failure.cumulative}});
  json["hours"] = nlohmann::ordered_json::array();
  for (const HourCounts& hour : report.hours)
    json["hours"].push_back({{"start", hour.start}, {"passed", hour.passed}, {"failed", hour.failed}});
  json["profiles"] = nlohmann::ordered_json::array();
  for (const ProfileCounts& profile : report.profiles)
    json["profiles"].push_back({{"sha256", profile.sha256},
                                {"units", profile.units},
                                {"attempts", profile.attempts},
                                {"passed", profile.passed}});
  json["sources"] = nlohmann::ordered_json::array();
  // The count is written under "void", the key the page's pointers use.
  for (const SourceFigures& source : report.sources)
    json["sources"].push_back({{"kind", source.kind},
                               {"name", source.name},
                               {"bound", source.bound},
                               {"void", source.void_count},
                               {"void_rate", source.void_rate}});
  return json;
}

}  // namespace pellar

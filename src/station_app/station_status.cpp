/*
 * Turns the station's unit snapshots and counters into the status line's wording and into the
 * flags that enable Retry failed and Clear all ended. StatusText goes through a fixed order of
 * advice: choose a list, choose a match, rejects out of view, nothing attached, press Start. The
 * first that applies wins, and it returns empty when none does.
 */
#include "station_app/station_status.h"

#include <algorithm>

namespace pellar {
namespace {

// A unit that failed on its own; a cancelled one was only not flashed.
bool Reject(const UnitSnapshot& unit) {
  return unit.state == UnitState::kFailed || unit.state == UnitState::kUnplugged;
}

}  // namespace

// Each reject is named by its label, or by its slot when it has no label, joined with ", ". A
// failed unit labelled A3 and an unplugged unlabelled one in slot 1-4.2 give "A3, 1-4.2".
std::string RejectsText(const std::vector<UnitSnapshot>& units) {
  std::string text;
  for (const UnitSnapshot& unit : units)
    if (Reject(unit)) text += (text.empty() ? "" : ", ") + (unit.label.empty() ? unit.slot : unit.label);
  return text;
}

// Only a unit still attached counts, because a failed or cancelled unit already removed has
// nothing to flash again.
bool AnyToRetry(const std::vector<UnitSnapshot>& units) {
  return std::any_of(units.begin(), units.end(), [](const UnitSnapshot& unit) {
    return unit.attached && (unit.state == UnitState::kFailed || unit.state == UnitState::kCancelled);
  });
}

// A result may be cleared only once its unit is gone and UnitEnded counts its state as ended.
bool AnyToClear(const std::vector<UnitSnapshot>& units) {
  return std::any_of(units.begin(), units.end(),
                     [](const UnitSnapshot& unit) { return UnitEnded(unit.state) && !unit.attached; });
}

std::string NothingToStartText(const StationCounters& counters, const std::vector<UnitSnapshot>& units,
                               DevicePair match) {
  // The reasons are checked in order: nothing attached at all, then attached units that Retry
  // failed could take, else every attached unit has run or still runs.
  if (counters.attached == 0) return "Nothing to start: no device " + PairText(match) + " is attached.";
  if (AnyToRetry(units))
    return "Nothing to start: every attached unit has run. Remove them, or press Retry failed to flash "
           "the failed ones again.";
  return "Nothing to start: every attached unit has run or runs. Remove the ended ones and put in new ones.";
}

std::string StatusText(const StationStatusInputs& inputs) {
  if (!inputs.list_chosen) return "Choose an update list.";
  if (!inputs.match) return "Choose the devices to flash.";
  const StationCounters& counters = inputs.counters;
  // Rejects are named only when some tiles are out of view, where the operator cannot see their
  // colour.
  if (inputs.units != nullptr && !inputs.all_tiles_in_view) {
    const std::string rejects = RejectsText(*inputs.units);
    if (!rejects.empty()) return "Rejects: " + rejects;
  }
  // Running units count too, so a run whose devices were just pulled does not read as an empty
  // station.
  if (counters.attached == 0 && counters.running == 0) return "No device " + PairText(*inputs.match) + " is attached.";
  // Left out while watching (auto-start on), because the station then starts idle devices by
  // itself.
  if (counters.running == 0 && counters.idle > 0 && !inputs.watching) return "Press Start to flash every idle device.";
  return {};
}

}  // namespace pellar

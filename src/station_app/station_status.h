#pragma once

#include <optional>
#include <string>
#include <vector>

#include "station/station.h"

namespace pellar {

// What the station window's status line says when nothing more urgent is to be said: what to do
// next, and where the rejects are when not every tile is in view. Toolkit-free.
struct StationStatusInputs {
  bool list_chosen = false;
  std::optional<DevicePair> match;
  bool watching = false;
  bool all_tiles_in_view = true;
  StationCounters counters;
  const std::vector<UnitSnapshot>* units = nullptr;
};
std::string StatusText(const StationStatusInputs& inputs);

// Why Start started nothing: "Nothing to start: …".
std::string NothingToStartText(const StationCounters& counters, const std::vector<UnitSnapshot>& units,
                               DevicePair match);
// Slots whose unit failed, was cancelled or unplugged and is not cleared: "A3, B7, 1-4.2".
std::string RejectsText(const std::vector<UnitSnapshot>& units);
// Whether any failed or cancelled unit is still attached (Retry failed has work).
bool AnyToRetry(const std::vector<UnitSnapshot>& units);
// Whether any ended result may be cleared (its unit is gone).
bool AnyToClear(const std::vector<UnitSnapshot>& units);

}  // namespace pellar

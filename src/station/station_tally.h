#pragma once

#include <map>
#include <string>

#include "station/unit_state.h"

namespace pellar {

// The station's counters and its pace, on the station's clock. They count units, not attempts: a
// unit flashed again (Retry failed) is the same unit, known by the key its first attempt had, and
// counts by its last attempt. Not thread-safe: the engine holds its lock around every call.
class StationTally {
 public:
  static constexpr double kPaceWindowMs = 3'600'000;  // units per hour over the last hour
  // Before this many ended units over this long, a pace is a guess from the first minutes.
  static constexpr int kUnitsBeforePace = 10;
  static constexpr double kTimeBeforePaceMs = 600'000;

  // An attempt of the unit `unit` started: the pace counts from the first start after a reset.
  void Started(const std::string& unit, double now_ms);
  // That attempt ended with this state (kPassed, kFailed, kUnplugged or kCancelled).
  void Ended(const std::string& unit, UnitState state, double now_ms);
  // Counts from zero again, as after the station began; units still running count when they end.
  void Reset(double now_ms);
  // The counters as they stand at `now_ms`; running, attached and idle are the engine's to fill.
  StationCounters Counters(double now_ms) const;

 private:
  struct UnitTally {
    UnitState first = UnitState::kRunning;  // how its first attempt ended; kRunning until then
    UnitState last = UnitState::kRunning;   // kRunning while an attempt runs
    double ended_ms = -1;                   // when its last attempt ended
  };

  std::map<std::string, UnitTally> units_;
  double first_start_ms_ = -1;
  double reset_ms_ = 0;
};

}  // namespace pellar

#pragma once

#include <deque>

#include "station/unit_state.h"

namespace pellar {

// The station's counters of ended units and its pace, on the station's clock. Not thread-safe:
// the engine holds its lock around every call.
class StationTally {
 public:
  static constexpr double kPaceWindowMs = 3'600'000;  // units per hour over the last hour
  static constexpr int kUnitsBeforePace = 3;          // before the third ended unit a pace says nothing

  // A unit started: the pace counts from the first start after a reset.
  void Started(double now_ms);
  // A unit ended with this state (kPassed, kFailed, kUnplugged or kCancelled).
  void Ended(UnitState state, double now_ms);
  // Counts from zero again, as after the station began; units still running count when they end.
  void Reset(double now_ms);
  // The counters as they stand at `now_ms`; running, attached and idle are the engine's to fill.
  StationCounters Counters(double now_ms) const;

 private:
  StationCounters counters_;
  double first_start_ms_ = -1;
  double reset_ms_ = 0;
  int ended_ = 0;
  std::deque<double> ended_at_ms_;  // within the last hour or so: pruned as units end
};

}  // namespace pellar

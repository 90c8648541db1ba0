#include "station/station_tally.h"

#include <algorithm>

namespace pellar {

void StationTally::Started(const std::string& unit, double now_ms) {
  if (first_start_ms_ < 0) first_start_ms_ = now_ms;
  units_[unit].last = UnitState::kRunning;
}

void StationTally::Ended(const std::string& unit, UnitState state, double now_ms) {
  if (first_start_ms_ < 0) first_start_ms_ = reset_ms_;  // it started before a reset
  UnitTally& tally = units_[unit];
  if (tally.first == UnitState::kRunning) tally.first = state;
  tally.last = state;
  tally.ended_ms = now_ms;
}

void StationTally::Reset(double now_ms) {
  *this = StationTally();
  reset_ms_ = now_ms;
}

StationCounters StationTally::Counters(double now_ms) const {
  StationCounters counters;
  int first_pass = 0;
  int ended = 0;
  int in_last_hour = 0;
  for (const auto& [key, unit] : units_) {
    switch (unit.last) {
      case UnitState::kRunning: continue;
      case UnitState::kPassed: ++counters.passed; break;
      case UnitState::kCancelled: ++counters.cancelled; break;
      default: ++counters.failed; break;  // failed or unplugged
    }
    if (unit.last == UnitState::kPassed && unit.first == UnitState::kPassed) ++first_pass;
    ++ended;
    if (unit.ended_ms > now_ms - kPaceWindowMs) ++in_last_hour;
  }
  // Of the units judged good or bad by their last attempt; one that passed only on a retry is in
  // the final yield alone.
  const int judged = counters.passed + counters.failed;
  if (judged > 0) {
    counters.yield_percent = 100.0 * counters.passed / judged;
    counters.first_pass_yield_percent = 100.0 * first_pass / judged;
  }
  const double since_start_ms = now_ms - first_start_ms_;
  if (ended >= kUnitsBeforePace && first_start_ms_ >= 0 && since_start_ms >= kTimeBeforePaceMs)
    counters.units_per_hour = in_last_hour * kPaceWindowMs / std::min(kPaceWindowMs, since_start_ms);
  return counters;
}

}  // namespace pellar

#include "station/station_tally.h"

#include <algorithm>

namespace pellar {

void StationTally::Started(double now_ms) {
  if (first_start_ms_ < 0) first_start_ms_ = now_ms;
}

void StationTally::Ended(UnitState state, double now_ms) {
  if (first_start_ms_ < 0) first_start_ms_ = reset_ms_;  // it started before a reset
  switch (state) {
    case UnitState::kPassed: ++counters_.passed; break;
    case UnitState::kCancelled: ++counters_.cancelled; break;
    default: ++counters_.failed; break;
  }
  ++ended_;
  ended_at_ms_.push_back(now_ms);
  while (ended_at_ms_.front() <= now_ms - kPaceWindowMs) ended_at_ms_.pop_front();
}

void StationTally::Reset(double now_ms) {
  *this = StationTally();
  reset_ms_ = now_ms;
}

StationCounters StationTally::Counters(double now_ms) const {
  StationCounters counters = counters_;
  const int judged = counters.passed + counters.failed;
  counters.yield_percent = judged > 0 ? 100.0 * counters.passed / judged : -1;
  const double window_ms = std::min(kPaceWindowMs, now_ms - first_start_ms_);
  if (ended_ >= kUnitsBeforePace && window_ms > 0) {
    const auto recent = std::count_if(ended_at_ms_.begin(), ended_at_ms_.end(),
                                      [now_ms](double at) { return at > now_ms - kPaceWindowMs; });
    counters.units_per_hour = static_cast<double>(recent) * 3'600'000.0 / window_ms;
  }
  return counters;
}

}  // namespace pellar

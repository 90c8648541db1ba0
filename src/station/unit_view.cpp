/*
 * Derives what a slot shows at a moment from the stored snapshot. It returns a copy whose elapsed
 * time, rate, time left, stall flag and countdowns are recomputed from the unit's times against
 * now_ms. Every derived field is reset first, so each early return shows only what applies to the
 * unit's current activity.
 */
#include "station/unit_view.h"

#include <algorithm>
#include <cmath>

namespace pellar {
namespace {

// Bytes still to send at the unit's rate, and the pauses after the files still to come.
double SecondsLeft(const UnitSnapshot& unit, double rate) {
  const double bytes_left = static_cast<double>(unit.unit_size - unit.unit_sent);
  // -1 means unknown: bytes remain but there is no rate to divide by. With 30000 bytes left at
  // 10000 B/s and 2000 ms of pauses ahead, the result is 3 + 2 = 5 s.
  if (bytes_left > 0 && rate <= 0) return -1;
  return (bytes_left > 0 ? bytes_left / rate : 0) + unit.times.pauses_ahead_ms / 1000;
}

}  // namespace

UnitSnapshot ViewAt(const UnitSnapshot& unit, double now_ms) {
  UnitSnapshot view = unit;
  const UnitTimes& times = unit.times;
  if (times.started_ms >= 0)
    view.elapsed_seconds = ((times.ended_ms >= 0 ? times.ended_ms : now_ms) - times.started_ms) / 1000;
  view.rate = -1;
  view.seconds_left = -1;
  view.stalled = false;
  view.unpacking_seconds_left = 0;
  view.silent_seconds_left = 0;
  if (unit.state != UnitState::kRunning) return view;
  if (unit.activity == UnitActivity::kTesting) {
    if (times.test_started_ms >= 0) view.test_seconds = static_cast<int>((now_ms - times.test_started_ms) / 1000);
    return view;
  }
  if (unit.activity == UnitActivity::kRepeating && unit.unanswered && times.silent_until_ms >= 0)
    view.silent_seconds_left = std::max(1, static_cast<int>(std::ceil((times.silent_until_ms - now_ms) / 1000)));
  if (unit.activity == UnitActivity::kUnpacking) {
    const double pause_left_ms = std::max(0.0, times.pause_ends_ms - now_ms);
    // At least 1 s while the unit still waits: "0 s" would say the pause is over.
    view.unpacking_seconds_left = std::max(1, static_cast<int>(std::ceil(pause_left_ms / 1000)));
    const double after = SecondsLeft(unit, unit.rate);
    if (after >= 0) view.seconds_left = after + std::max(pause_left_ms, 1.0) / 1000;
    return view;
  }
  // Stalled once 2000 ms have passed since the last movement; a stalled unit keeps rate and time
  // left at -1.
  view.stalled = times.moved_ms >= 0 && now_ms - times.moved_ms >= kStalledAfterMs;
  if (view.stalled || unit.rate <= 0) return view;
  view.rate = unit.rate;
  view.seconds_left = SecondsLeft(unit, unit.rate);
  return view;
}

}  // namespace pellar

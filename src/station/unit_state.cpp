/*
 * Names each slot state for display and tells the ended ones: passed, failed, cancelled and
 * unplugged.
 */
#include "station/unit_state.h"

namespace pellar {

const char* UnitStateName(UnitState state) {
  switch (state) {
    case UnitState::kEmpty: return "no device";
    case UnitState::kIdle: return "idle";
    case UnitState::kRunning: return "running";
    case UnitState::kPassed: return "passed";
    case UnitState::kFailed: return "failed";
    case UnitState::kCancelled: return "cancelled";
    case UnitState::kUnplugged: return "unplugged";
    case UnitState::kBusy: return "busy";
  }
  // A value outside the enum reads as "idle".
  return "idle";
}

// Ended: any state but empty, idle, running or busy.
bool UnitEnded(UnitState state) {
  return state != UnitState::kEmpty && state != UnitState::kIdle && state != UnitState::kRunning &&
         state != UnitState::kBusy;
}

}  // namespace pellar

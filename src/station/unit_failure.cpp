/*
 * Maps how a unit's update ended to the FailureCode its record carries. A pass comes first, then
 * an unplug, then a cancel, then the transfer's failed step. A last settle makes the code agree
 * with the result.
 */
#include "station/unit_failure.h"

namespace pellar {

FailureCode UpdateFailureCode(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::kNone: return FailureCode::kUnknown;
    case UpdateFailure::kOpenFailed: return FailureCode::kOpenFailed;
    case UpdateFailure::kFilesUnusable: return FailureCode::kFilesUnusable;
    case UpdateFailure::kStartSilent: return FailureCode::kNoAnswer;
    case UpdateFailure::kStartRefused: return FailureCode::kOtaStartRefused;
    case UpdateFailure::kFileTypeRefused: return FailureCode::kFileTypeRefused;
    case UpdateFailure::kDataRefused: return FailureCode::kDataRefused;
    case UpdateFailure::kStatusRefused: return FailureCode::kStatusRefused;
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return FailureCode::kUnknown;
}

FailureCode UpdateEndCode(UnitResult result, UpdateFailure failure, bool unplugged, bool unpacking) {
  if (result == UnitResult::kPassed) return FailureCode::kNone;
  // An unplug outranks a cancel: a device pulled after the operator stopped it is recorded as
  // unplugged.
  if (unplugged) return unpacking ? FailureCode::kUnpluggedWhileUnpacking : FailureCode::kUnplugged;
  if (result == UnitResult::kCancelled) return FailureCode::kCancelled;
  return UpdateFailureCode(failure);
}

void SettleFailureCode(UnitRecord& record) {
  switch (record.result) {
    case UnitResult::kPassed:
    case UnitResult::kRunning: record.code = FailureCode::kNone; return;
    case UnitResult::kCancelled: record.code = FailureCode::kCancelled; return;
    case UnitResult::kInterrupted: record.code = FailureCode::kInterrupted; return;
    case UnitResult::kFailed:
    case UnitResult::kHeld:
      // A failed or held unit must carry a failure code, so a leftover none or cancelled becomes
      // unknown; a specific code stays.
      if (record.code == FailureCode::kNone || record.code == FailureCode::kCancelled)
        record.code = FailureCode::kUnknown;
      return;
  }
}

}  // namespace pellar

#pragma once

#include "record/unit_record.h"
#include "update/ota_transfer.h"

namespace pellar {

// The code of an update that failed, from the step its run says failed.
FailureCode UpdateFailureCode(UpdateFailure failure);

// How the unit's update ended, as its code: what the run said failed, unless the device left
// (while it unpacked a file it had taken, when `unpacking`) or the operator stopped it.
FailureCode UpdateEndCode(UnitResult result, UpdateFailure failure, bool unplugged, bool unpacking);

// Fixes the code of an ended unit to its result: none once passed, "cancelled" when stopped; a
// failure that no step named is unknown rather than missing.
void SettleFailureCode(UnitRecord& record);

}  // namespace pellar

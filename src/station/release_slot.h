#pragma once

#include "record/unit_record.h"
#include "station/unit_run.h"

namespace pellar {

// Before its update, a unit flashed from a release with max_units takes one slot of the cap in the
// store. While the store is away the unit is held and asks again each second; once the cap is
// reached it is held, not flashed ("release CAM1-2.1.0 has programmed its 5,000 units"), and ends
// so when it waits in vain. True when the unit may be updated (or no cap applies); otherwise the
// record says why.
bool ClaimReleaseSlot(const StationParts& parts, const StationOptions& options, UnitReporter& reporter,
                      UnitRecord& record);

// "5,000": a count as the cap's message shows it.
std::string GroupedCount(std::int64_t count);

}  // namespace pellar

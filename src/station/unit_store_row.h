#pragma once

#include <string>

#include "record/unit_record.h"
#include "station/station.h"

namespace pellar {

// The unit's row in the store, from its record: the same facts, the whole line kept as it is.
UnitRow UnitRowOf(const UnitRecord& record, const StationOptions& options);

// Writes the row of a unit that has started; false with *error when the store could not take it.
bool StoreUnitStarted(const UnitRecord& record, const StationOptions& options, std::string* error);
// Completes the row with the unit's verdict and its values' fates (and writes the start too, when
// that could not be written then).
bool StoreUnitEnded(const UnitRecord& record, const StationOptions& options, std::string* error);

}  // namespace pellar

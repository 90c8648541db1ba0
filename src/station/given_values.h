#pragma once

#include <optional>
#include <vector>

#include "provision/station_profile.h"
#include "station/unit_state.h"
#include "store/unit_store.h"

namespace pellar {

// Each field's value a unit was given, in the profile's order, with its fate: from the values it
// claimed, or, for a rework, the identity bound to the unit it reworks. Text fields are not given
// values: they are the same on every unit.
std::vector<GivenValue> GivenValues(const std::vector<FieldAssignment>& assign,
                                    const std::vector<Settlement>& settlements,
                                    const std::optional<BoundIdentity>& rework);

// "bound", "void", "free".
const char* ValueFateName(ValueFate fate);

// The serial number among them, or empty.
std::string GivenSerial(const std::vector<GivenValue>& given);

}  // namespace pellar

#pragma once

#include <vector>

#include "provision/socket_check.h"
#include "station/unit_state.h"

namespace pellar {

// Gives every slot the store watch found flagged its reason (check_socket), and clears it on the
// others: a slot no longer flagged says so no more.
void MarkSocketsToCheck(std::vector<UnitSnapshot>& units, const std::vector<FlaggedSlot>& flagged);

}  // namespace pellar

/*
 * Sets each unit's check_socket to its port's flagged reason, or clears it when the port is not
 * flagged.
 */
#include "station/socket_marks.h"

namespace pellar {

void MarkSocketsToCheck(std::vector<UnitSnapshot>& units, const std::vector<FlaggedSlot>& flagged) {
  for (UnitSnapshot& unit : units) {
    const FlaggedSlot* slot = SocketToCheck(flagged, unit.port);
    // An empty reason wipes a mark left by an earlier pass.
    unit.check_socket = slot != nullptr ? slot->why : "";
  }
}

}  // namespace pellar

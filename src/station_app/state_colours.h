#pragma once

#include <QColor>

#include "station/unit_state.h"

namespace pellar {

// A tile's colours for its slot: strong enough to read from across the room, with text that
// stays legible on them. An ended unit whose device was removed keeps its state's hue, paler: the
// result is still there to read, the unit no longer in the socket. A unit unplugged during its
// update stays in a strong failure colour until it is cleared or replaced.
struct StateColours {
  QColor background;
  QColor text;
};
StateColours ColoursOf(UnitState state, bool attached = true);

// What tells a good unit from a reject without colour: a large tick or cross beside the state,
// and stripes across a reject's tile.
enum class StateMark { kNone, kGood, kReject };
StateMark MarkOf(UnitState state);

}  // namespace pellar

#pragma once

#include "station/unit_state.h"

namespace pellar {

// How long a running unit may go without the device taking anything before its rate and time
// left are no longer shown: they would only repeat what was true before it stalled.
inline constexpr double kStalledAfterMs = 2000;

// The slot as a front shows it at `now_ms` on the station's clock: the unit's elapsed time, the
// countdown of a pause after a ".lzma" file, and whether it stalled. Rate and time left are -1
// whenever they are not known: before any byte, once stalled, and after the end.
UnitSnapshot ViewAt(const UnitSnapshot& unit, double now_ms);

}  // namespace pellar

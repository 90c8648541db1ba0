#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/terminal_size.h"
#include "station/unit_state.h"

namespace pellar::cli {

// What `pellar-cli station` writes on a terminal, one line per slot and a summary, each fitted to
// the terminal's width: the words an operator looks for first come first, so that a narrow
// terminal cuts only the details.

// "A1 1-2.1" for a labelled port, the slot's key ("1-2.1", "1-2.1#2") otherwise.
std::string SlotName(const UnitSnapshot& unit);
// One slot, at most `columns` wide: name (padded to `name_width`), state, percent, a bar when
// there is room, what the unit does or what to do with it, figures, elapsed time and device.
std::string SlotLine(const UnitSnapshot& unit, std::size_t name_width, std::size_t columns);
// "passed 3, failed 1, cancelled 0, running 2, yield 75%, 41 units/h, 6 attached".
std::string SummaryLine(const StationCounters& counters);
// The lines of one drawing, each at most `columns` wide: every slot and the summary when `whole`
// or when they fit above the terminal's last row; otherwise the slots that matter most (running,
// failed, cancelled, idle, passed, empty) in port order, a line telling what is not shown, and
// the summary.
std::vector<std::string> FrameLines(const std::vector<UnitSnapshot>& units, const StationCounters& counters,
                                    TerminalSize size, bool whole);

}  // namespace pellar::cli

#pragma once

#include <string>
#include <vector>

#include "station/unit_state.h"
#include "store/unit_store.h"

namespace pellar {

// What a slot says, in the same words on a tile of the station window and on a line of
// `pellar-cli station`. Toolkit-free, from a snapshot taken on the station's clock.

// What a running unit does now: "sending app.bin (1 of 2)", "no answer — repeat 3 of 7",
// "refused — repeat 3 of 7", "device unpacking — 6 s, do not unplug", and after the update "waiting for the
// device to restart", "writing SN", "waiting for the database", "testing — 4 s". Empty when it does
// not run.
std::string ActivityText(const UnitSnapshot& unit);
// What the operator is to do with an ended unit: "remove: good" or "remove: reject" (a unit that
// failed on its own) while it is attached, "removed: good" or "removed: reject" once it is gone;
// "not flashed — retry or remove" for a cancelled unit ("removed: not flashed" once gone); "not
// flashed" for a unit that was unplugged during its update. Empty before the end.
std::string VerdictText(const UnitSnapshot& unit);
// What became of a good unit's label: "printing label", "label not printed — reprint"; empty
// when it printed or the unit gets none.
std::string LabelText(const UnitSnapshot& unit);
// The activity of a running unit, the verdict of an ended one (and its label, while that is not
// printed: "remove: good · label not printed — reprint"); for a busy one, who has the device:
// "in use by another Pellar program (pellar-cli, pid 1234)".
std::string ResultText(const UnitSnapshot& unit);
// "SN CAM1-000017 · version 2.1.0": what the unit carries (read, or given and read back); empty
// before anything is known.
std::string IdentityText(const UnitSnapshot& unit);
// "28.6 KiB/s", or "—" while it is not known (nothing moved lately, or nothing yet).
std::string RateText(const UnitSnapshot& unit);
// "0:12 left", or "— left" while it is not known.
std::string LeftText(const UnitSnapshot& unit);
// "0:35": how long the unit has been (or was) at it; empty before it started.
std::string ElapsedText(const UnitSnapshot& unit);
// 0..100 over every file of the unit; where it stopped, once ended.
int UnitPercent(const UnitSnapshot& unit);

// While units stopped by the operator still run: "stopping: 3 units waiting for a silent device,
// up to 21 s; press Ctrl+C again to cut them off" (`again`: what stops them a second time).
// Empty when none is stopping.
std::string StoppingText(const std::vector<UnitSnapshot>& units, const std::string& again);

// The same while the window waits to close: "The window closes once every unit has ended: 3 units
// waiting for a silent device, up to 21 s; press Stop again to cut them off."
std::string ClosingText(const std::vector<UnitSnapshot>& units, const std::string& again);

// "60% first pass, 75% final": passed at the first attempt, and passed by the last, of the units
// passed or failed; empty before the first of them.
std::string YieldText(const StationCounters& counters);
// "41 units/h", "1.5 units/h"; "— units/h" while the pace would say nothing yet.
std::string PaceText(const StationCounters& counters);

// "station "line" (pid 1234 on pc1, started 2026-12-13T10:53:39.567Z) had not ended: its process
// ended; 3 units it ran are now interrupted and 4 values they held void"
std::string GoneRunText(const GoneRun& run);

}  // namespace pellar

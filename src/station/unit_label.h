#pragma once

#include <string>

#include "record/unit_record.h"
#include "station/label_queue.h"
#include "station/unit_state.h"

namespace pellar {

// What a good unit's label is filled with: the fields it ended with (its given identity, or what
// was read), "unit_id", "label" (its port's), "release" (the version it was flashed from, when a
// release) and "date" (the day it ended, UTC, YYYY-MM-DD).
LabelValues UnitLabelValues(const UnitRecord& record);

// The job for a unit that passed. `durable`: its pass is in the record and the store (or the
// factory outbox); otherwise the label is withheld, recorded as not printed, for a reprint.
LabelJob UnitLabelJob(const UnitRecord& record, bool durable);

// The slot's label state after a print.
void ShowLabelPrint(const LabelPrintRow& print, UnitSnapshot& unit);

}  // namespace pellar

#pragma once

#include "record/unit_record.h"
#include "station/unit_run.h"

namespace pellar {

// Runs the profile's test on a unit whose update and identity passed, once a turn is free, with
// the unit in its environment and its device's hold open to the test's processes alone. Its
// outcome goes into the record; a test that did not pass fails the unit (test-failed,
// test-error, test-timeout), one stopped cancels it. The unit's thread is off the station's clock
// meanwhile: the test is a real process on real time, and a virtual clock must neither wait for it
// nor run ahead of it.
void RunUnitTest(const StationParts& parts, const StationOptions& options, const UnitDevice& device,
                 UnitReporter& reporter, UnitRecord& record);

}  // namespace pellar

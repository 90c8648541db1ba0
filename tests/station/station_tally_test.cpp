// The counters an operator reads: yield over the units judged, and a pace over the last hour that
// says nothing before the third ended unit.
#include "station/station_tally.h"

#include <gtest/gtest.h>

#include "station/unit_wording.h"

namespace pellar {
namespace {

constexpr double kMinute = 60'000;

TEST(StationTally, YieldCountsPassedOfJudgedAndThePaceWaitsForTheThirdUnit) {
  StationTally tally;
  tally.Started(0);
  StationCounters counters = tally.Counters(0);
  EXPECT_EQ(YieldText(counters), "");
  EXPECT_EQ(PaceText(counters), "");
  tally.Ended(UnitState::kPassed, 1 * kMinute);
  tally.Ended(UnitState::kCancelled, 2 * kMinute);  // neither good nor bad: not judged
  counters = tally.Counters(2 * kMinute);
  EXPECT_EQ(YieldText(counters), "100%");
  EXPECT_EQ(PaceText(counters), "") << "two units say nothing of a pace";
  tally.Ended(UnitState::kUnplugged, 3 * kMinute);  // a failure
  tally.Ended(UnitState::kFailed, 4 * kMinute);
  counters = tally.Counters(4 * kMinute);
  EXPECT_EQ(counters.passed, 1);
  EXPECT_EQ(counters.failed, 2);
  EXPECT_EQ(counters.cancelled, 1);
  EXPECT_EQ(YieldText(counters), "33%");
  EXPECT_EQ(PaceText(counters), "60 units/h");  // 4 units in the 4 minutes since the first start
}

TEST(StationTally, ThePaceLooksAtTheLastHourOnly) {
  StationTally tally;
  tally.Started(0);
  for (int minute = 1; minute <= 30; ++minute) tally.Ended(UnitState::kPassed, minute * kMinute);
  EXPECT_EQ(PaceText(tally.Counters(30 * kMinute)), "60 units/h");
  // Two quiet hours later, then three units in the last hour.
  for (int minute = 150; minute < 153; ++minute) tally.Ended(UnitState::kPassed, minute * kMinute);
  EXPECT_EQ(PaceText(tally.Counters(153 * kMinute)), "3.0 units/h");
  EXPECT_EQ(tally.Counters(153 * kMinute).passed, 33);
}

TEST(StationTally, AResetCountsFromZeroAndUnitsStillRunningCountWhenTheyEnd) {
  StationTally tally;
  tally.Started(0);
  for (int unit = 1; unit <= 5; ++unit) tally.Ended(UnitState::kFailed, unit * kMinute);
  tally.Reset(10 * kMinute);
  StationCounters counters = tally.Counters(10 * kMinute);
  EXPECT_EQ(counters.failed, 0);
  EXPECT_EQ(YieldText(counters), "");
  EXPECT_EQ(PaceText(counters), "");
  for (int unit = 1; unit <= 3; ++unit) tally.Ended(UnitState::kPassed, (10 + unit) * kMinute);
  counters = tally.Counters(13 * kMinute);
  EXPECT_EQ(counters.passed, 3);
  EXPECT_EQ(PaceText(counters), "60 units/h");  // from the reset on
}

}  // namespace
}  // namespace pellar

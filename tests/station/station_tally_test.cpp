// The counters an operator reads: units, not attempts (a unit flashed again counts by its last
// attempt), a first-pass and a final yield, and a pace over the last hour that says nothing before
// 10 units have ended over 10 minutes.
#include "station/station_tally.h"

#include <gtest/gtest.h>

#include "station/unit_wording.h"

namespace pellar {
namespace {

constexpr double kMinute = 60'000;

void Attempt(StationTally& tally, const std::string& unit, UnitState state, double at_ms) {
  tally.Started(unit, at_ms - 1000);
  tally.Ended(unit, state, at_ms);
}

TEST(StationTally, RetriesCountTheUnitOnceByItsLastAttempt) {
  StationTally tally;
  EXPECT_EQ(YieldText(tally.Counters(0)), "");
  Attempt(tally, "a", UnitState::kFailed, 1 * kMinute);     // passes on retry
  Attempt(tally, "b", UnitState::kUnplugged, 2 * kMinute);  // fails again on retry
  Attempt(tally, "c", UnitState::kPassed, 3 * kMinute);
  Attempt(tally, "d", UnitState::kCancelled, 4 * kMinute);  // neither good nor bad: not judged
  StationCounters counters = tally.Counters(4 * kMinute);
  EXPECT_EQ(counters.failed, 2);
  EXPECT_EQ(YieldText(counters), "33% first pass, 33% final");

  tally.Started("a", 5 * kMinute);
  tally.Started("b", 5 * kMinute);
  counters = tally.Counters(5 * kMinute);
  EXPECT_EQ(counters.failed, 0) << "a unit running again has no verdict yet";
  tally.Ended("a", UnitState::kPassed, 6 * kMinute);
  tally.Ended("b", UnitState::kFailed, 6 * kMinute);
  counters = tally.Counters(6 * kMinute);
  EXPECT_EQ(counters.passed, 2);
  EXPECT_EQ(counters.failed, 1);
  EXPECT_EQ(counters.cancelled, 1);
  EXPECT_EQ(YieldText(counters), "33% first pass, 66% final");
}

struct PaceCase {
  const char* name;
  int units;          // ended one a minute from minute 1 on (before minute 10: one every 28.5 s)
  double at_minutes;  // when the pace is read
  const char* pace;
};

TEST(StationTally, ThePaceWaitsForTenUnitsOverTenMinutesThenLooksAtTheLastHour) {
  const PaceCase cases[] = {
      {"NineUnitsOverAnHour", 9, 60, "\u2014 units/h"},
      {"TwentyUnitsInTheFirstMinutes", 20, 9.5, "\u2014 units/h"},  // one every 28.5 s
      {"TenUnitsOverTenMinutes", 10, 11, "60 units/h"},
      {"ThirtyUnitsThenTwoQuietHours", 30, 153, "0.0 units/h"},
  };
  for (const PaceCase& test : cases) {
    StationTally tally;
    const double every_ms = test.at_minutes < 10 ? 0.475 * kMinute : kMinute;
    for (int unit = 1; unit <= test.units; ++unit)
      Attempt(tally, std::to_string(unit), UnitState::kPassed, every_ms * unit);
    EXPECT_EQ(PaceText(tally.Counters(test.at_minutes * kMinute)), test.pace) << test.name;
  }
}

TEST(StationTally, AResetCountsFromZeroAndUnitsStillRunningCountWhenTheyEnd) {
  StationTally tally;
  for (int unit = 1; unit <= 5; ++unit) Attempt(tally, std::to_string(unit), UnitState::kFailed, unit * kMinute);
  tally.Started("running", 6 * kMinute);
  tally.Reset(10 * kMinute);
  StationCounters counters = tally.Counters(10 * kMinute);
  EXPECT_EQ(counters.failed, 0);
  EXPECT_EQ(YieldText(counters), "");
  tally.Ended("running", UnitState::kPassed, 11 * kMinute);
  for (int unit = 1; unit <= 9; ++unit)
    Attempt(tally, "new" + std::to_string(unit), UnitState::kPassed, (11 + unit) * kMinute);
  counters = tally.Counters(20 * kMinute);
  EXPECT_EQ(counters.passed, 10);
  EXPECT_EQ(PaceText(counters), "60 units/h");  // 10 units in the 10 minutes since the reset
}

}  // namespace
}  // namespace pellar

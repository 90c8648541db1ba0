// A unit whose device another Pellar program has: busy, not failed, and flashed by itself once the
// other program lets go.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "device/device_lock.h"
#include "device/locking_hid.h"
#include "station/station_fixture.h"
#include "station/unit_wording.h"
#include "support/json_lines.h"

namespace pellar::testing {
namespace {

class BusyUnitTest : public StationTest {
 protected:
  BusyUnitTest()
      : bench_(Devices({Device(1), Device(2)})),
        station_hid_(MakeLockingHid(bench_.context().hid, Scope())),
        other_program_(MakeLockingHid(bench_.context().hid, Scope())) {}

  // Both "programs" are on the same simulated devices: the scope is this test's own.
  std::string Scope() const { return "busy unit test " + folder_.Path(""); }

  std::unique_ptr<Station> StartStation(EventLog& log) {
    std::vector<std::string> problems;
    std::optional<LoadedUpdate> update = LoadUpdate(list_, bench_.context().codec, Slashed(folder_), &problems);
    auto station = std::make_unique<Station>(
        StationParts{*station_hid_, bench_.context().clock, bench_.sim(), bench_.context().codec},
        std::make_shared<const LoadedUpdate>(std::move(*update)), Options(), &log);
    std::string error;
    EXPECT_TRUE(station->Begin(&error)) << error;
    return station;
  }

  SimBench bench_;
  std::unique_ptr<HidApi> station_hid_;
  std::unique_ptr<HidApi> other_program_;
  const std::string holder_ = std::string(program_invocation_short_name) + ", pid " + std::to_string(getpid());
};

TEST_F(BusyUnitTest, ShowsBusyWhileAnotherProgramHasTheDeviceAndPassesOnceItLetsGo) {
  ASSERT_FALSE(other_program_->Hold("sim:1"));
  EventLog log;
  auto station = StartStation(log);
  TimeHold time(bench_.clock());
  station->Watch();
  station->Rescan();
  EXPECT_EQ(station->StartIdle(), 2);
  time.Pass(12000);  // the free unit ends; the busy one is tried again and again meanwhile

  std::vector<UnitSnapshot> units = station->Snapshot();
  ASSERT_EQ(units.size(), 2U);
  EXPECT_EQ(units[0].state, UnitState::kBusy);
  EXPECT_STREQ(UnitStateName(units[0].state), "busy");
  EXPECT_EQ(ResultText(units[0]), "in use by another Pellar program (" + holder_ + ")");
  EXPECT_EQ(units[1].state, UnitState::kPassed);
  StationCounters counters = station->Counters();
  EXPECT_EQ(counters.busy, 1);
  EXPECT_EQ(counters.failed, 0);
  EXPECT_EQ(counters.running, 0);
  // Said once, not at every try.
  std::vector<StationEvent> warnings;
  for (const StationEvent& event : log.Of(StationEvent::Kind::kWarning))
    if (event.unit.path == "sim:1") warnings.push_back(event);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].text, InUseMessage("sim:1", holder_));
  EXPECT_TRUE(bench_.Requests(0).empty()) << "nothing was sent to the busy unit's device";

  other_program_->Release("sim:1");
  time.Release();
  station->WaitUntilIdle();
  units = station->Snapshot();
  EXPECT_EQ(units[0].state, UnitState::kPassed);
  EXPECT_EQ(station->Counters().passed, 2);
  EXPECT_EQ(station->Counters().busy, 0);
  station->End();
  auto records = ReadJsonLines(folder_.Path("record.jsonl"));
  ASSERT_EQ(records.size(), 2U);
  for (const auto& record : records) EXPECT_EQ(record["result"], "passed");
  // The station let go of every device it had.
  EXPECT_FALSE(other_program_->Hold("sim:1"));
  EXPECT_FALSE(other_program_->Hold("sim:2"));
}

// A stop ends the wait: the unit never began, so it is idle again, unrecorded and uncounted.
TEST_F(BusyUnitTest, AStopLeavesABusyUnitIdleAndUnrecorded) {
  ASSERT_FALSE(other_program_->Hold("sim:1"));
  ASSERT_FALSE(other_program_->Hold("sim:2"));
  EventLog log;
  auto station = StartStation(log);
  station->Rescan();
  EXPECT_EQ(station->StartIdle(), 2);
  EXPECT_EQ(station->Counters().busy, 2);
  EXPECT_FALSE(station->WaitUntilIdleFor(50)) << "a busy unit is still to be flashed";
  station->Stop();
  EXPECT_TRUE(station->WaitUntilIdleFor(1000));
  for (const UnitSnapshot& unit : station->Snapshot()) EXPECT_EQ(unit.state, UnitState::kIdle);
  const StationCounters counters = station->Counters();
  EXPECT_EQ(counters.failed + counters.cancelled + counters.passed + counters.busy, 0);
  station->End();
  EXPECT_TRUE(ReadJsonLines(folder_.Path("record.jsonl")).empty());
}

}  // namespace
}  // namespace pellar::testing

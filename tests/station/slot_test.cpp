// The station's slots as an operator relies on them: one fixed place per port in port order,
// labelled ports with their slot from the start, results that stay until a new device comes or the
// operator clears them, and units flashed again without replugging.
#include <gtest/gtest.h>

#include "station/station_fixture.h"
#include "support/json_lines.h"

namespace pellar::testing {
namespace {

// A device of the station's pair at `path` in `port`, with more JSON members in `extra`.
std::string DeviceIn(const std::string& path, const std::string& port, const std::string& extra = "") {
  return R"({"product":"Cam","vid":"0x1234","pid":"0x5678","path":")" + path + R"(","port":")" + port + "\"" + extra +
         "}";
}

constexpr const char* kRefusesStatus = R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3}])";

Lines SlotKeys(const Station& station) {
  Lines keys;
  for (const UnitSnapshot& unit : station.Snapshot()) keys.push_back(unit.slot);
  return keys;
}

const UnitSnapshot& SlotOf(const std::vector<UnitSnapshot>& units, const std::string& key) {
  for (const UnitSnapshot& unit : units)
    if (unit.slot == key) return unit;
  static const UnitSnapshot none;
  ADD_FAILURE() << "no slot " << key;
  return none;
}

// Runs the units on virtual time until none runs, looking at the devices as the watch would.
void RunFor(Station& station, TimeHold& time, int ms, int step_ms = 100) {
  for (int passed = 0; passed < ms; passed += step_ms) {
    time.Pass(step_ms);
    station.Rescan();
  }
}

TEST_F(StationTest, SlotsStandInPortOrderAndKeepTheirPlaceThroughAReplug) {
  SimBench bench(
      Devices({DeviceIn("sim:a", "1-2.10"), DeviceIn("sim:b", "1-2.9", R"(,"depart":15000)"), DeviceIn("sim:c", "1-10"),
               DeviceIn("sim:d", "1-9", R"(,"arrive":5000)"), DeviceIn("sim:e", "1-2.9", R"(,"arrive":20000)")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  EXPECT_EQ(SlotKeys(*station), (Lines{"1-2.9", "1-2.10", "1-10"}));
  station->StartIdle();
  RunFor(*station, time, 6000);
  EXPECT_EQ(SlotKeys(*station), (Lines{"1-2.9", "1-2.10", "1-9", "1-10"}));  // a new port, in order
  RunFor(*station, time, 10'000);                                            // sim:b passed, then left
  UnitSnapshot left = SlotOf(station->Snapshot(), "1-2.9");
  EXPECT_EQ(left.state, UnitState::kPassed);
  EXPECT_FALSE(left.attached);
  RunFor(*station, time, 5000);  // sim:e in the same port: a new unit in the same slot
  UnitSnapshot replug = SlotOf(station->Snapshot(), "1-2.9");
  EXPECT_EQ(replug.path, "sim:e");
  EXPECT_EQ(replug.state, UnitState::kIdle);
  EXPECT_NE(replug.unit_id, left.unit_id);
  EXPECT_EQ(SlotKeys(*station), (Lines{"1-2.9", "1-2.10", "1-9", "1-10"}));
  time.Release();
}

TEST_F(StationTest, GivenPortsHaveTheirLabelledSlotsFromTheStart) {
  SimBench bench(Devices({DeviceIn("sim:a", "1-1.1"), DeviceIn("sim:x", "1-4")}));
  StationOptions options = Options();
  options.ports = {{"1-1.3", "C"}, {"1-1.1", "A"}, {"1-1.2", ""}};
  auto station = MakeStation(bench, options);
  station->Rescan();
  const std::vector<UnitSnapshot> units = station->Snapshot();
  ASSERT_EQ(units.size(), 3U);  // 1-4 is not the station's
  EXPECT_EQ(units[0].slot, "1-1.1");
  EXPECT_EQ(units[0].label, "A");
  EXPECT_EQ(units[0].state, UnitState::kIdle);
  EXPECT_EQ(units[1].slot, "1-1.2");
  EXPECT_EQ(units[1].label, "");
  EXPECT_EQ(units[1].state, UnitState::kEmpty);
  EXPECT_EQ(units[2].label, "C");
  EXPECT_EQ(units[2].state, UnitState::kEmpty);
  EXPECT_EQ(units[2].unit_size, 3200);  // the list's size, shown before any device
  const StationCounters counters = station->Counters();
  EXPECT_EQ(counters.attached, 1);
  EXPECT_EQ(counters.idle, 1);
}

TEST_F(StationTest, AUnitUnpluggedMidFlashStaysUntilClearedOrReplaced) {
  SimBench bench(Devices(
      {Device(1, R"(,"depart":50)"), Device(2, R"(,"depart":50)"), DeviceIn("sim:2b", "1-1.2", R"(,"arrive":30000)")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  station->StartIdle();
  RunFor(*station, time, 5000);
  for (const UnitSnapshot& unit : station->Snapshot()) {
    EXPECT_EQ(unit.state, UnitState::kUnplugged) << unit.slot;
    EXPECT_FALSE(unit.attached);
    EXPECT_GT(unit.unit_sent, 0) << "where it stopped";
  }
  EXPECT_EQ(station->StartIdle(), 0);  // Start leaves them where they are
  EXPECT_EQ(station->Snapshot().size(), 2U);
  EXPECT_TRUE(station->Clear("1-1.1"));
  RunFor(*station, time, 30'000);
  const std::vector<UnitSnapshot> units = station->Snapshot();
  EXPECT_EQ(SlotOf(units, "1-1.1").state, UnitState::kEmpty);
  EXPECT_EQ(SlotOf(units, "1-1.2").path, "sim:2b");  // the next device took the slot
  EXPECT_EQ(SlotOf(units, "1-1.2").state, UnitState::kIdle);
  EXPECT_EQ(station->Counters().failed, 2);
  time.Release();
}

// Only a result the operator has seen and whose unit is gone is cleared: a unit still in its
// socket keeps saying what to do with it.
TEST_F(StationTest, ClearEmptiesOnlyEndedSlotsWhoseDeviceIsGone) {
  SimBench bench(Devices({Device(1), Device(2, R"(,"depart":20000)"), Device(3, R"(,"depart":50)"),
                          Device(4, kRefusesStatus), Device(5, R"(,"arrive":40000)")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  station->StartIdle();
  RunFor(*station, time, 25'000);
  struct Case {
    const char* slot;
    bool cleared;
  };
  for (const Case& c : {Case{"1-1.1", false}, Case{"1-1.2", true}, Case{"1-1.3", true}, Case{"1-1.4", false},
                        Case{"no such slot", false}}) {
    EXPECT_EQ(station->Clear(c.slot), c.cleared) << c.slot;
  }
  EXPECT_EQ(station->ClearEnded(), 0);  // nothing left to clear
  RunFor(*station, time, 20'000);
  EXPECT_FALSE(station->Clear("1-1.5"));  // idle
  const std::vector<UnitSnapshot> units = station->Snapshot();
  EXPECT_EQ(SlotOf(units, "1-1.1").state, UnitState::kPassed);
  EXPECT_EQ(SlotOf(units, "1-1.2").state, UnitState::kEmpty);
  EXPECT_EQ(SlotOf(units, "1-1.4").state, UnitState::kFailed);
  time.Release();
}

TEST_F(StationTest, RetryFailedFlashesFailedAndCancelledUnitsStillAttachedAsNewUnits) {
  // The first unit refuses the status step seven times, then no more; the second passes; the
  // third leaves mid-file.
  SimBench bench(Devices({Device(1, R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3,"count":7}])"),
                          Device(2), Device(3, R"(,"depart":50)")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  station->StartIdle();
  RunFor(*station, time, 20'000);
  const std::uint64_t first_id = SlotOf(station->Snapshot(), "1-1.1").unit_id;
  EXPECT_EQ(SlotOf(station->Snapshot(), "1-1.1").state, UnitState::kFailed);
  EXPECT_EQ(station->RetryFailed(), 1);
  RunFor(*station, time, 20'000);
  const UnitSnapshot again = SlotOf(station->Snapshot(), "1-1.1");
  EXPECT_EQ(again.state, UnitState::kPassed);
  EXPECT_NE(again.unit_id, first_id);
  EXPECT_EQ(SlotOf(station->Snapshot(), "1-1.3").state, UnitState::kUnplugged);
  time.Release();
  station->End();
  EXPECT_EQ(ReadJsonLines(folder_.Path("record.jsonl")).size(), 4U);  // each run its own line
}

TEST_F(StationTest, ASecondDeviceInOnePortGetsASlotOfItsOwn) {
  SimBench bench(Devices({DeviceIn("sim:a", "2-1"), DeviceIn("sim:b", "2-1"), DeviceIn("sim:c", "1-1")}));
  auto station = MakeStation(bench);
  station->Rescan();
  EXPECT_EQ(SlotKeys(*station), (Lines{"1-1", "2-1", "2-1#2"}));
}

// A unit whose device left goes on through its repeats for a while; a device put into the socket
// meanwhile takes the slot at once, and the old unit is still recorded.
TEST_F(StationTest, ANewDeviceTakesTheSlotOfADepartedUnitThatIsStillEnding) {
  SimBench bench(Devices({Device(1, R"(,"depart":50)"), DeviceIn("sim:1b", "1-1.1", R"(,"arrive":100)")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  station->StartIdle();
  time.Pass(150);
  station->Rescan();
  std::vector<UnitSnapshot> units = station->Snapshot();
  ASSERT_EQ(units.size(), 1U);
  EXPECT_EQ(units[0].path, "sim:1b");
  EXPECT_EQ(units[0].state, UnitState::kIdle);
  EXPECT_EQ(station->Counters().running, 1);  // the old unit, unseen
  RunFor(*station, time, 5000);
  EXPECT_EQ(station->Counters().running, 0);
  EXPECT_EQ(station->Counters().failed, 1);
  EXPECT_EQ(station->Snapshot().size(), 1U);
  time.Release();
  station->End();
  auto records = ReadJsonLines(folder_.Path("record.jsonl"));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0]["path"], "sim:1");
}

TEST_F(StationTest, AnotherListKeepsTheSlotsAndCountersAndIsRefusedWhileUnitsRun) {
  SimBench bench(Devices({Device(1), Device(2, R"(,"arrive":30000)")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  station->StartIdle();
  time.Pass(100);
  auto smaller = std::make_shared<LoadedUpdate>(*station->update());
  smaller->files.pop_back();
  EXPECT_FALSE(station->ChangeUpdate(smaller));
  RunFor(*station, time, 20'000);
  EXPECT_TRUE(station->ChangeUpdate(smaller));
  RunFor(*station, time, 11'000);
  const std::vector<UnitSnapshot> units = station->Snapshot();
  EXPECT_EQ(SlotOf(units, "1-1.1").state, UnitState::kPassed);
  EXPECT_EQ(SlotOf(units, "1-1.2").file_count, 1);
  EXPECT_EQ(station->Counters().passed, 1);
  time.Release();
}

}  // namespace
}  // namespace pellar::testing

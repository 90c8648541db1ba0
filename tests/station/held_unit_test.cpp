/*
 * Tests what the station does when a unit cannot get its assigned values: an exhausted pool holds
 * the unit unflashed until rows are imported, a failed update returns its claimed values to free,
 * a store file removed or replaced after the station opened it holds units without a new store
 * being made, and a held unit whose device leaves ends unplugged. Each test builds its station
 * through the provisioning fixture and checks the counters, snapshots, store and record lines.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

#include "station/provisioning_station_fixture.h"

namespace pellar::testing {
namespace {

using HeldUnitTest = ProvisioningStationTest;

// A pool that runs out holds the unit that finds it so, unflashed; more rows let it go on by itself.
TEST_F(HeldUnitTest, AUnitWaitsUnflashedForAnEmptyPoolAndGoesOnOnceRowsAreImported) {
  SimBench bench(Devices({Device(0, kNew), Device(1, kNew)}));
  // A pool of one row for two units: whichever unit claims second finds it exhausted.
  StationOptions options = ProfileOptions(bench, 999, 1);
  options.end_held_when_alone = false;  // a station that keeps running
  auto station = MakeStation(bench, options);
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 2);
  {
    TimeHold hold(bench.clock());
    // Thirty virtual seconds is enough for the first unit to pass while the other stays held.
    hold.Pass(30000);
    const StationCounters counters = station->Counters();
    EXPECT_EQ(counters.passed, 1);
    EXPECT_EQ(counters.failed, 0);
    EXPECT_EQ(counters.running, 1);
    EXPECT_EQ(counters.hold_reason,
              "1 unit waits, not flashed: pool \"cmei\" is exhausted: every row was issued; import more");
    // -1 marks that no running unit was found, so the assertion below fails instead of reading
    // files of a wrong device.
    int held = -1;
    for (const UnitSnapshot& unit : station->Snapshot())
      if (unit.state == UnitState::kRunning) {
        EXPECT_EQ(unit.phase, "waiting: pool \"cmei\" is exhausted: every row was issued; import more");
        // The held unit's port gives its device index in the bench, 1-1.0 being device 0.
        held = unit.port == "1-1.0" ? 0 : 1;
      }
    ASSERT_NE(held, -1);
    EXPECT_TRUE(bench.sim().ReceivedFiles(held).empty()) << "a held unit is not flashed";

    std::string error;
    // Imports one row, "86000777", into the running station's store, which the held unit should
    // then take without any call to the station.
    ASSERT_TRUE(options.store->ImportPool("cmei", {"CMEI", "AppKey"}, {{"86000777", "key777"}}, &error)) << error;
    // Gives the held unit virtual time to see the new row and leave the hold.
    hold.Pass(1500);
    EXPECT_EQ(station->Counters().hold_reason, "");
  }
  station->WaitUntilIdle();
  const StationCounters counters = station->Counters();
  station->End();
  EXPECT_EQ(counters.passed, 2);
  std::set<std::string> cmeis;
  for (const auto& [port, record] : RecordsByPort()) cmeis.insert(record["identity"]["CMEI"].get<std::string>());
  // Row 1 of the fixture's pool is "86000" + "1", so the first unit bound "860001" and the
  // released unit the imported row.
  EXPECT_EQ(cmeis, (std::set<std::string>{"860001", "86000777"}));
}

// Values are claimed before the update; an update that fails sent none of them: back to free.
TEST_F(HeldUnitTest, AFailedUpdateGivesTheValuesItClaimedBack) {
  SimBench bench(Devices({Device(0, kNew + R"(,"rules":[{"command":"0x3000","answer":"refuse","status":1}])")}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 1);
  const nlohmann::json record = RecordsByPort()["1-1.0"];
  EXPECT_EQ(record["result"], "failed");
  ASSERT_EQ(record["values"].size(), 2U);
  // Both values the profile draws from the pool, CMEI and AppKey, were claimed before the refused
  // start and must come back free.
  for (const auto& value : record["values"]) EXPECT_EQ(value["fate"], "free");
  std::string error;
  auto status = options.store->Status(std::nullopt, &error);
  ASSERT_TRUE(status) << error;
  for (const SourceStatus& source : *status) EXPECT_EQ(source.free, source.total) << source.name;
}

// The store's file removed or replaced under a running station: it issues nothing from whatever is
// there now, says so, and never makes a new store in its place.
TEST_F(HeldUnitTest, AStoreFileRemovedOrReplacedHoldsUnitsAndIsNotMadeAgain) {
  struct Case {
    const char* what;
    bool replaced;
    const char* says;
  };
  for (const Case& c : {Case{"removed", false, "is gone (removed or moved away)"},
                        Case{"replaced", true, "is no longer the file this station opened (replaced)"}}) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's store and record so ProfileOptions imports a fresh pool and the
    // last record line below belongs to this case.
    for (const char* name : {"units.db", "units.db-wal", "units.db-shm", "record.jsonl"})
      std::filesystem::remove(folder_.Path(name));
    SimBench bench(Devices({Device(0, kNew)}));
    StationOptions options = ProfileOptions(bench);
    auto station = MakeStation(bench, options);
    const std::string path = folder_.Path("units.db");
    // Removed only after MakeStation, so the station has already opened the store when its files
    // vanish.
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    // 4096 bytes of 'x' is a file at the same path that is not the store the station opened.
    if (c.replaced) folder_.Write("units.db", std::string(4096, 'x'));
    station->Rescan();
    ASSERT_EQ(station->StartIdle(), 1);
    station->WaitUntilIdle();
    const StationCounters counters = station->Counters();
    station->End();
    EXPECT_NE(counters.hold_reason.find(c.says), std::string::npos) << counters.hold_reason;
    // The record was removed at the top of this case, so its last line is this case's single unit.
    const nlohmann::json record = ReadJsonLines(folder_.Path("record.jsonl")).back();
    EXPECT_EQ(record["result"], "held");
    ASSERT_EQ(record["message"].size(), 1U);
    EXPECT_NE(record["message"][0].get<std::string>().find(c.says), std::string::npos) << record.dump();
    EXPECT_FALSE(record.contains("values"));
    EXPECT_TRUE(bench.sim().ReceivedFiles(0).empty());
    if (c.replaced) EXPECT_EQ(folder_.Read("units.db"), std::string(4096, 'x')) << "the other file is left as it is";
    else EXPECT_FALSE(folder_.Exists("units.db")) << "no new store in its place";
  }
}

// A device removed while its unit waited for values ends unplugged, never flashed.
TEST_F(HeldUnitTest, ADeviceRemovedWhileItsUnitIsHeldEndsUnplugged) {
  {
    SimBench first(Devices({Device(0, kNew)}));
    RunOnce(first, ProfileOptions(first, 999, 1), 1);  // the pool's only row is bound
  }
  // The device leaves at 5000 ms, while its unit is held, since the fixture finds the pool already
  // present and imports no new row.
  SimBench bench(Devices({Device(1, kNew + R"(,"depart":5000)")}));
  StationOptions options = ProfileOptions(bench, 999, 1);
  // Without this the held unit would end the run itself, leaving no chance to see the unplug.
  options.end_held_when_alone = false;
  auto station = MakeStation(bench, options);
  station->Watch();
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 1);
  station->WaitUntilIdle();
  const std::vector<UnitSnapshot> slots = station->Snapshot();
  station->End();
  ASSERT_EQ(slots.size(), 1U);
  EXPECT_EQ(slots[0].state, UnitState::kUnplugged);
  const nlohmann::json record = RecordsByPort()["1-1.1"];
  EXPECT_EQ(record["result"], "failed");
  EXPECT_EQ(record["message"],
            nlohmann::json{"the device was unplugged while its unit waited, not flashed: pool \"cmei\" "
                           "is exhausted: every row was issued; import more"});
  EXPECT_TRUE(bench.sim().ReceivedFiles(0).empty());
}

}  // namespace
}  // namespace pellar::testing

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "station/provisioning_station_fixture.h"

namespace pellar::testing {
namespace {

TEST_F(ProvisioningStationTest, EachPassedUnitLeavesWithItsOwnIdentityVerifiedAndRecorded) {
  SimBench bench(Devices({Device(0, kNew + R"(,"restart":{"after":2000})"), Device(1, kNew),
                          Device(2, R"(,"fields":{"Version":"2.0.0"},"after_update":{"Version":"2.0.9"})")}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 3);

  auto records = RecordsByPort();
  ASSERT_EQ(records.size(), 3U);
  std::set<std::string> serials;
  for (const char* port : {"1-1.0", "1-1.1"}) {
    SCOPED_TRACE(port);
    const nlohmann::json& record = records[port];
    EXPECT_EQ(record["result"], "passed");
    EXPECT_EQ(record["version"], "2.1.0");
    EXPECT_EQ(record["profile"]["name"], "Test line");
    EXPECT_EQ(record["profile"]["sha256"], profile_->sha256);
    EXPECT_EQ(record["identity"]["Model"], "CAM-1");
    EXPECT_EQ(record["values"].size(), 2U);
    serials.insert(record["identity"]["SN"].get<std::string>());
  }
  // Each unit claimed before its update; the one whose version was wrong gave its serial back.
  EXPECT_EQ(serials.size(), 2U);
  // The restarted device took its values under its new path.
  EXPECT_EQ(bench.sim().Field(0, "SN"), records["1-1.0"]["identity"]["SN"]);
  EXPECT_EQ(records["1-1.2"]["result"], "failed");
  EXPECT_EQ(records["1-1.2"]["message"], nlohmann::json{"version is \"2.0.9\", expected \"2.1.0\""});
  // Claimed before its update, never sent: back to free.
  for (const auto& value : records["1-1.2"]["values"]) EXPECT_EQ(value["fate"], "free");
  EXPECT_FALSE(bench.sim().Field(2, "SN"));

  std::string error;
  std::optional<std::vector<UnitRow>> units = options.store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  ASSERT_EQ(units->size(), 3U);
  for (const UnitRow& unit : *units) {
    EXPECT_EQ(unit.result, records[unit.port]["result"]);
    EXPECT_EQ(unit.id, records[unit.port]["unit_id"]);
    EXPECT_EQ(unit.station, "test-station");
    EXPECT_EQ(nlohmann::json::parse(unit.record), records[unit.port]);
  }
  auto status = options.store->Status(std::nullopt, &error);
  ASSERT_TRUE(status) << error;
  for (const SourceStatus& source : *status) {
    EXPECT_EQ(source.bound, 2) << source.name;
    EXPECT_EQ(source.void_count + source.claimed, 0) << source.name;
  }
}

TEST_F(ProvisioningStationTest, AReworkIsGivenItsIdentityAgainWithoutSpendingAnother) {
  SimBench bench(Devices({Device(0, kNew)}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 1);
  const auto first = RecordsByPort()["1-1.0"];
  ASSERT_EQ(first["result"], "passed");

  StationOptions again = ProfileOptions(bench);
  RunOnce(bench, again, 1);
  auto lines = ReadJsonLines(folder_.Path("record.jsonl"));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1]["result"], "passed");
  EXPECT_EQ(lines[1]["identity"], first["identity"]);
  EXPECT_EQ(lines[1]["rework_of"], first["unit_id"]);
  EXPECT_FALSE(lines[1].contains("values"));
}

// A unit that cannot be given values is held, not flashed; a run that ends by itself then records
// it as not flashed, saying why.
TEST_F(ProvisioningStationTest, AnExhaustedCounterHoldsItsUnitUnflashedUntilTheRunEnds) {
  SimBench bench(Devices({Device(0, kNew), Device(1, kNew), Device(2, kNew)}));
  StationOptions options = ProfileOptions(bench, 2);
  RunOnce(bench, options, 3);
  EXPECT_EQ(last_counters_.passed, 2);
  EXPECT_EQ(last_counters_.failed, 0);
  EXPECT_EQ(last_counters_.cancelled, 1);
  int held = 0;
  for (const auto& [port, record] : RecordsByPort()) {
    if (record["result"] == "passed") continue;
    ++held;
    EXPECT_EQ(record["result"], "held");
    EXPECT_EQ(record["message"], nlohmann::json{"not flashed: counter \"sn\" is exhausted: every value of its range "
                                                "was issued"});
    for (const auto& file : record["files"]) EXPECT_EQ(file["result"], "not sent");
    EXPECT_FALSE(record.contains("values"));
  }
  EXPECT_EQ(held, 1);
  std::string error;
  auto units = options.store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  for (const UnitRow& unit : *units) EXPECT_NE(unit.result, UnitResult::kFailed) << unit.port;
}

bool AnyEventSays(const EventLog& events, const std::string& text) {
  for (const StationEvent& event : events.Of(StationEvent::Kind::kWarning))
    if (event.text.find(text) != std::string::npos) return true;
  return false;
}

// A full disk refuses a unit's start and end for a while: the end is kept, said (for what it is),
// and stored with its start once the store takes them again, so the passed unit's values are
// bound, not made void.
TEST_F(ProvisioningStationTest, AUnitEndTheStoreRefusedIsStoredOnceItTakesEndsAgain) {
  SimBench bench(Devices({Device(0, kNew), Device(1, kNew + R"(,"arrive":20000)")}));
  EventLog events;
  auto [store, station] = EndFirstUnitOnAFullDisk(bench, events);
  EXPECT_TRUE(AnyEventSays(events, "could not take this unit's end (database or disk is full)"));
  store->full = false;
  {
    TimeHold hold(bench.clock());
    hold.Pass(20000);
  }
  station->Rescan();
  EXPECT_EQ(station->StartIdle(), 1);
  station->WaitUntilIdle();
  station->End();
  EXPECT_TRUE(AnyEventSays(events, "1 kept end was stored"));

  std::string error;
  std::optional<std::vector<UnitRow>> units = store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  ASSERT_EQ(units->size(), 2U);
  for (const UnitRow& unit : *units) EXPECT_EQ(unit.result, UnitResult::kPassed) << unit.port;
  auto status = store->Status(std::nullopt, &error);
  ASSERT_TRUE(status) << error;
  for (const SourceStatus& source : *status) {
    EXPECT_EQ(source.bound, 2) << source.name;
    EXPECT_EQ(source.void_count + source.claimed, 0) << source.name;
  }
}

// Still refused when the station ends: one last try then, and what it could not store is named.
TEST_F(ProvisioningStationTest, AUnitEndStillRefusedAtTheEndIsTriedOnceMoreAndNamed) {
  struct Case {
    const char* what;
    bool back_at_end;
    const char* result;  // null: the unit has no row, its start was refused as well
  };
  for (const Case& test :
       {Case{"the store takes ends again", true, "passed"}, Case{"the store never does", false, nullptr}}) {
    SCOPED_TRACE(test.what);
    SimBench bench(Devices({Device(0, kNew)}));
    EventLog events;
    auto [store, station] = EndFirstUnitOnAFullDisk(bench, events);
    store->full = !test.back_at_end;
    station->End();
    EXPECT_EQ(AnyEventSays(events, "never took the end of 1-1.0 sim:0"), !test.back_at_end);
    const std::string unit_id = ReadJsonLines(folder_.Path("record.jsonl")).back()["unit_id"];
    std::string error;
    std::optional<std::vector<UnitRow>> units = store->Units({}, &error);
    ASSERT_TRUE(units) << error;
    auto row = std::find_if(units->begin(), units->end(), [&](const UnitRow& unit) { return unit.id == unit_id; });
    if (test.result == nullptr) {
      EXPECT_EQ(row, units->end());
    } else {
      ASSERT_NE(row, units->end());
      EXPECT_STREQ(UnitResultName(row->result), test.result);
    }
  }
}

TEST_F(ProvisioningStationTest, WatchingGivesARestartedDeviceBackToItsUnitNotToANewOne) {
  SimBench bench(Devices({Device(0, kNew + R"(,"restart":{"after":1500})")}));
  auto station = MakeStation(bench, ProfileOptions(bench));
  station->SetAutoStart(true);
  station->Watch();
  station->Rescan();
  station->WaitUntilIdle();
  {
    TimeHold hold(bench.clock());
    hold.Pass(3000);  // the watch looks again: the device is still the ended unit's
  }
  std::vector<UnitSnapshot> slots = station->Snapshot();
  station->End();
  ASSERT_EQ(slots.size(), 1U);
  EXPECT_EQ(slots[0].state, UnitState::kPassed);
  EXPECT_EQ(slots[0].path, "sim:0+");
  EXPECT_EQ(slots[0].sn, "T-0001");
  EXPECT_EQ(slots[0].version, "2.1.0");
  EXPECT_EQ(ReadJsonLines(folder_.Path("record.jsonl")).size(), 1U);
}

}  // namespace
}  // namespace pellar::testing

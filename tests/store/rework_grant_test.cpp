#include <thread>

#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

using ReworkGrantTest = StoreTest;

// One station's store connection with a run of its own.
struct StationOnStore {
  std::unique_ptr<UnitStore> store;
  StationRun run;
};

StationOnStore Begin(const std::string& location, const std::string& name) {
  StationOnStore station{nullptr, ThisRun(name)};
  std::string error;
  station.store = OpenUnitStore(location, &error);
  EXPECT_NE(station.store, nullptr) << error;
  if (station.store != nullptr) {
    EXPECT_TRUE(station.store->BeginRun(station.run, &error)) << error;
  }
  return station;
}

UnitRow StartOn(StationOnStore& station, const std::string& id, const std::string& port) {
  UnitRow unit = RunningUnit(id, station.run.run_id, port);
  unit.station = station.run.station;
  std::string error;
  EXPECT_TRUE(station.store->StartUnit(unit, &error)) << error;
  return unit;
}

// Two stations on one store, each with a device carrying the same bound SN: the rework goes to one
// running unit, and to the next only once that one has ended or its station is gone.
TEST_P(ReworkGrantTest, AReworkGoesToOneRunningUnitAcrossStations) {
  StationOnStore line1 = Begin(location_, "line1");
  StationOnStore line2 = Begin(location_, "line2");
  UnitRow first = StartOn(line1, "a1", "1-1.4");
  StartOn(line2, "b1", "1-2.1");
  EXPECT_EQ(line1.store->GrantRework("a1", "1-1.4", "u0").outcome, ReworkGrant::Outcome::kGranted);
  // Asking again for the same unit changes nothing.
  EXPECT_EQ(line1.store->GrantRework("a1", "1-1.4", "u0").outcome, ReworkGrant::Outcome::kGranted);

  const ReworkGrant refused = line2.store->GrantRework("b1", "1-2.1", "u0");
  EXPECT_EQ(refused.outcome, ReworkGrant::Outcome::kHeld);
  EXPECT_EQ(refused.unit_id, "a1");
  EXPECT_EQ(refused.station, "line1");
  EXPECT_EQ(refused.port, "1-1.4");
  // Another unit's rework is nobody's business here.
  EXPECT_EQ(line2.store->GrantRework("b1", "1-2.1", "u7").outcome, ReworkGrant::Outcome::kGranted);

  std::string error;
  ASSERT_TRUE(line1.store->EndUnit(Ended(first, "passed", "CAM1-000001"), {}, &error)) << error;
  EXPECT_EQ(line2.store->GrantRework("b1", "1-2.1", "u0").outcome, ReworkGrant::Outcome::kGranted);
  EXPECT_EQ(line1.store->GrantRework("a2", "1-1.4", "u0").outcome, ReworkGrant::Outcome::kHeld);

  // A station that is gone holds nothing.
  ASSERT_TRUE(line2.store->EndRun(&error)) << error;
  EXPECT_EQ(line1.store->GrantRework("a2", "1-1.4", "u0").outcome, ReworkGrant::Outcome::kGranted);
}

// Stations that ask at the same moment: exactly one is granted.
TEST_P(ReworkGrantTest, StationsAskingAtOnceGetOneGrant) {
  constexpr int kStations = 4;
  std::vector<StationOnStore> stations;
  for (int i = 0; i < kStations; ++i) {
    stations.push_back(Begin(location_, "line" + std::to_string(i)));
    StartOn(stations.back(), "unit" + std::to_string(i), "1-" + std::to_string(i));
  }
  std::vector<ReworkGrant> grants(kStations);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStations; ++i)
    threads.emplace_back([&, i] {
      grants[i] = stations[i].store->GrantRework("unit" + std::to_string(i), "1-" + std::to_string(i), "u0");
    });
  for (std::thread& thread : threads) thread.join();
  int granted = 0;
  for (const ReworkGrant& grant : grants) {
    EXPECT_NE(grant.outcome, ReworkGrant::Outcome::kError) << grant.message;
    EXPECT_NE(grant.outcome, ReworkGrant::Outcome::kUnavailable) << grant.message;
    granted += grant.outcome == ReworkGrant::Outcome::kGranted ? 1 : 0;
  }
  EXPECT_EQ(granted, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReworkGrantTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

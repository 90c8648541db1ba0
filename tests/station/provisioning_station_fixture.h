#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "provision/station_setup.h"
#include "station/station_fixture.h"
#include "support/json_lines.h"
#include "support/refusing_store.h"

namespace pellar::testing {

// A station with a profile: the fixture's list, SN from a counter, CMEI and AppKey from a pool of
// `pool_rows` rows, Model a text, version 2.1.0 expected.
class ProvisioningStationTest : public StationTest {
 protected:
  StationOptions ProfileOptions(SimBench& bench, std::int64_t counter_last = 999, int pool_rows = 8) {
    const std::string text =
        "name = \"Test line\"\nlist = \"" + list_ + "\"\nmatch = [\"1234:5678\"]\n" +
        "expect_version = \"2.1.0\"\nstation = \"test-station\"\n" + profile_more_ + "[assign]\n" +
        "SN = { counter = \"sn\", format = \"T-{n:04}\", last = " + std::to_string(counter_last) +
        " }\nCMEI = { pool = \"cmei\" }\nAppKey = { pool = \"cmei\" }\nModel = { text = \"CAM-1\" }\n";
    std::string error;
    profile_ = ParseStationProfile(text, folder_.Path("line.toml"), bench.context().codec, &error);
    EXPECT_TRUE(profile_) << error;
    std::unique_ptr<UnitStore> store = OpenUnitStore(folder_.Path("units.db"), &error);
    std::vector<std::vector<std::string>> rows;
    for (int row = 1; row <= pool_rows; ++row)
      rows.push_back({"86000" + std::to_string(row), "key" + std::to_string(row)});
    if (!store->PoolColumns("cmei", &error)) {
      EXPECT_TRUE(store->ImportPool("cmei", {"CMEI", "AppKey"}, rows, &error)) << error;
    }
    store.reset();
    std::optional<StationSetup> setup = PrepareStation(&*profile_, folder_.Path("units.db"), &error);
    EXPECT_TRUE(setup) << error;
    StationOptions options = Options();
    options.reads.clear();
    options.store = setup->store;
    options.store_file = setup->store_file;
    options.run = setup->run;
    options.plan = setup->plan;
    options.profile_name = profile_->name;
    options.profile_sha256 = profile_->sha256;
    options.end_held_when_alone = true;  // as --once: a run that ends by itself
    return options;
  }

  // Flashes whatever is attached now, once, to the end.
  void RunOnce(SimBench& bench, const StationOptions& options, int expect_started) {
    auto station = MakeStation(bench, options);
    station->Rescan();
    EXPECT_EQ(station->StartIdle(), expect_started);
    station->WaitUntilIdle();
    last_counters_ = station->Counters();
    station->End();
  }

  std::map<std::string, nlohmann::json> RecordsByPort() {
    std::map<std::string, nlohmann::json> by_port;
    for (const auto& record : ReadJsonLines(folder_.Path("record.jsonl"))) by_port[record["port"]] = record;
    return by_port;
  }

  // A station whose store refuses every write, as a full disk does, while the first unit attached
  // runs and ends; the store is still full when this returns.
  struct FullDiskStation {
    std::shared_ptr<RefusingStore> store;
    std::unique_ptr<Station> station;
  };
  FullDiskStation EndFirstUnitOnAFullDisk(SimBench& bench, EventLog& events) {
    StationOptions options = ProfileOptions(bench);
    auto store = std::make_shared<RefusingStore>(options.store);
    options.store = store;
    auto station = MakeStation(bench, options, &events);
    store->full = true;
    station->Rescan();
    EXPECT_EQ(station->StartIdle(), 1);
    station->WaitUntilIdle();
    return {store, std::move(station)};
  }

  std::optional<StationProfile> profile_;
  std::string profile_more_;  // top-level lines the test adds to the profile
  StationCounters last_counters_;
};

inline const std::string kNew = R"(,"fields":{"Version":"2.0.0"},"after_update":{"Version":"2.1.0"})";

}  // namespace pellar::testing

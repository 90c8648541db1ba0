// Stations killed at random moments and started again, many times, on one store: from every trace,
// no identity value ever reached two devices; every unit that talked to its device has one row,
// ended or interrupted; and every counter and pool accounts for each value it issued.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "soak/station_processes.h"
#include "store/unit_store.h"
#include "support/temp_dir.h"
#include "update/update_files.h"

namespace pellar::testing {
namespace {

constexpr int kIterations = 24;
constexpr int kDevicesPerRun = 10;
constexpr int kLongestLifeMs = 900;

// Devices of one run, each under a path no other run uses: a path names one device of one run.
std::string RunDevices(int run) {
  std::string devices;
  for (int d = 0; d < kDevicesPerRun; ++d) {
    std::string extra;
    if (d % 5 == 1) extra = R"(,"rules":[{"command":"0x2F10","answer":"reply","payload":"other"}])";
    if (d % 5 == 2) extra = R"(,"rules":[{"command":"0x2011","answer":"silent"}])";
    if (d % 5 == 3) extra = R"(,"restart":{"after":150})";
    devices += std::string(d == 0 ? "" : ",") + R"({"vid":"0x1234","pid":"0x5678","path":"r)" + std::to_string(run) +
               "d" + std::to_string(d) + R"(","port":"1-)" + std::to_string(d + 1) +
               R"(","fields":{"Version":"1.0"},"after_update":{"Version":"2.0"})" + extra + "}";
  }
  return R"({"devices":[)" + devices + "]}";
}

// Starts a station once on the run's devices, with the profile of that name.
pid_t StartStation(const TempDir& folder, int run, const std::string& profile = "line.toml") {
  const std::string devices = folder.Write("devices-" + std::to_string(run) + ".json", RunDevices(run));
  return SpawnCli({"--simulate", devices, "--trace", folder.Path("trace-" + std::to_string(run) + ".jsonl"), "station",
                   "--profile", folder.Path(profile), "--once", "--json"});
}

// Runs a station once on the run's devices, killed with SIGKILL after `life_ms` (never, when < 0).
void RunStation(const TempDir& folder, int run, int life_ms) {
  const pid_t child = StartStation(folder, run);
  if (life_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(life_ms));
    kill(child, SIGKILL);
  }
  WaitForChild(child);
}

// Every identity value written, by field and value, with the devices its write went to.
std::map<std::string, std::set<std::string>> ValuesWritten(const TempDir& folder, int runs,
                                                           std::set<std::string>* talked_to) {
  std::map<std::string, std::set<std::string>> written;
  for (int run = 0; run < runs; ++run)
    for (const TracedWrite& write : TracedWrites(folder.Path("trace-" + std::to_string(run) + ".jsonl"))) {
      talked_to->insert(write.device);
      if (const char* field = IdentityFieldWritten(write.command))
        written[std::string(field) + " " + write.payload].insert(write.device);
    }
  return written;
}

// A folder with the firmware, its list, a profile per station name and a store with a pool.
void PrepareFolder(const TempDir& folder, const std::vector<std::string>& stations) {
  folder.Write("fw/app.bin", PatternBytes(1500, 5));
  folder.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
  for (const std::string& station : stations)
    folder.Write(station + ".toml",
                 "name = \"Soak\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\n"
                 "expect_version = \"2.0\"\nstore = \"units.db\"\nrecord = \"" +
                     station + ".jsonl\"\nstation = \"" + station +
                     "\"\nrestart_wait = 5\n[assign]\n"
                     "SN = { counter = \"sn\", format = \"S{n:05}\", last = 99999 }\n"
                     "CMEI = { pool = \"cmei\" }\nAppKey = { pool = \"cmei\" }\n");
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(folder.Path("units.db"), &error);
  ASSERT_TRUE(store) << error;
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < 400; ++row) rows.push_back({"86" + std::to_string(100000 + row), "k" + std::to_string(row)});
  ASSERT_TRUE(store->ImportPool("cmei", {"CMEI", "AppKey"}, rows, &error)) << error;
}

// No value in the traces reached two devices; the devices that were talked to, in *talked_to.
void ExpectEveryValueOnOneDevice(const TempDir& folder, int runs, std::set<std::string>* talked_to) {
  for (const auto& [value, devices] : ValuesWritten(folder, runs, talked_to))
    EXPECT_EQ(devices.size(), 1U) << "value " << value << " reached " << devices.size() << " devices";
}

// Every line of the record is one whole JSON object, every unit in it once, with the result its
// row in the store has; a kill between the record's line and the row's end leaves the row
// interrupted.
void ExpectEveryRecordLineWholeAndOnce(const std::string& record, const std::vector<UnitRow>& units) {
  std::map<std::string, std::string> result_of;
  for (const UnitRow& unit : units) result_of[unit.id] = UnitResultName(unit.result);
  std::ifstream file(record);
  std::set<std::string> seen;
  int number = 0;
  for (std::string text; std::getline(file, text);) {
    ++number;
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(line.is_object()) << "line " << number << " is not a whole JSON object: " << text;
    const std::string unit = line.value("unit_id", "");
    EXPECT_TRUE(seen.insert(unit).second) << "unit " << unit << " recorded twice";
    ASSERT_TRUE(result_of.count(unit)) << "unit " << unit << " has no row";
    if (result_of[unit] != "interrupted") {
      EXPECT_EQ(line.value("result", ""), result_of[unit]) << "unit " << unit;
    }
  }
  EXPECT_GT(number, 0);
}

TEST(ProvisionKillSoak, NoValueReachesTwoDevicesWhateverTheMomentOfTheKill) {
  const unsigned seed = SoakSeed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (PELLAR_SOAK_SEED=" + std::to_string(seed) + " repeats it)");
  std::mt19937 random(seed);
  TempDir folder;
  PrepareFolder(folder, {"line"});
  std::uniform_int_distribution<int> life(0, kLongestLifeMs);
  for (int run = 0; run < kIterations; ++run) RunStation(folder, run, run % 6 == 5 ? -1 : life(random));
  RunStation(folder, kIterations, -1);  // a last run that ends: the killed ones are known gone

  std::set<std::string> talked_to;
  ExpectEveryValueOnOneDevice(folder, kIterations + 1, &talked_to);
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(folder.Path("units.db"), &error);
  ASSERT_TRUE(store) << error;
  std::optional<std::vector<UnitRow>> units = store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  std::map<std::string, int> rows_of_device;
  for (const UnitRow& unit : *units) {
    ++rows_of_device[unit.path];
    EXPECT_NE(unit.result, UnitResult::kRunning) << unit.path;
  }
  for (const std::string& device : talked_to) EXPECT_EQ(rows_of_device[device], 1) << device;
  ExpectEveryRecordLineWholeAndOnce(folder.Path("line.jsonl"), *units);
  std::map<std::string, int> results;
  for (const UnitRow& unit : *units) ++results[UnitResultName(unit.result)];
  std::string summary;
  for (const auto& [result, count] : results) summary += " " + result + " " + std::to_string(count);
  std::cout << "[ soak     ] " << kIterations + 1 << " runs, " << talked_to.size() << " units talked to:" << summary
            << '\n';

  ExpectEverySourceAddsUp(*store);
}

TEST(ProvisionKillSoak, TwoStationsOnOneStoreAtOnceNeverShareAValue) {
  TempDir folder;
  PrepareFolder(folder, {"left", "right"});
  const pid_t left = StartStation(folder, 0, "left.toml");
  const pid_t right = StartStation(folder, 1, "right.toml");
  for (pid_t station : {left, right}) WaitForChild(station);
  std::set<std::string> talked_to;
  ExpectEveryValueOnOneDevice(folder, 2, &talked_to);
  EXPECT_EQ(talked_to.size(), 2U * kDevicesPerRun);
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(folder.Path("units.db"), &error);
  ASSERT_TRUE(store) << error;
  std::optional<std::vector<UnitRow>> units = store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  std::map<std::string, int> passed_by_station;
  for (const UnitRow& unit : *units) passed_by_station[unit.station] += unit.result == UnitResult::kPassed;
  // Of ten devices a station has, four fail on purpose (a read-back mismatch, a silent write).
  EXPECT_EQ(passed_by_station, (std::map<std::string, int>{{"left", 6}, {"right", 6}}));
  ExpectEverySourceAddsUp(*store);
}

}  // namespace
}  // namespace pellar::testing

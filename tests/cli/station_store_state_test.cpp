// What `pellar-cli station` says of its unit database: the values left of each counter and pool a
// profile takes from, a pool running low or out, in plain lines and in the event stream.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_run.h"
#include "cli/station_json_events.h"
#include "base/process_identity.h"
#include "store/unit_store.h"
#include "support/temp_dir.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::PatternBytes;
using pellar::testing::RunPellarCli;
using pellar::testing::TempDir;

class StationStoreStateTest : public ::testing::Test {
 protected:
  // `pool_rows` CMEI rows for `devices` units of the pair, each in a port of its own.
  void Prepare(int pool_rows, int devices) {
    folder_.Write("fw/app.bin", PatternBytes(600, 5));
    folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
    profile_ = folder_.Write("line.toml", "name = \"Line 3\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\n"
                                          "store = \"units.db\"\nrecord = \"units.jsonl\"\n[assign]\n"
                                          "SN = { counter = \"sn\", format = \"S{n:05}\", last = 99999 }\n"
                                          "CMEI = { pool = \"cmei\" }\n");
    std::string csv = "CMEI\n";
    for (int row = 1; row <= pool_rows; ++row) csv += "86000000000000" + std::to_string(row) + "\n";
    const std::string store = folder_.Path("units.db");
    const auto imported = RunPellarCli({"pool", "import", "cmei", folder_.Write("cmei.csv", csv), "--store", store});
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::string text = R"({"devices":[)";
    for (int d = 1; d <= devices; ++d)
      text += std::string(d > 1 ? "," : "") + R"({"vid":"0x1234","pid":"0x5678","path":"sim:)" + std::to_string(d) +
              R"(","port":"1-)" + std::to_string(d) + R"(","fields":{"Version":"1.0"}})";
    devices_ = folder_.Write("devices.json", text + "]}");
  }
  pellar::testing::CliRun Station(bool json) {
    std::vector<std::string> arguments{"--simulate", devices_, "station", "--profile", profile_, "--once"};
    if (json) arguments.emplace_back("--json");
    return RunPellarCli(arguments);
  }

  TempDir folder_;
  std::string profile_;
  std::string devices_;
};

TEST_F(StationStoreStateTest, APoolRunningLowOrOutIsSaidOnce) {
  Prepare(3, 2);
  const auto low = Station(false);
  EXPECT_EQ(low.status, 0) << low.err;
  EXPECT_NE(low.err.find("pellar-cli: pool cmei: 3 values left\n"), std::string::npos) << low.err;
  EXPECT_EQ(low.err.find("counter sn:"), std::string::npos) << "99,999 serial numbers are plenty: " << low.err;

  const auto out = Station(false);  // one row left for two units
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.err.find("pellar-cli: pool cmei: 1 value left\n"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("no new unit starts"), std::string::npos) << out.err;
}

TEST_F(StationStoreStateTest, TheEventStreamBeginsWithTheValuesLeft) {
  Prepare(150, 1);
  const auto run = Station(true);
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string first;
  std::getline(lines, first);
  const nlohmann::json began = nlohmann::json::parse(first);
  ASSERT_EQ(began.value("event", ""), "began") << first;
  const nlohmann::json sources = began["store_state"]["sources"];
  ASSERT_EQ(sources.size(), 2u) << first;
  EXPECT_EQ(sources[0]["name"], "sn");
  EXPECT_EQ(sources[0]["left"], 99999);
  EXPECT_EQ(sources[1]["name"], "cmei");
  EXPECT_EQ(sources[1]["left"], 150);
  EXPECT_EQ(sources[1]["low"], false);
  EXPECT_EQ(run.out.find("\"event\":\"store\""), std::string::npos) << "nothing to warn of: " << run.out;
}

// A station killed with a unit running and a value claimed, as the store holds it afterwards.
void LeaveKilledRun(const std::string& store_location) {
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(store_location, &error);
  ASSERT_TRUE(store) << error;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const StationRun run{NewUuid(), "killed", ThisHost(), child, "12345", "", ""};
  ASSERT_TRUE(store->BeginRun(run, &error)) << error;
  UnitRow unit;
  unit.id = NewUuid();
  unit.run_id = run.run_id;
  unit.station = run.station;
  unit.port = "1-1";
  unit.result = UnitResult::kRunning;
  unit.started = IsoTimeUtc(NowMilliseconds());
  ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
  ClaimRequest serial;
  serial.name = "sn";
  ASSERT_EQ(store->Claim(unit.id, {serial}).outcome, ClaimOutcome::kClaimed);
}

TEST_F(StationStoreStateTest, TheNextStationSaysWhatAKilledOneLeft) {
  Prepare(150, 1);
  ASSERT_EQ(Station(false).status, 0);  // the counter is known to the store now
  LeaveKilledRun(folder_.Path("units.db"));
  const auto plain = Station(false);
  EXPECT_EQ(plain.status, 0) << plain.err;
  const std::string said = "had not ended: its process ended; 1 unit it ran is now interrupted and 1 value it held void";
  EXPECT_NE(plain.err.find("pellar-cli: station \"killed\" (pid "), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find(said), std::string::npos) << plain.err;

  LeaveKilledRun(folder_.Path("units.db"));
  const auto json = Station(true);
  std::istringstream lines(json.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(nlohmann::json::parse(first).value("event", ""), "began") << first;
  const nlohmann::json warning = nlohmann::json::parse(second);
  EXPECT_EQ(warning.value("event", ""), "warning") << second;
  EXPECT_NE(second.find(said), std::string::npos) << second;
}

// A reader of the stream tells events by these names; the record's news among them.
TEST(StationJsonEvents, EveryEventHasTheNameTheManualGives) {
  using Kind = StationEvent::Kind;
  const std::pair<Kind, std::string> names[] = {
      {Kind::kArrived, "arrived"}, {Kind::kStarted, "started"}, {Kind::kFileStarted, "file"},
      {Kind::kPausing, "pausing"}, {Kind::kMessage, "message"}, {Kind::kWarning, "warning"},
      {Kind::kEnded, "ended"},     {Kind::kLeft, "left"},       {Kind::kRecord, "record"}};
  for (const auto& [kind, name] : names) EXPECT_EQ(JsonEventName(kind), name);
}

}  // namespace
}  // namespace pellar::cli

// What `pellar-cli station` says of its unit database: the values left of each counter and pool a
// profile takes from, a pool running low or out, in plain lines and in the event stream.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/process_identity.h"
#include "cli/cli_run.h"
#include "cli/station_json_events.h"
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
  // `extra[d - 1]` adds keys (rules, a departure) to device d.
  void Prepare(int pool_rows, int devices, const std::vector<std::string>& extra = {}) {
    folder_.Write("fw/app.bin", PatternBytes(600, 5));
    folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
    profile_ = folder_.Write("line.toml",
                             "name = \"Line 3\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\n"
                             "store = \"units.db\"\nrecord = \"units.jsonl\"\n[assign]\n"
                             "SN = { counter = \"sn\", format = \"S{n:05}\", last = 99999 }\n"
                             "CMEI = { pool = \"cmei\" }\n");
    std::string csv = "CMEI\n";
    for (int row = 1; row <= pool_rows; ++row) csv += "86000000000000" + std::to_string(row) + "\n";
    const std::string store = folder_.Path("units.db");
    ASSERT_EQ(RunPellarCli({"store", "init", store}).status, 0);
    const auto imported = RunPellarCli({"pool", "import", "cmei", folder_.Write("cmei.csv", csv), "--store", store});
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::string text = R"({"devices":[)";
    for (int d = 1; d <= devices; ++d)
      text += std::string(d > 1 ? "," : "") + R"({"vid":"0x1234","pid":"0x5678","path":"sim:)" + std::to_string(d) +
              R"(","port":"1-)" + std::to_string(d) + R"(","fields":{"Version":"1.0"})" +
              (static_cast<std::size_t>(d) <= extra.size() ? extra[d - 1] : "") + "}";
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
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("pellar-cli: pool cmei: 1 value left\n"), std::string::npos) << out.err;
  // The unit that finds it empty is held, not flashed, and ends so once nothing else runs.
  EXPECT_NE(out.err.find(": held, not flashed: pool \"cmei\" is exhausted"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("ended: held (not flashed: pool \"cmei\" is exhausted"), std::string::npos) << out.err;
  EXPECT_EQ(out.err.find("ended: failed"), std::string::npos) << out.err;
}

TEST_F(StationStoreStateTest, AHeldUnitIsAHeldEventInTheStream) {
  Prepare(1, 2);
  const auto run = Station(true);
  EXPECT_EQ(run.status, 1) << run.err;
  std::istringstream lines(run.out);
  bool held = false;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.value("event", "") != "held" || !event.contains("unit")) continue;  // the station's own: no unit
    held = true;
    EXPECT_TRUE(event["unit"].is_string()) << line;
    EXPECT_NE(event.value("text", "").find("pool \"cmei\""), std::string::npos) << line;
  }
  EXPECT_TRUE(held) << run.out;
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

// Every event of a unit carries its id from its first on; an ended unit has a result the manual
// lists, the serial it was given even when it did not keep it, and each value's fate.
TEST_F(StationStoreStateTest, TheEventStreamNamesEachUnitAndWhatItWasGiven) {
  // The third device leaves while it keeps its unit waiting for its status.
  Prepare(10, 3,
          {"", R"(,"rules":[{"command":"0x2F11","answer":"refuse","status":5}])",
           R"(,"rules":[{"command":"0x3300","answer":"silent"}],"depart":300)"});
  const auto run = Station(true);
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, std::set<std::string>> ids;  // port -> unit ids seen on its events
  std::map<std::string, nlohmann::json> ended;
  std::istringstream lines(run.out);
  for (std::string text; std::getline(lines, text);) {
    const nlohmann::json event = nlohmann::json::parse(text);
    if (!event.contains("port")) continue;  // the station's own news
    EXPECT_TRUE(event["unit"].is_string()) << text;
    ids[event["port"]].insert(event["unit"].is_string() ? event["unit"].get<std::string>() : "null");
    if (event["event"] == "ended") ended[event["port"]] = event;
  }
  for (const auto& [port, seen] : ids) EXPECT_EQ(seen.size(), 1U) << port;
  ASSERT_EQ(ended.size(), 3U) << run.out;
  // Which unit claims first is the threads' race: the values are checked against the unit's sn.
  const nlohmann::json& passed = ended["1-1"];
  EXPECT_EQ(passed["result"], "passed");
  ASSERT_EQ(passed["values"].size(), 2U) << passed.dump();
  EXPECT_EQ(passed["values"][0]["field"], "SN");
  EXPECT_EQ(passed["values"][0]["value"], passed["sn"]);
  EXPECT_EQ(passed["values"][0]["counter"], "sn");
  EXPECT_EQ(passed["values"][1]["field"], "CMEI");
  EXPECT_EQ(passed["values"][1]["pool"], "cmei");
  for (const nlohmann::json& value : passed["values"]) EXPECT_EQ(value["fate"], "bound") << passed.dump();
  const nlohmann::json& refused = ended["1-2"];
  EXPECT_EQ(refused["result"], "failed");
  ASSERT_TRUE(refused["sn"].is_string()) << "its SN was written: " << refused.dump();
  ASSERT_EQ(refused["values"].size(), 2U) << refused.dump();
  EXPECT_EQ(refused["values"][0]["value"], refused["sn"]);
  EXPECT_EQ(refused["values"][0]["fate"], "void") << "its SN was written: " << refused.dump();
  EXPECT_EQ(refused["values"][1]["fate"], "void") << "its CMEI write was sent: " << refused.dump();
  EXPECT_NE(refused["sn"], passed["sn"]);
  const nlohmann::json& unplugged = ended["1-3"];
  EXPECT_EQ(unplugged["result"], "failed") << unplugged.dump();
  EXPECT_EQ(unplugged["unplugged"], true) << unplugged.dump();
  EXPECT_FALSE(unplugged.contains("values")) << "nothing was given: " << unplugged.dump();

  // The plain lines say the serial each unit was given, and whether it kept it.
  const auto plain = Station(false);
  const auto line_of = [&plain](const std::string& start) {
    const std::size_t at = plain.err.find(start);
    return at == std::string::npos ? std::string() : plain.err.substr(at, plain.err.find('\n', at) - at);
  };
  EXPECT_NE(line_of("1-1 sim:1: ended: passed").find(" \u00b7 SN S0000"), std::string::npos) << plain.err;
  const std::string failed = line_of("1-2 sim:2: ended: failed");
  EXPECT_NE(failed.find(" \u00b7 SN S0000"), std::string::npos) << plain.err;
  EXPECT_EQ(failed.substr(failed.size() - 7), " (void)") << plain.err;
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
  const std::string said =
      "had not ended: its process ended; 1 unit it ran is now interrupted and 1 value it held void";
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

/*
 * Runs the station end to end on a simulated bench: several units flashed at once, a stop, and
 * watching for devices that come and go. Each test describes devices as JSON lines, builds a
 * SimBench and a station from them, rescans, starts the idle units and waits until all are idle.
 * The record file, the simulator's calls and the trace are read only after End. A unit is keyed by
 * its port ("1-1.N"), and its device by its path ("sim:N").
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "station/station_fixture.h"
#include "support/json_lines.h"

namespace pellar::testing {
namespace {

TEST_F(StationTest, UnitsRunAtOnceEachAsASingleUpdateWouldAndOneFailureEndsOnlyItsUnit) {
  // Device 1 refuses every 0x3300 request with status 3; its record later carries the status
  // failure message.
  const std::string refusing = R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3}])";
  // Device 2 unplugs on a 0x3200 request after letting one through, once, which ends its unit
  // failed.
  const std::string unplugged = R"(,"rules":[{"command":"0x3200","answer":"unplug","after":1,"count":1}])";
  const Lines devices = {Device(0, R"(,"fields":{"SN":"A1"})"), Device(1, refusing), Device(2, unplugged)};
  SimBench bench(Devices(devices));
  auto station = MakeStation(bench);
  station->Rescan();
  // StartIdle returns how many units it started: here all three found by the rescan.
  EXPECT_EQ(station->StartIdle(), 3);
  station->WaitUntilIdle();
  std::map<std::string, UnitState> states;
  for (const UnitSnapshot& unit : station->Snapshot()) states[unit.port] = unit.state;
  EXPECT_EQ(states, (std::map<std::string, UnitState>{
                        {"1-1.0", UnitState::kPassed}, {"1-1.1", UnitState::kFailed}, {"1-1.2", UnitState::kFailed}}));
  station->End();

  // Three updates of about 5 packets and an 8 s pause each took the time of one.
  EXPECT_LT(bench.NowMs(), 9000);
  // Device 0's first received file must match the fixture's firmware byte for byte.
  EXPECT_EQ(bench.sim().ReceivedFiles(0).at(0).data, firmware_);
  for (int device = 0; device < 3; ++device) {
    SCOPED_TRACE(device);
    const std::string path = "sim:" + std::to_string(device);
    // The single-update conversation for the same device line is the reference the unit's own
    // conversation is compared against.
    Lines single = SingleUpdateConversation(devices[static_cast<std::size_t>(device)], path);
    Lines unit = ConversationOf(bench, path);
    // The unit's field read comes first; then its update is the single one, call for call.
    ASSERT_GE(unit.size(), single.size());
    // Only the tail is compared, so the field read that precedes the update may add lines at the
    // front.
    EXPECT_EQ(Lines(unit.end() - static_cast<long>(single.size()), unit.end()), single);
  }
  // In the trace, a unit's own calls and waits name its device; the library's calls name none.
  for (const auto& entry : bench.trace()) {
    const std::string op = entry["op"];
    // These four operations act on the whole library, so they must carry no device; every other
    // trace entry must.
    const bool library = op == "init" || op == "exit" || op == "enumerate" || op == "free_enumeration";
    EXPECT_EQ(entry.contains("device"), !library) << entry.dump();
  }
  int inits = 0, exits = 0;
  for (const SimCall& call : bench.sim().calls()) {
    inits += call.op == "init";
    exits += call.op == "exit";
  }
  // Three units share one library initialisation and one exit, and every handle they opened is
  // closed.
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(bench.sim().OpenHandles(), 0);

  auto records = ReadJsonLines(folder_.Path("record.jsonl"));
  ASSERT_EQ(records.size(), 3U);
  std::map<std::string, nlohmann::json> by_port;
  for (const auto& record : records) by_port[record["port"]] = record;
  EXPECT_EQ(by_port["1-1.0"]["result"], "passed");
  EXPECT_EQ(by_port["1-1.0"]["fields"]["SN"], "A1");
  EXPECT_EQ(by_port["1-1.0"]["message"], nlohmann::json::array());
  // A SHA-256 digest in hex is 64 characters.
  EXPECT_EQ(by_port["1-1.0"]["files"][0]["sha256"].get<std::string>().size(), 64U);
  EXPECT_EQ(by_port["1-1.1"]["result"], "failed");
  EXPECT_EQ(by_port["1-1.1"]["message"], (nlohmann::json{"get the ota status failed!", "update fw/app.bin failed "}));
  EXPECT_EQ(by_port["1-1.1"]["files"][0]["result"], "failed");
  // After the first file failed, the second was never sent.
  EXPECT_EQ(by_port["1-1.1"]["files"][1]["result"], "not sent");
  EXPECT_EQ(by_port["1-1.2"]["result"], "failed");
}

TEST_F(StationTest, StopCutsRunningUnitsShortAsCancelled) {
  SimBench bench(Devices({Device(0), Device(1)}));
  auto station = MakeStation(bench);
  station->Rescan();
  station->StartIdle();
  // Stop comes straight after the start, so each unit is cut short before any file is fully sent.
  station->Stop();
  station->WaitUntilIdle();
  for (const UnitSnapshot& unit : station->Snapshot()) EXPECT_EQ(unit.state, UnitState::kCancelled);
  station->End();
  for (const auto& record : ReadJsonLines(folder_.Path("record.jsonl"))) {
    EXPECT_EQ(record["result"], "cancelled");
    EXPECT_NE(record["files"][0]["result"], "sent");
  }
}

TEST_F(StationTest, WatchingFlashesArrivalsAndKeepsTheResultOfAUnitRemoved) {
  // Device 0 leaves at 20000 and device 1 arrives at 30000 on the bench clock.
  SimBench bench(Devices({Device(0, R"(,"depart":20000)"), Device(1, R"(,"arrive":30000)")}));
  auto station = MakeStation(bench);
  station->SetAutoStart(true);
  station->Watch();
  station->Rescan();
  // Wait, in real time, for the second device to have been flashed after the first left.
  auto second_passed = [&station] {
    auto units = station->Snapshot();
    return units.size() == 2 && units[1].path == "sim:1" && units[1].state == UnitState::kPassed;
  };
  // Polls for at most 2000 × 5 ms, about 10 s of real time.
  for (int tries = 0; tries < 2000 && !second_passed(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto units = station->Snapshot();
  ASSERT_EQ(units.size(), 2U);
  EXPECT_EQ(units[0].slot, "1-1.0");
  EXPECT_EQ(units[0].state, UnitState::kPassed);
  // The unit that left keeps its passed result, shown as no longer attached.
  EXPECT_FALSE(units[0].attached);
  EXPECT_EQ(units[1].slot, "1-1.1");
  EXPECT_EQ(units[1].state, UnitState::kPassed);
  EXPECT_TRUE(units[1].attached);
  station->End();
  EXPECT_EQ(ReadJsonLines(folder_.Path("record.jsonl")).size(), 2U);
}

}  // namespace
}  // namespace pellar::testing

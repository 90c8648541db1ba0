// How a unit ends: one verdict, fixed once and shown the same everywhere, and what a stop does
// before and during the update.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device/command_codes.h"
#include "station/station_fixture.h"
#include "support/json_lines.h"

namespace pellar::testing {
namespace {

bool SentCommand(SimBench& bench, int device, std::uint16_t command) {
  for (const CommandFrame& request : bench.sim().Requests(device))
    if (request.command() == command) return true;
  return false;
}

// Ctrl+C while a silent device's serial number is being read: the unit never begins its update.
TEST_F(StationTest, AUnitStoppedBeforeItsUpdateSendsNoOtaCommandAndEndsCancelled) {
  SimBench bench(Devices({Device(0, R"(,"rules":[{"command":"0x2010","answer":"silent"}])")}));
  auto station = MakeStation(bench);
  station->Rescan();
  TimeHold time(bench.clock());
  ASSERT_EQ(station->StartIdle(), 1);
  time.Pass(1000);  // the read of SN waits for an answer that never comes
  station->Stop();
  time.Release();
  station->WaitUntilIdle();
  EXPECT_EQ(station->Snapshot().at(0).state, UnitState::kCancelled);
  station->End();

  EXPECT_TRUE(SentCommand(bench, 0, CMD_READ_SN));
  for (std::uint16_t command : {CMD_OTA_START, CMD_OTA_FILETYPE, CMD_OTA_PACK, CMD_OTA_STATUS})
    EXPECT_FALSE(SentCommand(bench, 0, command)) << std::hex << command;
  auto records = ReadJsonLines(folder_.Path("record.jsonl"));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0]["result"], "cancelled");
  for (const auto& file : records[0]["files"]) EXPECT_EQ(file["result"], "not sent");
  EXPECT_TRUE(bench.LibraryReleased());
}

// A device that leaves after its unit's update succeeded (here in the pause after the last
// ".lzma" file) does not turn the passed unit into a failed one on screen.
TEST_F(StationTest, ADepartureAfterTheUpdateSucceededLeavesTheVerdictAsRecorded) {
  SimBench bench(Devices({Device(0, R"(,"depart":4000)")}));
  EventLog events;
  auto station = MakeStation(bench, &events);
  {
    // Time stands still until the unit runs: the watch alone would let it run to the departure.
    TimeHold hold(bench.clock());
    station->Watch();
    station->Rescan();
    ASSERT_EQ(station->StartIdle(), 1);
  }
  station->WaitUntilIdle();
  const StationCounters counters = station->Counters();
  station->End();

  auto records = ReadJsonLines(folder_.Path("record.jsonl"));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0]["result"], "passed");
  auto ended = events.Of(StationEvent::Kind::kEnded);
  ASSERT_EQ(ended.size(), 1U);
  EXPECT_EQ(ended[0].text, "passed");
  EXPECT_EQ(ended[0].unit.state, UnitState::kPassed);
  EXPECT_EQ(counters.passed, 1);
  EXPECT_EQ(counters.failed, 0);
}

}  // namespace
}  // namespace pellar::testing

// How a unit ends: one verdict, fixed once and shown the same everywhere, and what a stop does
// before and during the update.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "device/command_codes.h"
#include "station/station_fixture.h"
#include "station/unit_wording.h"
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

// A device pulled while it unpacks its ".lzma" file (the pause runs from about 2.5 s to 10.5 s)
// did not take its firmware: the unit fails as unplugged, unless a device comes back into its port
// within the restart wait (it restarted to apply what it unpacked): then it is the same unit.
struct PauseDepartureCase {
  const char* name;
  const char* back;  // the device that comes back into the port, or "" for none
  const char* result;
  UnitState state;
  int arrivals;  // a device back in time is the unit's, not a new one; -1: not asked (it may come after the end)
};

class PauseDepartureTest : public StationTest, public ::testing::WithParamInterface<PauseDepartureCase> {};

TEST_P(PauseDepartureTest, FailsTheUnitUnlessItsDeviceComesBackInItsPort) {
  const PauseDepartureCase& param = GetParam();
  Lines devices{Device(0, R"(,"depart":4000)")};
  if (*param.back != '\0') devices.push_back(param.back);
  SimBench bench(Devices(devices));
  EventLog events;
  auto station = MakeStation(bench, &events);
  {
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
  EXPECT_EQ(records[0]["result"], param.result);
  auto ended = events.Of(StationEvent::Kind::kEnded);
  ASSERT_EQ(ended.size(), 1U);
  EXPECT_EQ(ended[0].unit.state, param.state);
  const bool unplugged = param.state == UnitState::kUnplugged;
  const Lines said = unplugged ? Lines{"unplugged while the device was unpacking res.lzma"} : Lines{};
  EXPECT_EQ(records[0]["message"].get<Lines>(), said);
  EXPECT_EQ(ended[0].unit.messages, said);
  EXPECT_EQ(counters.failed, unplugged ? 1 : 0);
  if (param.arrivals >= 0) {
    EXPECT_EQ(static_cast<int>(events.Of(StationEvent::Kind::kArrived).size()), param.arrivals);
  }
}

// A device of the pair in the unit's port, under another path, arriving at `at_ms`.
std::string BackInPort(int at_ms) {
  return R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:back","port":"1-1.0",)"
         R"("arrive":)" +
         std::to_string(at_ms) + "}";
}

const std::string kBackDuringPause = BackInPort(6000);
const std::string kBackWithinWait = BackInPort(40'000);
const std::string kBackTooLate = BackInPort(90'000);

INSTANTIATE_TEST_SUITE_P(Station, PauseDepartureTest,
                         ::testing::Values(PauseDepartureCase{"NeverBack", "", "failed", UnitState::kUnplugged, 1},
                                           PauseDepartureCase{"BackDuringThePause", kBackDuringPause.c_str(), "passed",
                                                              UnitState::kPassed, 1},
                                           PauseDepartureCase{"BackWithinTheRestartWait", kBackWithinWait.c_str(),
                                                              "passed", UnitState::kPassed, 1},
                                           PauseDepartureCase{"BackTooLate", kBackTooLate.c_str(), "failed",
                                                              UnitState::kUnplugged, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit refused its status seven times (a failure) and passed on Retry failed is one unit,
// passed: the counters count units, not attempts.
TEST_F(StationTest, AUnitPassedOnRetryCountsOnceAsPassed) {
  SimBench bench(
      Devices({Device(0, R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3,"count":7}])"), Device(1)}));
  auto station = MakeStation(bench);
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 2);
  station->WaitUntilIdle();
  EXPECT_EQ(station->Counters().failed, 1);
  ASSERT_EQ(station->RetryFailed(), 1);
  station->WaitUntilIdle();
  const StationCounters counters = station->Counters();
  station->End();
  EXPECT_EQ(counters.passed, 2);
  EXPECT_EQ(counters.failed, 0);
  EXPECT_EQ(YieldText(counters), "50% first pass, 100% final");
}

// A device that takes the data and never answers the status request: a unit stopped while it
// asks waits out the step's seven sendings of 3 s.
std::string SilentStatusDevice(int number) {
  return Device(number, R"(,"rules":[{"command":"0x3300","answer":"silent"}])");
}

struct StopCase {
  const char* name;
  bool second_stop;
  // The unit has ended by then, on the station's clock. Cut, it sends nothing more; time may still
  // reach the end of the sending it was in (about 6.1 s), never the next one.
  double most_ms;
};

// Stopped once, a unit asked for its status by a silent device keeps the protocol: it waits out
// the repeats, and ends cancelled, not failed. Stopped twice, its waits end at once: nothing more
// is sent, the device is closed, and it ends cancelled as well.
TEST_F(StationTest, AStopWaitsForASilentDeviceAndASecondStopCutsTheWaitShort) {
  const StopCase cases[] = {{"one stop", false, 25000}, {"two stops", true, 6500}};
  for (const StopCase& stop : cases) {
    SCOPED_TRACE(stop.name);
    TempDir folder;
    StationOptions options = Options();
    options.record_path = folder.Path("record.jsonl");
    SimBench bench(Devices({SilentStatusDevice(0)}));
    auto station = MakeStation(bench, options);
    station->Rescan();
    TimeHold time(bench.clock());
    ASSERT_EQ(station->StartIdle(), 1);
    time.Pass(5000);  // the data went over; the status request is in its second sending
    station->Stop();
    time.Pass(1);
    EXPECT_EQ(StoppingText(station->Snapshot(), "press Ctrl+C"),
              "stopping: 1 unit waiting for a silent device, up to 17 s; press Ctrl+C again to cut them off");
    EXPECT_EQ(ClosingText(station->Snapshot(), "press Stop"),
              "The window closes once every unit has ended: 1 unit waiting for a silent device, up to 17 s; press "
              "Stop again to cut them off.");
    EXPECT_EQ(ActivityText(station->Snapshot().at(0)), "no answer \u2014 repeat 2 of 7");
    const std::size_t before_cut = ConversationOf(bench, "sim:0").size();
    if (!stop.second_stop) {
      time.Pass(3000);  // the slot follows the repeats of a stopped unit too
      EXPECT_EQ(ActivityText(station->Snapshot().at(0)), "no answer \u2014 repeat 3 of 7");
    }
    if (stop.second_stop) station->Stop();
    time.Release();
    station->WaitUntilIdle();
    EXPECT_LE(bench.clock().NowMs(), stop.most_ms);
    EXPECT_EQ(station->Snapshot().at(0).state, UnitState::kCancelled);
    station->End();

    const Lines conversation = ConversationOf(bench, "sim:0");
    ASSERT_GE(conversation.size(), before_cut);
    const Lines after_cut(conversation.begin() + static_cast<long>(before_cut), conversation.end());
    const int writes = static_cast<int>(std::count_if(after_cut.begin(), after_cut.end(), [](const std::string& line) {
      return line.find(R"("op":"write")") != std::string::npos;
    }));
    EXPECT_EQ(writes, stop.second_stop ? 0 : 5) << "the status sendings after the stop";
    EXPECT_NE(std::find(after_cut.begin(), after_cut.end(), R"({"op":"close"})"), after_cut.end());
    auto records = ReadJsonLines(options.record_path);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["result"], "cancelled");
    EXPECT_EQ(records[0]["files"][0]["result"], "cut short");
    if (stop.second_stop) {
      EXPECT_EQ(records[0]["messages"].size(), 0U) << records[0].dump();
    }
    EXPECT_TRUE(bench.LibraryReleased());
  }
}

}  // namespace
}  // namespace pellar::testing

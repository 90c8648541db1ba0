// What a slot tells at each moment of a unit's course, on virtual time: a silent device's repeats,
// the pause after a ".lzma" file counting down, rate and time left unknown once nothing moved for
// two seconds, the elapsed time, and where a failed unit stopped.
#include <gtest/gtest.h>

#include "station/station_fixture.h"
#include "station/unit_wording.h"

namespace pellar::testing {
namespace {

struct Moment {
  int at_ms;             // on the station's clock, from the start of the unit
  const char* activity;  // ActivityText
  const char* rate;      // RateText, or nullptr for any known rate
  const char* left;      // LeftText, or nullptr for any known time
  const char* elapsed;
};

// The list is app.bin (2500 bytes, 3 packets) and res.lzma (700 bytes, then an 8 s pause). The
// device leaves the second packet of app.bin unanswered twice: two reads of 3 s each, with a
// repeat after each, before it answers.
TEST_F(StationTest, ASlotTellsWhatItsUnitDoesAtEachMoment) {
  SimBench bench(Devices({Device(1, R"(,"rules":[{"command":"0x3200","answer":"silent","after":1,"count":2}])")}));
  auto station = MakeStation(bench);
  TimeHold time(bench.clock());
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 1);
  const Moment moments[] = {
      {20, "sending app.bin (1 of 2)", "\u2014", "\u2014 left", "0:00"},  // no byte yet
      {50, "sending app.bin (1 of 2)", nullptr, nullptr, "0:00"},
      {2100, "sending app.bin (1 of 2)", "\u2014", "\u2014 left", "0:02"},  // 2 s in a silent read
      {3100, "no answer \u2014 repeat 2 of 7", "\u2014", "\u2014 left", "0:03"},
      {6400, "no answer \u2014 repeat 3 of 7", "\u2014", "\u2014 left", "0:06"},
      {6500, "sending app.bin (1 of 2)", nullptr, nullptr, "0:07"},
      {7000, "device unpacking \u2014 8 s, do not unplug", "\u2014", "0:08 left", "0:07"},
      {12'000, "device unpacking \u2014 3 s, do not unplug", "\u2014", "0:03 left", "0:12"},
  };
  int now_ms = 0;
  for (const Moment& moment : moments) {
    time.Pass(moment.at_ms - now_ms);
    now_ms = moment.at_ms;
    const UnitSnapshot unit = station->Snapshot().at(0);
    SCOPED_TRACE(moment.at_ms);
    EXPECT_EQ(unit.state, UnitState::kRunning);
    EXPECT_EQ(ActivityText(unit), moment.activity);
    if (moment.rate != nullptr) EXPECT_EQ(RateText(unit), moment.rate);
    else EXPECT_GT(unit.rate, 0);
    if (moment.left != nullptr) EXPECT_EQ(LeftText(unit), moment.left);
    else EXPECT_GT(unit.seconds_left, 8) << "the bytes left and the pause to come";
    EXPECT_EQ(ElapsedText(unit), moment.elapsed);
  }
  time.Pass(4000);
  const UnitSnapshot ended = station->Snapshot().at(0);
  EXPECT_EQ(ended.state, UnitState::kPassed);
  EXPECT_EQ(ActivityText(ended), "");
  EXPECT_EQ(VerdictText(ended), "remove: good");
  EXPECT_EQ(ElapsedText(ended), "0:15");
  EXPECT_EQ(UnitPercent(ended), 100);
  time.Pass(60'000);
  EXPECT_EQ(ElapsedText(station->Snapshot().at(0)), "0:15");  // fixed at its end
}

// A unit that failed keeps its bar and bytes where it stopped: here every byte of app.bin was sent
// and only its status step was refused.
TEST_F(StationTest, AFailedSlotKeepsWhereItsUnitStopped) {
  SimBench bench(Devices({Device(1, R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3}])")}));
  auto station = MakeStation(bench);
  station->Rescan();
  station->StartIdle();
  station->WaitUntilIdle();
  const UnitSnapshot unit = station->Snapshot().at(0);
  EXPECT_EQ(unit.state, UnitState::kFailed);
  EXPECT_EQ(unit.unit_sent, 2500);
  EXPECT_EQ(unit.sent, 2500);
  EXPECT_EQ(UnitPercent(unit), 78);
  EXPECT_EQ(VerdictText(unit), "remove: reject");
  EXPECT_EQ(RateText(unit), "\u2014");
}

// The advice an operator acts on: only a unit that failed on its own is a reject; a stopped one
// can be flashed again.
TEST(VerdictText, OnlyAUnitThatFailedOnItsOwnIsAReject) {
  struct Case {
    UnitState state;
    bool attached;
    const char* verdict;
  };
  const Case cases[] = {
      {UnitState::kPassed, true, "remove: good"},
      {UnitState::kPassed, false, "removed: good"},
      {UnitState::kFailed, true, "remove: reject"},
      {UnitState::kFailed, false, "removed: reject"},
      {UnitState::kCancelled, true, "not flashed \u2014 retry or remove"},
      {UnitState::kCancelled, false, "removed: not flashed"},
      {UnitState::kUnplugged, false, "not flashed"},
      {UnitState::kRunning, true, ""},
  };
  for (const Case& test : cases) {
    UnitSnapshot unit;
    unit.state = test.state;
    unit.attached = test.attached;
    EXPECT_EQ(VerdictText(unit), test.verdict) << UnitStateName(test.state) << (test.attached ? " attached" : "");
  }
}

// A good unit whose label did not print stays good; the operator is told to reprint it.
TEST(ResultText, AGoodUnitSaysWhatBecameOfItsLabel) {
  const std::pair<LabelPrintState, const char*> cases[] = {
      {LabelPrintState::kNone, "remove: good"},
      {LabelPrintState::kPending, "remove: good \u00b7 printing label"},
      {LabelPrintState::kPrinted, "remove: good"},
      {LabelPrintState::kUnprinted, "remove: good \u00b7 label not printed \u2014 reprint"},
  };
  for (const auto& [state, text] : cases) {
    UnitSnapshot unit;
    unit.state = UnitState::kPassed;
    unit.attached = true;
    unit.label_print = state;
    EXPECT_EQ(ResultText(unit), text);
  }
}

}  // namespace
}  // namespace pellar::testing

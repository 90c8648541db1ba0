// The station's lines on a terminal too small for all of them: they fit its width, and when its
// height cannot hold every slot, the slots that need the operator stay in sight.
#include "cli/station_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/station_display.h"
#include "cli/station_json_events.h"
#include "cli/text_table.h"

namespace pellar::cli {
namespace {

UnitSnapshot Unit(const std::string& port, UnitState state) {
  UnitSnapshot unit;
  unit.slot = unit.port = port;
  unit.state = state;
  unit.attached = state != UnitState::kEmpty && state != UnitState::kUnplugged;
  unit.unit_size = 1000;
  unit.unit_sent = state == UnitState::kPassed ? 1000 : 400;
  return unit;
}

TEST(StationLines, ATerminalTooShortKeepsTheSlotsThatNeedTheOperator) {
  std::vector<UnitSnapshot> units;
  for (int n = 1; n <= 8; ++n) units.push_back(Unit("1-1." + std::to_string(n), UnitState::kPassed));
  units[2].state = UnitState::kFailed;
  units[5].state = UnitState::kRunning;
  units[7].state = UnitState::kEmpty;
  const std::vector<std::string> lines = FrameLines(units, {}, TerminalSize{60, 6}, false);
  ASSERT_EQ(lines.size(), 5U);  // the last row stays for the cursor
  EXPECT_EQ(lines[0].rfind("1-1.1  passed", 0), 0U) << lines[0];
  EXPECT_EQ(lines[1].rfind("1-1.3  failed", 0), 0U) << lines[1];
  EXPECT_EQ(lines[2].rfind("1-1.6  running", 0), 0U) << lines[2];
  EXPECT_EQ(lines[3], "\u2026 5 more: 4 passed, 1 no device");
  EXPECT_EQ(lines[4].rfind("passed 0, failed 0", 0), 0U) << lines[4];
  // When the program ends, every slot, whatever the height.
  EXPECT_EQ(FrameLines(units, {}, TerminalSize{60, 6}, true).size(), 9U);
}

// On a busy line the units that wait for the operator (to be taken out, or retried) are never the
// ones folded behind running ones.
TEST(StationLines, AShortTerminalShowsFailedUnpluggedAndCancelledBeforeRunningOnes) {
  std::vector<UnitSnapshot> units;
  for (int n = 1; n <= 12; ++n) units.push_back(Unit("1-1." + std::to_string(n), UnitState::kRunning));
  units[4].state = UnitState::kIdle;
  units[7].state = UnitState::kCancelled;
  units[9].state = UnitState::kFailed;
  units[10].state = UnitState::kUnplugged;
  const std::vector<std::string> lines = FrameLines(units, {}, TerminalSize{60, 7}, false);
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[0].rfind("1-1.1   running", 0), 0U) << lines[0];
  EXPECT_EQ(lines[1].rfind("1-1.8   cancelled", 0), 0U) << lines[1];
  EXPECT_EQ(lines[2].rfind("1-1.10  failed", 0), 0U) << lines[2];
  EXPECT_EQ(lines[3].rfind("1-1.11  unplugged", 0), 0U) << lines[3];
  EXPECT_EQ(lines[4], "\u2026 8 more: 7 running, 1 idle");
}

// Written to a log (not a terminal), an unplugged unit's end says so, not only the transfer's error.
TEST(StationLines, APlainLogLineOfAnUnpluggedUnitSaysUnplugged) {
  std::ostringstream log;
  StationDisplay display(log, false, [] { return TerminalSize{80, 24}; });
  UnitSnapshot unit = Unit("1-1.4", UnitState::kUnplugged);
  unit.path = "sim:3";
  unit.messages = {"send ota pack failed!", "the device was unplugged during the update"};
  display.OnEvent({StationEvent::Kind::kEnded, unit, "failed"});
  EXPECT_EQ(log.str(), "1-1.4 sim:3: ended: failed, unplugged (send ota pack failed!)\n");
}

// A label that did not print: the unit's line says so and why, the summary counts it, and the
// --json stream has its own event.
TEST(StationLines, AnUnprintedLabelIsOnTheLineTheSummaryAndTheJsonEvents) {
  UnitSnapshot unit = Unit("1-1", UnitState::kPassed);
  unit.id = "u1";
  unit.label_print = LabelPrintState::kUnprinted;
  unit.label_problem = "printer zebra is away";
  const std::string line = SlotLine(unit, 4, 200);
  EXPECT_NE(line.find("remove: good \u00b7 label not printed \u2014 reprint"), std::string::npos) << line;
  EXPECT_NE(line.find("printer zebra is away"), std::string::npos) << line;
  StationCounters counters;
  counters.passed = 1;
  counters.labels_unprinted = 1;
  EXPECT_NE(SummaryLine(counters).find(", labels not printed 1"), std::string::npos);

  std::ostringstream out;
  StationJsonEvents events(out);
  events.OnEvent({StationEvent::Kind::kLabel, unit, "printer-away: printer zebra is away"});
  const nlohmann::json event = nlohmann::json::parse(out.str());
  EXPECT_EQ(event["event"], "label");
  EXPECT_EQ(event["unit"], "u1");
  EXPECT_EQ(event["printed"], false);
  EXPECT_EQ(event["fate"], "printer-away");
  EXPECT_EQ(event["text"], "printer-away: printer zebra is away");
}

TEST(StationLines, LinesFitTheWidthWideCharactersIncluded) {
  UnitSnapshot unit = Unit("1-1.1", UnitState::kFailed);
  unit.label = "工位1";
  unit.messages = {"get the ota status failed!"};
  unit.product = "相机";
  unit.path = "/dev/hidraw4";
  for (std::size_t columns : {20U, 39U, 79U}) {
    const std::string line = SlotLine(unit, 0, columns);
    EXPECT_LE(DisplayWidth(line), columns) << line;
    EXPECT_EQ(line.rfind("工位1 1-1.1  failed", 0), 0U) << line;
  }
  EXPECT_EQ(FitToWidth("相机相机", 5), "相机\u2026");
  EXPECT_EQ(FitToWidth("相机", 4), "相机");
}

}  // namespace
}  // namespace pellar::cli

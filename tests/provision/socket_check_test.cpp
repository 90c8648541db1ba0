// A bad socket found by the station itself: its store watch runs the last day's report for its own
// station, and the station's view of the flagged slot says "check socket".
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/process_identity.h"
#include "cli/station_lines.h"
#include "provision/store_watch.h"
#include "station/socket_marks.h"
#include "support/refusing_store.h"
#include "support/temp_dir.h"

namespace pellar::testing {
namespace {

// One slot's units: `failing` of `units` fail their first (and only) attempt.
struct SlotPlan {
  const char* station;
  const char* port;
  const char* label;
  int units;
  int failing;
};

// Six slots of one station, each failing 2 of its 25 units; the bad one, if any, 12.
std::vector<SlotPlan> StationSlots(const char* station, const char* bad_port) {
  std::vector<SlotPlan> slots;
  const char* ports[] = {"1-1.1", "1-1.2", "1-1.3", "1-1.4", "1-2.1", "1-2.2"};
  const char* labels[] = {"A1", "A2", "A3", "A4", "B1", "B2"};
  for (int slot = 0; slot < 6; ++slot) {
    const bool bad = bad_port != nullptr && std::string(ports[slot]) == bad_port;
    slots.push_back({station, ports[slot], labels[slot], 25, bad ? 12 : 2});
  }
  return slots;
}

class SocketCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { Open("units.db"); }

  // A new store in the folder, as this process's run of line3.
  void Open(const std::string& name) {
    std::string error;
    path_ = folder_.Path(name);
    store_ = OpenUnitStore(path_, &error);
    ASSERT_TRUE(store_) << error;
    ASSERT_TRUE(store_->BeginRun({"run-1", "line3", "host", static_cast<int>(getpid()), "", "", ""}, &error)) << error;
  }

  // Every unit of the plans, started in the last hours (`hours_ago` back at the earliest).
  void Seed(const std::vector<SlotPlan>& slots, double hours_ago = 2) {
    std::int64_t at = NowMilliseconds() - static_cast<std::int64_t>(hours_ago * 3600 * 1000);
    for (const SlotPlan& slot : slots)
      for (int unit = 0; unit < slot.units; ++unit) Store(slot, unit < slot.failing, at += 1000);
  }

  void Store(const SlotPlan& slot, bool failed, std::int64_t started_ms) {
    UnitRow row;
    row.id = NewUuid();
    row.run_id = "run-1";
    row.station = slot.station;
    row.port = slot.port;
    row.label = slot.label;
    row.path = std::string("/dev/hidraw-") + slot.port;
    row.device_unit = row.id;
    row.attempt = 1;
    row.result = UnitResult::kRunning;
    row.started = IsoTimeUtc(started_ms);
    row.record = "{}";
    std::string error;
    ASSERT_TRUE(store_->StartUnit(row, &error)) << error;
    row.result = failed ? UnitResult::kFailed : UnitResult::kPassed;
    row.code = failed ? FailureCode::kDataRefused : FailureCode::kNone;
    row.ended = IsoTimeUtc(started_ms + 30000);
    ASSERT_TRUE(store_->EndUnit(row, {}, &error)) << error;
  }

  TempDir folder_;
  std::string path_;
  std::unique_ptr<UnitStore> store_;
};

std::vector<std::string> Ports(const std::vector<FlaggedSlot>& flagged) {
  std::vector<std::string> ports;
  for (const FlaggedSlot& slot : flagged) ports.push_back(slot.port);
  return ports;
}

TEST_F(SocketCheckTest, TheWatchFlagsTheSlotThatFailsFarMoreOftenAndItsLineSaysCheckSocket) {
  Seed(StationSlots("line3", "1-1.3"));
  StoreWatch watch(*store_, nullptr, {}, 20);
  watch.CheckSockets(SocketCheck("line3", ReportStoreAt(path_)), 20);
  watch.Start();  // the report runs on the watch's own thread, on a connection of its own
  for (int look = 0; look < 500 && watch.View().sockets_to_check.empty(); ++look) usleep(10'000);
  const std::vector<FlaggedSlot> flagged = watch.View().sockets_to_check;
  ASSERT_EQ(Ports(flagged), std::vector<std::string>{"1-1.3"});
  EXPECT_EQ(flagged[0].label, "A3");
  EXPECT_NE(flagged[0].why.find("first-pass yield 52.0% of 25 units"), std::string::npos) << flagged[0].why;

  std::vector<UnitSnapshot> units(2);
  units[0].slot = units[0].port = "1-1.3";
  units[0].label = "A3";
  units[0].state = UnitState::kEmpty;
  units[1].slot = units[1].port = "1-1.4";
  units[1].label = "A4";
  units[1].state = UnitState::kEmpty;
  units[1].check_socket = "an earlier look's reason";  // flagged no more: cleared
  MarkSocketsToCheck(units, flagged);
  EXPECT_EQ(units[0].check_socket, flagged[0].why);
  EXPECT_EQ(units[1].check_socket, "");
  EXPECT_NE(cli::SlotLine(units[0], 8, 100).find("check socket"), std::string::npos) << cli::SlotLine(units[0], 8, 100);
  EXPECT_EQ(cli::SlotLine(units[1], 8, 100).find("check socket"), std::string::npos) << cli::SlotLine(units[1], 8, 100);

  // Good units in the slot since (12 of 125 failed against 10 of 125): a later look no longer flags it.
  Seed({{"line3", "1-1.3", "A3", 100, 0}}, 1);
  for (int look = 0; look < 500 && !watch.View().sockets_to_check.empty(); ++look) usleep(10'000);
  EXPECT_TRUE(watch.View().sockets_to_check.empty());
}

// Only this station's last day counts: a fair line, another station's bad socket, or a bad
// socket of two days ago flags nothing here.
TEST_F(SocketCheckTest, OnlyThisStationsLastDayIsJudged) {
  struct Case {
    const char* name;
    std::vector<SlotPlan> slots;
    double hours_ago;
    std::vector<std::string> flagged;
  };
  std::vector<SlotPlan> both = StationSlots("line3", nullptr);
  for (const SlotPlan& slot : StationSlots("line4", "1-1.3")) both.push_back(slot);
  const Case cases[] = {
      {"a fair line", StationSlots("line3", nullptr), 2, {}},
      {"another station's bad socket", both, 2, {}},
      {"a bad socket of two days ago", StationSlots("line3", "1-1.3"), 48, {}},
      {"a bad socket of today", StationSlots("line3", "1-1.3"), 2, {"1-1.3"}},
  };
  for (const Case& c : cases) {
    Open(std::string(c.name) + ".db");
    Seed(c.slots, c.hours_ago);
    StoreWatch watch(*store_, nullptr, {}, 1000);
    watch.CheckSockets(SocketCheck("line3", ReportStoreAt(path_)), 1000);
    watch.LookAtSocketsNow();
    EXPECT_EQ(Ports(watch.View().sockets_to_check), c.flagged) << c.name;
  }
}

TEST_F(SocketCheckTest, AStoreThatDoesNotAnswerKeepsTheLastSet) {
  Seed(StationSlots("line3", "1-1.3"));
  auto away = std::make_shared<RefusingStore>(std::shared_ptr<UnitStore>(std::move(store_)));
  bool opens = true;
  StoreWatch watch(*away, nullptr, {}, 1000);
  watch.CheckSockets(SocketCheck("line3",
                                 [&](std::string* error) -> std::shared_ptr<UnitStore> {
                                   if (opens) return away;
                                   *error = "no connection";
                                   return nullptr;
                                 }),
                     1000);
  watch.LookAtSocketsNow();
  ASSERT_EQ(Ports(watch.View().sockets_to_check), std::vector<std::string>{"1-1.3"});
  away->reports_away = true;  // the report fails on the open connection
  watch.LookAtSocketsNow();
  EXPECT_EQ(Ports(watch.View().sockets_to_check), std::vector<std::string>{"1-1.3"});
  opens = false;  // and a new one cannot be made
  watch.LookAtSocketsNow();
  EXPECT_EQ(Ports(watch.View().sockets_to_check), std::vector<std::string>{"1-1.3"});
}

}  // namespace
}  // namespace pellar::testing

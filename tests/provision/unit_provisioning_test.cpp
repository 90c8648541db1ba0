/*
 * Tests provisioning a unit once its update has passed. Values are claimed from a counter and a
 * pool in a file store, written to a simulated device through PortDeviceLink and read back, and
 * each claim is settled so the store shows what became free, bound or void. Provision follows the
 * station's order: read the identity the device carries, start the unit row, provision, then end
 * the row with the outcome's settlements. ProvisionStore gives each test a fresh store, and Status
 * prints each source's counts as comparable lines. The cases cover failures before and after
 * values reach the device, a stop mid-unit, an exhausted counter, rework, and a device restarting
 * after its update.
 */
#include "provision/unit_provisioning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "device/command_codes.h"
#include "provision/port_device_link.h"
#include "support/sim_bench.h"
#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::SimBench;
using testing::TempDir;

// Looks up a field of kDeviceFields by name, returning null when no field has that name.
const DeviceField* Named(std::string_view name) {
  for (const DeviceField& field : kDeviceFields)
    if (name == field.name) return &field;
  return nullptr;
}

// Every counter here is "sn" with format SN-{n:04}, starting at 1, and only its last value varies,
// so SN-0001 is the first value issued.
FieldAssignment Counter(const char* field, std::int64_t last) {
  FieldAssignment assignment;
  assignment.field = Named(field);
  assignment.source = FieldAssignment::Source::kCounter;
  assignment.counter = {"sn", "SN-{n:04}", 1, last};
  return assignment;
}

FieldAssignment Pool(const char* field, const char* column) {
  FieldAssignment assignment;
  assignment.field = Named(field);
  assignment.source = FieldAssignment::Source::kPool;
  assignment.pool = "cmei";
  assignment.column = column;
  return assignment;
}

// Only the field and its text are set. The source stays at its default, which is how these plans
// give a field a fixed text.
FieldAssignment Text(const char* field, const char* text) {
  FieldAssignment assignment;
  assignment.field = Named(field);
  assignment.text = text;
  return assignment;
}

// A store with one counter ("sn", SN-0001 to SN-<last>) and one pool of two rows ("cmei").
class ProvisionStore {
 public:
  // Opens a fresh file store in its own folder, begins run-1, and defines counter sn from 1 to
  // counter_last and pool cmei with two (CMEI, AppKey) rows. A full plan can therefore provision
  // two units before the pool runs out.
  explicit ProvisionStore(std::int64_t counter_last = 99) {
    std::string error;
    store_ = OpenUnitStore(folder_.Path("units.db"), &error);
    EXPECT_TRUE(store_) << error;
    StationRun run;
    run.run_id = "run-1";
    run.station = "test";
    run.host = "host";
    run.pid = getpid();
    EXPECT_TRUE(store_->BeginRun(run, &error)) << error;
    EXPECT_TRUE(store_->DefineCounter({"sn", "SN-{n:04}", 1, counter_last}, &error)) << error;
    EXPECT_TRUE(store_->ImportPool("cmei", {"CMEI", "AppKey"},
                                   {{"860000000000001", "key-1"}, {"860000000000002", "key-2"}}, &error))
        << error;
  }
  UnitStore& operator*() { return *store_; }
  UnitStore* operator->() { return store_.get(); }

  // "counter sn: free 98 claimed 0 bound 1 void 0" for each counter and pool.
  std::vector<std::string> Status() {
    std::string error;
    // A failed read records a test failure and yields no lines, so later comparisons fail instead
    // of reading an empty optional.
    std::optional<std::vector<SourceStatus>> status = store_->Status(std::nullopt, &error);
    EXPECT_TRUE(status) << error;
    std::vector<std::string> lines;
    for (const SourceStatus& source : status.value_or(std::vector<SourceStatus>{}))
      lines.push_back(source.kind + " " + source.name + ": free " + std::to_string(source.free) + " claimed " +
                      std::to_string(source.claimed) + " bound " + std::to_string(source.bound) + " void " +
                      std::to_string(source.void_count));
    return lines;
  }

 private:
  TempDir folder_;
  std::unique_ptr<UnitStore> store_;
};

// The result text must be one ParseUnitResult knows, since value() is taken unchecked. Every
// result except running gets an end time.
UnitRow Row(const std::string& id, const std::string& result) {
  UnitRow row;
  row.id = id;
  row.run_id = "run-1";
  row.port = "1-1";
  row.path = "sim:0";
  row.result = ParseUnitResult(result).value();
  row.started = "2026-12-12T10:00:00.000Z";
  if (result != "running") row.ended = "2026-12-12T10:01:00.000Z";
  return row;
}

// One unit provisioned on the first simulated device, as the station does after a passed update.
struct UnitRun {
  IdentityBefore before;
  ProvisionOutcome outcome;
};

// The identity is read first, opening the device through the link. Next the unit row is started,
// which ProvisionUnit's claims need. Last, EndUnit applies the settlements, so the counts settle
// only then. The SN column is filled only when the outcome wrote an SN. When given, stopped is the
// link's stop test.
UnitRun Provision(SimBench& bench, ProvisionStore& store, const ProvisionPlan& plan, const std::string& unit_id,
                  const std::function<bool()>& stopped = {}) {
  DeviceContext& context = bench.context();
  PortDeviceLink link(context, bench.sim(), {0x1234, 0x5678}, "1-1", "sim:0", {stopped, {}, {}});
  UnitRun run;
  run.before = ReadIdentityBefore(
      context, [&link] { return link.Open(); }, plan, *store);
  std::string error;
  EXPECT_TRUE(store->StartUnit(Row(unit_id, "running"), &error)) << error;
  run.outcome = ProvisionUnit(context, link, plan, *store, unit_id, run.before);
  UnitRow row = Row(unit_id, run.outcome.result == ProvisionOutcome::Result::kPassed ? "passed" : "failed");
  row.fields = run.outcome.fields;
  if (run.outcome.fields.contains("SN")) row.sn = run.outcome.fields.at("SN");
  EXPECT_TRUE(store->EndUnit(row, run.outcome.settlements, &error)) << error;
  return run;
}

// Builds a one-device simulator description for VID 0x1234 and PID 0x5678 on port 1-1, with the
// given fields and answer rules. The text in more is spliced inside the device object, so it must
// begin with a comma.
std::string Device(const std::string& fields, const std::string& rules = "[]", const std::string& more = "") {
  return R"({"devices":[{"vid":"0x1234","pid":"0x5678","port":"1-1","fields":)" + fields + R"(,"rules":)" + rules +
         more + "}]}";
}

// SN comes from the counter, CMEI and AppKey from the same pool row, and Model from fixed text.
// Version 2.1.0 is expected before any value is claimed.
const ProvisionPlan kFullPlan{
    {Counter("SN", 99), Pool("CMEI", "CMEI"), Text("Model", "CAM-1"), Pool("AppKey", "AppKey")}, std::string("2.1.0")};

struct ProvisionCase {
  const char* name;
  std::string device;
  ProvisionOutcome::Result result;
  std::vector<std::string> messages;
  std::vector<std::string> status;  // counter, then pool
};

void PrintTo(const ProvisionCase& c, std::ostream* out) { *out << c.name; }

class ProvisionFlow : public ::testing::TestWithParam<ProvisionCase> {};

// Whatever the outcome, the library must be released. On a pass, the device holds the first
// counter value and the first pool row. In Status, a value never claimed stays free, one written
// and confirmed is bound, and one that may have reached the device in a failed unit is void.
TEST_P(ProvisionFlow, SpendsAValueOnlyWhereItMayHaveReachedTheDevice) {
  const ProvisionCase& c = GetParam();
  SimBench bench(c.device);
  ProvisionStore store;
  UnitRun run = Provision(bench, store, kFullPlan, "unit-1");
  EXPECT_EQ(run.outcome.result, c.result);
  EXPECT_EQ(run.outcome.messages, c.messages);
  EXPECT_EQ(store.Status(), c.status);
  EXPECT_TRUE(bench.LibraryReleased());
  if (c.result == ProvisionOutcome::Result::kPassed) {
    EXPECT_EQ(bench.sim().Field(0, "SN"), "SN-0001");
    EXPECT_EQ(bench.sim().Field(0, "CMEI"), "860000000000001");
    EXPECT_EQ(bench.sim().Field(0, "AppKey"), "key-1");
    EXPECT_EQ(bench.sim().Field(0, "Model"), "CAM-1");
    EXPECT_EQ(run.outcome.fields.size(), 4U);
  }
}

// Carries the expected version and no other field, so the unit is new and gets every value.
const std::string kNewUnit = R"({"Version":"2.1.0"})";

// A wrong or missing version fails before any claim, leaving 99 sn and 2 cmei free. A read-back
// mismatch voids both claimed values. When the SN write is refused, only sn is voided and the pool
// row goes back free, since none of it was sent. An unanswered CMEI write voids both, since SN was
// already sent and CMEI may have arrived. The messages are the device layer's own texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionFlow,
    ::testing::Values(
        ProvisionCase{"NewUnitGetsEveryValue",
                      Device(kNewUnit),
                      ProvisionOutcome::Result::kPassed,
                      {},
                      {"counter sn: free 98 claimed 0 bound 1 void 0", "pool cmei: free 1 claimed 0 bound 1 void 0"}},
        ProvisionCase{"WrongVersionSpendsNothing",
                      Device(R"({"Version":"2.0.9"})"),
                      ProvisionOutcome::Result::kFailed,
                      {"version is \"2.0.9\", expected \"2.1.0\""},
                      {"counter sn: free 99 claimed 0 bound 0 void 0", "pool cmei: free 2 claimed 0 bound 0 void 0"}},
        ProvisionCase{"NoVersionSpendsNothing",
                      Device("{}"),
                      ProvisionOutcome::Result::kFailed,
                      {"读版本号失败!"},
                      {"counter sn: free 99 claimed 0 bound 0 void 0", "pool cmei: free 2 claimed 0 bound 0 void 0"}},
        ProvisionCase{"ReadBackOtherVoidsWhatWasSent",
                      Device(kNewUnit, R"([{"command":"0x2F10","answer":"reply","payload":"860000000000009"}])"),
                      ProvisionOutcome::Result::kFailed,
                      {"CMEI reads back as \"860000000000009\", not \"860000000000001\""},
                      {"counter sn: free 98 claimed 0 bound 0 void 1", "pool cmei: free 1 claimed 0 bound 0 void 1"}},
        ProvisionCase{"RefusedWriteVoidsItsValue",
                      Device(kNewUnit, R"([{"command":"0x2011","answer":"refuse","status":3}])"),
                      ProvisionOutcome::Result::kFailed,
                      {"写入SN失败!"},
                      {"counter sn: free 98 claimed 0 bound 0 void 1", "pool cmei: free 2 claimed 0 bound 0 void 0"}},
        ProvisionCase{"UnansweredWriteVoidsItsValueOnly",
                      Device(kNewUnit, R"([{"command":"0x2F11","answer":"silent"}])"),
                      ProvisionOutcome::Result::kFailed,
                      {"写入CMEI失败!"},
                      {"counter sn: free 98 claimed 0 bound 0 void 1", "pool cmei: free 1 claimed 0 bound 0 void 1"}}),
    [](const auto& info) { return info.param.name; });

// The phase callback sets stop once the link reports reading the version. That happens after both
// values are claimed, so the unit is cancelled with two settlements that return both values free,
// and SN is never written.
TEST(Provisioning, AStopBetweenClaimAndWriteGivesTheValuesBack) {
  SimBench bench(Device(kNewUnit));
  ProvisionStore store;
  bool stop = false;
  ProvisionPlan plan = kFullPlan;
  DeviceContext& context = bench.context();
  PortDeviceLink link(
      context, bench.sim(), {0x1234, 0x5678}, "1-1", "sim:0",
      {[&stop] { return stop; }, [&stop](const std::string& phase) { stop |= phase == "reading the version"; }, {}});
  std::string error;
  ASSERT_TRUE(store->StartUnit(Row("unit-1", "running"), &error)) << error;
  ProvisionOutcome outcome = ProvisionUnit(context, link, plan, *store, "unit-1", IdentityBefore{});
  EXPECT_EQ(outcome.result, ProvisionOutcome::Result::kCancelled);
  ASSERT_EQ(outcome.settlements.size(), 2U);
  ASSERT_TRUE(store->EndUnit(Row("unit-1", "cancelled"), outcome.settlements, &error)) << error;
  EXPECT_EQ(store.Status(), (std::vector<std::string>{"counter sn: free 99 claimed 0 bound 0 void 0",
                                                      "pool cmei: free 2 claimed 0 bound 0 void 0"}));
  EXPECT_FALSE(bench.sim().Field(0, "SN"));
}

// With the counter ending at 1, unit-1 takes SN-0001, so unit-2 finds sn exhausted. It fails with
// a message naming sn, sends nothing, settles nothing, and leaves the remaining pool row free.
TEST(Provisioning, AnExhaustedCounterStopsTheUnitBeforeAnythingIsSent) {
  SimBench bench(R"({"devices":[{"vid":"0x1234","pid":"0x5678","port":"1-1","fields":{"Version":"2.1.0"}},
                                {"vid":"0x1234","pid":"0x5678","port":"1-2","path":"sim:1","fields":{"Version":"2.1.0"}}]})");
  ProvisionStore store(1);
  EXPECT_EQ(Provision(bench, store, kFullPlan, "unit-1").outcome.result, ProvisionOutcome::Result::kPassed);
  DeviceContext& context = bench.context();
  PortDeviceLink second(context, bench.sim(), {0x1234, 0x5678}, "1-2", "sim:1", {});
  ProvisionOutcome outcome = ProvisionUnit(context, second, kFullPlan, *store, "unit-2", IdentityBefore{});
  EXPECT_EQ(outcome.result, ProvisionOutcome::Result::kExhausted);
  ASSERT_EQ(outcome.messages.size(), 1U);
  EXPECT_NE(outcome.messages[0].find("sn"), std::string::npos) << outcome.messages[0];
  EXPECT_TRUE(outcome.settlements.empty());
  EXPECT_FALSE(bench.sim().Field(1, "SN"));
  EXPECT_EQ(store.Status()[1], "pool cmei: free 1 claimed 0 bound 1 void 0");
}

// A unit carrying an SN this store bound counts as rework. It is linked to unit-1, gets the same
// fields again, and claims nothing. A serial never issued here does not count: that unit keeps
// OTHER-7 in its identity before and takes the next counter value, SN-0002.
TEST(Provisioning, AReworkKeepsItsIdentityAndAForeignSerialIsANewUnit) {
  SimBench bench(Device(kNewUnit));
  ProvisionStore store;
  UnitRun first = Provision(bench, store, kFullPlan, "unit-1");
  ASSERT_EQ(first.outcome.result, ProvisionOutcome::Result::kPassed);
  EXPECT_FALSE(first.before.rework);

  // The same unit again: its SN is bound here, so it gets what it had and nothing is claimed.
  UnitRun again = Provision(bench, store, kFullPlan, "unit-2");
  ASSERT_TRUE(again.before.rework);
  EXPECT_EQ(again.before.rework->unit_id, "unit-1");
  EXPECT_EQ(again.outcome.result, ProvisionOutcome::Result::kPassed);
  EXPECT_EQ(again.outcome.fields, first.outcome.fields);
  EXPECT_TRUE(again.outcome.settlements.empty());
  EXPECT_EQ(store.Status(), (std::vector<std::string>{"counter sn: free 98 claimed 0 bound 1 void 0",
                                                      "pool cmei: free 1 claimed 0 bound 1 void 0"}));

  // A serial this store never issued: a new unit, which keeps what it carried in its history.
  SimBench foreign(Device(R"({"Version":"2.1.0","SN":"OTHER-7"})"));
  UnitRun other = Provision(foreign, store, kFullPlan, "unit-3");
  EXPECT_FALSE(other.before.rework);
  EXPECT_EQ(other.before.fields.at("SN"), "OTHER-7");
  EXPECT_EQ(other.outcome.fields.at("SN"), "SN-0002");
}

// The simulated device takes its new version after the update and comes back after restart_ms.
// Here 1.5 s falls within the wait and 61 s does not, as the 60 s message says. On a pass the link
// reports the device's new path, sim:0+, and the outcome its new version. On a failure each
// settlement frees its value.
TEST(Provisioning, WaitsForARestartingDeviceInTheSamePort) {
  struct Case {
    int restart_ms;
    ProvisionOutcome::Result result;
  } cases[] = {{1500, ProvisionOutcome::Result::kPassed}, {61000, ProvisionOutcome::Result::kFailed}};
  for (const Case& c : cases) {
    SimBench bench(Device(R"({"Version":"1.0.0"})", "[]",
                          R"(,"path":"sim:0","after_update":{"Version":"2.1.0"},"restart":{"after":)" +
                              std::to_string(c.restart_ms) + "}"));
    ProvisionStore store;
    // The update: one file accepted whole, then the handle closed, and the device restarts.
    HidApi& hid = bench.context().hid;
    DeviceHandle device = hid.OpenPath("sim:0");
    // Drives the update by hand, one exchanged frame per command with a 3000 ms wait, so the
    // device has a finished update before provisioning begins.
    for (auto [command, flag, number, payload] : {std::tuple{CMD_OTA_START, 0, 0, ""},
                                                  {CMD_OTA_FILETYPE, 2, 1, "app.bin"},
                                                  {CMD_OTA_PACK, 2, 1, "x"},
                                                  {CMD_OTA_STATUS, 0, 0, ""}}) {
      CommandFrame answer;
      ExchangeFrame(hid, bench.context().clock, device,
                    BuildFrame(command, static_cast<std::uint8_t>(flag), static_cast<std::uint32_t>(number),
                               reinterpret_cast<const std::uint8_t*>(payload), std::strlen(payload)),
                    answer, kFrameSize, 3000);
    }
    hid.Close(device);
    std::string moved_to;
    PortDeviceLink link(bench.context(), bench.sim(), {0x1234, 0x5678}, "1-1", "sim:0",
                        {{}, {}, [&moved_to](const std::string& path) { moved_to = path; }});
    ProvisionOutcome outcome = ProvisionUnit(bench.context(), link, kFullPlan, *store, "unit-1", IdentityBefore{});
    EXPECT_EQ(outcome.result, c.result) << c.restart_ms;
    if (c.result == ProvisionOutcome::Result::kPassed) {
      EXPECT_EQ(moved_to, "sim:0+");
      EXPECT_EQ(outcome.version, "2.1.0");
      EXPECT_EQ(bench.sim().Field(0, "SN"), "SN-0001");
    } else {
      EXPECT_EQ(outcome.messages, std::vector<std::string>{"the device did not come back within 60 s of its update"});
      for (const Settlement& settlement : outcome.settlements) EXPECT_EQ(settlement.fate, ValueFate::kFree);
    }
  }
}

}  // namespace
}  // namespace pellar

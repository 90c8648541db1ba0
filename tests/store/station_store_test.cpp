/*
 * Tests a station's store against a Postgres server of the test's own, which is stopped and
 * started again to make it go away. The station holds a small reserve of values from each source,
 * so units can still be provisioned while the server is gone. Meanwhile records wait in an outbox
 * and are delivered once the server is back. The tests also check that a crashed station's reserve
 * is voided when it starts again, that an empty source reports exhaustion rather than a wait, and
 * that a SQLite path opens a purely local store.
 */
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "store/station_store.h"
#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

// Polls every 50 ms because delivery and refilling the reserve happen in the background. After the
// deadline it checks once more, so a condition that turns true just at the deadline still passes.
bool Eventually(const std::function<bool()>& condition, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A server of its own (it is stopped and started again), a store made ready on it, and the
// outboxes in a folder of the test's.
class StationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the station's local data, its outboxes among it, into the test's temporary folder.
    setenv("XDG_DATA_HOME", folder_.Path("data").c_str(), 1);
    std::string error, report;
    ASSERT_TRUE(PostgresServer::Start(server_, &error)) << error;
    uri_ = PostgresServer::CreateDatabase(server_, &error);
    ASSERT_TRUE(InitPostgresStore(uri_, &report, &error)) << error;
    auto admin = OpenUnitStore(uri_, &error);
    ASSERT_NE(admin, nullptr) << error;
    DefineSources(*admin, 1000, 20);
  }
  void TearDown() override {
    // Stops the server this test started; it may already be stopped or restarted by then.
    PostgresServer::Stop(server_, true);
    unsetenv("XDG_DATA_HOME");
  }

  StationStore OpenStation(const std::string& name) {
    std::string error;
    // Reserve size 3: each source's reserve_left reaches 3 in the tests below.
    StationStore station = OpenStationStore(uri_, name, 3, &error);
    EXPECT_NE(station.units, nullptr) << error;
    return station;
  }

  // A unit that claims a serial and a pool row and binds both.
  ClaimOutcome Provision(UnitStore& store, const std::string& id, const std::string& run_id) {
    std::string error;
    UnitRow unit = RunningUnit(id, run_id);
    EXPECT_TRUE(store.StartUnit(unit, &error)) << error;
    // claims[0] is the serial and claims[1] the pool row; the serial's value under the key ""
    // becomes the unit's SN.
    ClaimResult claimed = store.Claim(id, {kSerial, kCmei});
    // Returns without ending the unit, so a unit refused here stays running, as u4 does below.
    if (claimed.outcome != ClaimOutcome::kClaimed) return claimed.outcome;
    UnitRow ended = Ended(unit, "passed", claimed.claims[0].values.at(""));
    EXPECT_TRUE(
        store.EndUnit(ended, {{claimed.claims[0], ValueFate::kBound}, {claimed.claims[1], ValueFate::kBound}}, &error));
    return claimed.outcome;
  }

  // Asks the server directly over a fresh connection, not through the station, so it shows what
  // the server itself holds.
  SourceStatus ServerStatus(const std::string& name) { return StatusOf(*OpenUnitStore(uri_, nullptr), name); }

  TempDir folder_;
  std::string server_ = folder_.Path("pg");
  std::string uri_;
};

TEST_F(StationStoreTest, UnitsGoOnFromTheReserveWhileTheServerIsAwayAndEverythingArrivesAfterwards) {
  StationStore station = OpenStation("line7");
  std::string error;
  StationRun run = ThisRun("line7");
  ASSERT_TRUE(station.units->BeginRun(run, &error)) << error;
  ASSERT_TRUE(station.units->DefineCounter({"sn", "SN-{n:04}", 1, 1000}, &error)) << error;
  ASSERT_TRUE(station.units->PoolColumns("cmei", &error)) << error;
  // Both reserves must be full before the server goes away; otherwise fewer than 3 units could be
  // provisioned offline.
  ASSERT_TRUE(Eventually([&] {
    auto left = station.status->State().reserve_left;
    return left["counter sn"] == 3 && left["pool cmei"] == 3;
  }));
  EXPECT_EQ(ServerStatus("cmei").reserved, 3);

  ASSERT_TRUE(PostgresServer::Stop(server_, true));
  // Three reserved values per source serve exactly u1 to u3; u4 finds both reserves empty and gets
  // kUnavailable.
  for (const char* id : {"u1", "u2", "u3"})
    EXPECT_EQ(Provision(*station.units, id, run.run_id), ClaimOutcome::kClaimed);
  EXPECT_EQ(Provision(*station.units, "u4", run.run_id), ClaimOutcome::kUnavailable);
  StationStoreState away = station.status->State();
  EXPECT_FALSE(away.connected);
  EXPECT_TRUE(away.claim_waiting);
  EXPECT_GE(away.records_waiting, 10);
  EXPECT_EQ(away.reserve_left["pool cmei"], 0);

  // A good unit's label, printed while the server is away, follows its unit's end.
  LabelPrintRow print{"p1",     "u1", kLabelFirst, IsoTimeUtc(NowMilliseconds()), "printed", "", "", "zebra", 1, "5ha",
                      "^XA^XZ", "",   ""};
  ASSERT_TRUE(station.units->RecordLabelPrint(print, &error)) << error;

  ASSERT_TRUE(PostgresServer::Start(server_, &error)) << error;
  // The outbox drains only after reconnecting, which happens in the background, so this waits for
  // it.
  ASSERT_TRUE(Eventually([&] { return station.status->State().records_waiting == 0; }))
      << station.status->State().problem;
  auto delivered = station.units->LabelPrints("u1", &error);
  ASSERT_TRUE(delivered) << error;
  ASSERT_EQ(delivered->size(), 1U);
  EXPECT_EQ(delivered->at(0).document, "^XA^XZ");
  // With the server back, claims work again and refill the reserve.
  EXPECT_EQ(Provision(*station.units, "u5", run.run_id), ClaimOutcome::kClaimed);
  ASSERT_TRUE(Eventually([&] { return station.status->State().records_waiting == 0; }));
  StationStoreState back = station.status->State();
  EXPECT_TRUE(back.connected);
  EXPECT_FALSE(back.claim_waiting);

  auto server = OpenUnitStore(uri_, &error);
  auto units = server->Units({}, &error);
  ASSERT_TRUE(units) << error;
  // Five units: u1 to u3 offline, u4 left running, u5 after reconnecting.
  EXPECT_EQ(units->size(), 5U);  // u4 started, waited, and is still running
  for (const UnitRow& unit : *units)
    EXPECT_EQ(unit.result, unit.id == "u4" ? UnitResult::kRunning : UnitResult::kPassed) << unit.id;
  for (const char* source : {"sn", "cmei"}) {
    SourceStatus status = ServerStatus(source);
    // Four bound values per source: u1, u2, u3 and u5.
    EXPECT_EQ(status.bound, 4) << source;
    // Every value of a source is in exactly one state, so the states add up to its total.
    EXPECT_EQ(status.free + status.claimed + status.reserved + status.bound + status.void_count, status.total);
  }
  // A normal end gives the unused reserve back.
  ASSERT_TRUE(station.units->EndRun(&error)) << error;
  // Reserved values return on EndRun; the bound ones stay bound.
  EXPECT_EQ(ServerStatus("cmei").reserved, 0);
  EXPECT_EQ(ServerStatus("cmei").bound, 4);
}

// A unit carrying a bound SN while the server is away must not be taken for new: the store says it
// cannot tell, and tells again once the server is back.
TEST_F(StationStoreTest, WhileTheServerIsAwayABoundSerialIsNotTakenForNew) {
  StationStore station = OpenStation("line8");
  std::string error;
  StationRun run = ThisRun("line8");
  ASSERT_TRUE(station.units->BeginRun(run, &error)) << error;
  ASSERT_TRUE(station.units->DefineCounter({"sn", "SN-{n:04}", 1, 1000}, &error)) << error;
  ASSERT_TRUE(station.units->PoolColumns("cmei", &error)) << error;
  ASSERT_EQ(Provision(*station.units, "u1", run.run_id), ClaimOutcome::kClaimed);
  ASSERT_TRUE(Eventually([&] { return station.status->State().records_waiting == 0; }));
  const std::string sn = OpenUnitStore(uri_, nullptr)->Units({}, &error).value().at(0).sn;

  ASSERT_TRUE(PostgresServer::Stop(server_, true));
  error.clear();
  // No result but an error set tells "cannot look it up" apart from "not bound", which returns no
  // result without an error.
  EXPECT_FALSE(station.units->FindBoundSerial(sn, &error));
  EXPECT_NE(error, "") << "an SN the store cannot look up is not a new unit's";

  ASSERT_TRUE(PostgresServer::Start(server_, &error)) << error;
  error.clear();
  std::optional<BoundIdentity> found;
  // Retried until reconnection lets the lookup succeed.
  ASSERT_TRUE(Eventually([&] { return (found = station.units->FindBoundSerial(sn, &error)).has_value(); })) << error;
  EXPECT_EQ(found->unit_id, "u1");
  ASSERT_TRUE(station.units->EndRun(&error)) << error;
}

TEST_F(StationStoreTest, ReservedValuesOfAStationThatCrashedAreVoidWhenItStartsAgain) {
  std::string error;
  {
    StationStore station = OpenStation("line8");
    ASSERT_TRUE(station.units->BeginRun(ThisRun("line8"), &error)) << error;
    ASSERT_TRUE(station.units->PoolColumns("cmei", &error));
    ASSERT_TRUE(Eventually([&] { return station.status->State().reserve_left["pool cmei"] == 3; }));
    // Gone without EndRun, as after a crash.
  }
  EXPECT_EQ(ServerStatus("cmei").reserved, 3);
  StationStore again = OpenStation("line8");
  StationRun run = ThisRun("line8");
  ASSERT_TRUE(again.units->BeginRun(run, &error)) << error;
  ASSERT_TRUE(Eventually([&] { return again.status->State().records_waiting == 0; }));
  SourceStatus pool = ServerStatus("cmei");
  // The reserve is voided, not freed, so no value can be handed out twice.
  EXPECT_EQ(pool.void_count, 3);                                   // gaps, never duplicates
  const std::vector<GoneRun> gone = again.units->GoneRunsEnded();  // what the station is to say
  ASSERT_EQ(gone.size(), 1U);
  EXPECT_EQ(gone[0].station, "line8");
  EXPECT_EQ(gone[0].interrupted, 0);
  EXPECT_GE(gone[0].voided, 3);  // the pool's reserve and the counter's
  EXPECT_EQ(Provision(*again.units, "v1", run.run_id), ClaimOutcome::kClaimed);
  ASSERT_TRUE(again.units->EndRun(&error));
  pool = ServerStatus("cmei");
  EXPECT_EQ(pool.bound, 1);
  // After EndRun nothing is reserved or claimed, so only free, bound and void remain.
  EXPECT_EQ(pool.free + pool.bound + pool.void_count, pool.total);
}

TEST_F(StationStoreTest, AnEmptySourceIsExhaustedNotAWait) {
  std::string error;
  auto admin = OpenUnitStore(uri_, &error);
  // The counter runs from 1 to 2, so it yields exactly two values.
  ASSERT_TRUE(admin->DefineCounter({"tiny", "T{n}", 1, 2}, &error)) << error;
  StationStore station = OpenStation("line9");
  StationRun run = ThisRun("line9");
  ASSERT_TRUE(station.units->BeginRun(run, &error)) << error;
  const ClaimRequest tiny{ClaimRequest::Kind::kCounter, "tiny"};
  EXPECT_EQ(station.units->Claim("w1", {tiny}).outcome, ClaimOutcome::kClaimed);
  EXPECT_EQ(station.units->Claim("w2", {tiny}).outcome, ClaimOutcome::kClaimed);
  ClaimResult empty = station.units->Claim("w3", {tiny});
  EXPECT_EQ(empty.outcome, ClaimOutcome::kExhausted) << empty.message;
  // Exhaustion is final, so the station must not be left waiting for a claim as it does during an
  // outage.
  EXPECT_FALSE(station.status->State().claim_waiting);
}

TEST(StationStoreLocal, ASqliteStationStoreIsTheFileItself) {
  TempDir folder;
  std::string error;
  StationStore station = OpenStationStore(folder.Path("units.db"), "line1", 8, &error);
  ASSERT_NE(station.units, nullptr) << error;
  EXPECT_EQ(station.units->Describe(), folder.Path("units.db"));
  StationStoreState state = station.status->State();
  // A file path gives a local store with nothing waiting and no server to lose.
  EXPECT_FALSE(state.factory);
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.records_waiting, 0);
}

}  // namespace
}  // namespace pellar::testing

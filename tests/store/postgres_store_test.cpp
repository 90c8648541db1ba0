/*
 * Tests behaviour only Postgres has: the split between the administrator and the shared station
 * role. The station may do its own work but not change the schema, pools or history. Database
 * rules keep a bound value bound and a live run's claims to the station that holds it. Passwords
 * are kept out of descriptions and errors, and a stopped server gives fast failures and then a
 * reconnect. The fixture gives two locations to the same database, differing only in the user they
 * connect as.
 */
#include <chrono>

#include "store/postgres_database.h"
#include "store/schema_migrations.h"
#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

// A store made ready by `store init`, and the same database as the station role sees it.
class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    location_ = NewStoreLocation(Backend::kPostgres, folder_);
    station_location_ = location_;
    // Swaps the 9 characters "postgres@" for "pellar_station@"; the location must contain them,
    // since a failed find would make replace throw.
    station_location_.replace(station_location_.find("postgres@"), 9, "pellar_station@");
  }
  TempDir folder_;
  std::string location_;
  std::string station_location_;
};

struct Refusal {
  const char* what;
  const char* sql;
};

TEST_F(PostgresStoreTest, TheStationRoleIsRefusedWhatOnlyAnAdministratorMayDo) {
  std::string error;
  // The administrator's store defines the sources (the pools and counters) the station later
  // claims from.
  auto admin = OpenUnitStore(location_, &error);
  ASSERT_NE(admin, nullptr) << error;
  DefineSources(*admin, 100, 3);
  // The station does its own work: a run, a unit, a counter of its profile, claims.
  auto station = OpenUnitStore(station_location_, &error);
  ASSERT_NE(station, nullptr) << error;
  StationRun run = ThisRun("line3");
  ASSERT_TRUE(station->BeginRun(run, &error)) << error;
  ASSERT_TRUE(station->DefineCounter({"mac", "MAC{n:06}", 1, 10}, &error)) << error;
  UnitRow unit = RunningUnit("u1", run.run_id);
  ASSERT_TRUE(station->StartUnit(unit, &error)) << error;
  ClaimResult claimed = station->Claim("u1", {kSerial, kCmei, {ClaimRequest::Kind::kCounter, "mac"}});
  ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed) << claimed.message;
  ASSERT_TRUE(station->EndUnit(Ended(unit, "passed", "SN-0001"),
                               {{claimed.claims[0], ValueFate::kBound}, {claimed.claims[1], ValueFate::kBound}},
                               &error))
      << error;
  // Its labels' prints, kept and never rewritten.
  LabelPrintRow print{"p1", "u1", kLabelFirst, unit.started, "printed", "", "", "zebra", 1, "abc", "^XA^XZ", "", ""};
  // A station may add print rows, though it can never rewrite or delete them.
  ASSERT_TRUE(station->RecordLabelPrint(print, &error)) << error;
  // But not what is the administrator's.
  EXPECT_FALSE(station->ImportPool("cmei", {"CMEI", "AppKey"}, {{"X1", "Y1"}}, &error));
  EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
  const Refusal refusals[] = {
      {"rewriting an ended unit", "UPDATE units SET result = 'failed' WHERE id = 'u1'"},
      {"deleting a unit", "DELETE FROM units WHERE id = 'u1'"},
      {"freeing a bound value", "UPDATE counter_values SET state = 'free' WHERE n = 1"},
      {"deleting a value", "DELETE FROM counter_values"},
      {"adding a pool row", "INSERT INTO pool_rows VALUES (99, 'cmei', 1, 'free', NULL, NULL)"},
      {"changing the schema", "ALTER TABLE units ADD COLUMN extra TEXT"},
      {"making a table", "CREATE TABLE pellar.mine (x INTEGER)"},
      {"dropping a table", "DROP TABLE pool_values"},
      {"rewriting a label's print", "UPDATE label_prints SET fate = 'printer-away'"},
      {"deleting a label's print", "DELETE FROM label_prints"},
  };
  // A raw connection as the station, so each refusal is tested against the database itself, not
  // the store's code.
  std::unique_ptr<PostgresDatabase> direct = PostgresDatabase::Open(station_location_, &error);
  for (const Refusal& refusal : refusals) {
    SqlResult result = direct->ExecuteScript(refusal.sql);
    EXPECT_FALSE(result.ok()) << refusal.what;
  }
  // The administrator may correct history.
  std::unique_ptr<PostgresDatabase> owner = PostgresDatabase::Open(location_, &error);
  // Switching to pellar_admin, the owner may correct an ended unit.
  EXPECT_TRUE(owner->ExecuteScript("SET ROLE pellar_admin; UPDATE units SET label = 'B1' WHERE id = 'u1'").ok());
}

// All stations share one role, so the database itself keeps each to its own moves: a bound value
// never changes hands, and a live run and its claims are its station's alone.
TEST_F(PostgresStoreTest, AStationMovesOnlyItsOwnRunsClaimsAndNeverABinding) {
  std::string error;
  auto admin = OpenUnitStore(location_, &error);
  ASSERT_NE(admin, nullptr) << error;
  DefineSources(*admin, 100, 3);
  auto station = OpenUnitStore(station_location_, &error);
  ASSERT_NE(station, nullptr) << error;
  StationRun run = ThisRun("line3");
  ASSERT_TRUE(station->BeginRun(run, &error)) << error;
  UnitRow unit = RunningUnit("u1", run.run_id);
  ASSERT_TRUE(station->StartUnit(unit, &error)) << error;
  ClaimResult bound = station->Claim("u1", {kSerial, kCmei});
  ASSERT_EQ(bound.outcome, ClaimOutcome::kClaimed) << bound.message;
  ASSERT_TRUE(station->EndUnit(Ended(unit, "passed", "SN-0001"),
                               {{bound.claims[0], ValueFate::kBound}, {bound.claims[1], ValueFate::kBound}}, &error))
      << error;
  UnitRow second = RunningUnit("u2", run.run_id);
  ASSERT_TRUE(station->StartUnit(second, &error)) << error;
  ASSERT_EQ(station->Claim("u2", {kCmei}).outcome, ClaimOutcome::kClaimed);

  // Another station, elsewhere, as it names itself in its transactions.
  const std::string elsewhere =
      "BEGIN; SELECT set_config('pellar.station', 'line9', true), set_config('pellar.host', 'far', true), "
      "set_config('pellar.run', 'r9', true); ";
  // The run id is quoted for use as an SQL string literal.
  const std::string live = "'" + run.run_id + "'";
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"unbinding a bound pool row", "UPDATE pool_rows SET unit_id = NULL WHERE state = 'bound'"},
      {"moving a bound value to another unit", "UPDATE counter_values SET unit_id = 'u9' WHERE state = 'bound'"},
      {"adding a value as bound", "INSERT INTO counter_values VALUES ('sn', 99, 'SN-0099', 'bound', 'u9', NULL)"},
      {"ending a live run", "UPDATE runs SET ended = 'now', end_reason = 'gone' WHERE run_id = " + live},
      {"keeping a live run's lease", "UPDATE runs SET lease_until = lease_until + 1 WHERE run_id = " + live},
      {"another station ending a live run",
       elsewhere + "UPDATE runs SET ended = 'now', end_reason = 'gone' WHERE run_id = " + live + "; COMMIT"},
      {"another station voiding a live run's claim",
       elsewhere + "UPDATE pool_rows SET state = 'void' WHERE state = 'claimed'; COMMIT"},
      {"claiming for another station's live run",
       elsewhere + "UPDATE counter_values SET state = 'claimed', unit_id = 'u9', run_id = " + live +
           " WHERE state = 'free'; INSERT INTO counter_values VALUES ('sn', 99, 'SN-0099', 'claimed', 'u9', " + live +
           "); COMMIT"},
  };
  std::unique_ptr<PostgresDatabase> direct = PostgresDatabase::Open(station_location_, &error);
  for (const auto& [what, sql] : refusals) {
    SqlResult result = direct->ExecuteScript(sql);
    EXPECT_FALSE(result.ok()) << what;
    // A refused statement inside BEGIN leaves the transaction aborted, and every later statement
    // would fail with it; the rollback keeps each case apart.
    direct->Rollback();
  }
  // Once its lease has run out, a run is anybody's to end, and its claims are voided with it.
  std::unique_ptr<PostgresDatabase> owner = PostgresDatabase::Open(location_, &error);
  // A lease_until of 0 puts the run's lease in the past.
  ASSERT_TRUE(owner->ExecuteScript("SET ROLE pellar_admin; UPDATE runs SET lease_until = 0").ok());
  EXPECT_TRUE(direct
                  ->ExecuteScript(elsewhere + "UPDATE pool_rows SET state = 'void' WHERE state = 'claimed'; "
                                              "UPDATE runs SET ended = 'now', end_reason = 'gone'; COMMIT")
                  .ok());
  // Only u2's claimed CMEI was voided; u1's values were bound and stay bound.
  EXPECT_EQ(StatusOf(*admin, "cmei").void_count, 1);
}

TEST_F(PostgresStoreTest, APasswordNeverShowsInDescriptionsOrMessages) {
  const std::string secret = "s3cr3t-pw";
  const std::string uri = "postgresql://pellar_station:" + secret + "@/nosuchdb?host=" + SharedPostgresFolder();
  // In URI form, the password is removed from the description and the user is kept.
  EXPECT_EQ(DescribeStoreLocation(uri), "postgresql://pellar_station@/nosuchdb?host=" + SharedPostgresFolder());
  const std::string keywords = "host=" + SharedPostgresFolder() + " dbname=nosuchdb user=x password=" + secret;
  // In keyword form, only its absence is checked.
  EXPECT_EQ(DescribeStoreLocation(keywords).find(secret), std::string::npos);
  std::string error;
  EXPECT_EQ(OpenUnitStore(uri, &error), nullptr);
  EXPECT_EQ(error.find(secret), std::string::npos) << error;
  EXPECT_NE(error.find("nosuchdb"), std::string::npos) << error;
  // A URI that does not parse must not echo its password in the error either.
  EXPECT_EQ(OpenUnitStore("postgresql://u:" + secret + "@h:notaport/x?bad", &error), nullptr);
  EXPECT_EQ(error.find(secret), std::string::npos) << error;
}

TEST(PostgresOutage, ALostServerGivesUnavailableAtOnceAndTheStoreReconnects) {
  TempDir folder;
  std::string error, report;
  const std::string server = folder.Path("pg");
  ASSERT_TRUE(PostgresServer::Start(server, &error)) << error;
  // The server is stopped on every exit from the test, including a failed assertion.
  struct Stopper {
    std::string folder;
    ~Stopper() { PostgresServer::Stop(folder, true); }
  } stopper{server};
  const std::string uri = PostgresServer::CreateDatabase(server, &error);
  ASSERT_TRUE(InitPostgresStore(uri, &report, &error)) << error;
  auto store = OpenUnitStore(uri, &error);
  ASSERT_NE(store, nullptr) << error;
  DefineSources(*store, 100, 5);
  ASSERT_EQ(store->Claim("u1", {kSerial, kCmei}).outcome, ClaimOutcome::kClaimed);

  ASSERT_TRUE(PostgresServer::Stop(server, true));
  const auto before = std::chrono::steady_clock::now();
  ClaimResult lost = store->Claim("u2", {kSerial, kCmei});
  EXPECT_EQ(lost.outcome, ClaimOutcome::kUnavailable) << lost.message;
  EXPECT_FALSE(store->StartUnit(RunningUnit("u2", "r"), &error));
  // Both calls must fail within 10 seconds, not wait on a dead server.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

  // The same store object is used after the restart, so it must reconnect by itself.
  ASSERT_TRUE(PostgresServer::Start(server, &error)) << error;
  ClaimResult again = store->Claim("u3", {kSerial, kCmei});
  ASSERT_EQ(again.outcome, ClaimOutcome::kClaimed) << again.message;
  // A crashed server skips the numbers its sequence had logged ahead: gaps, counted as void.
  EXPECT_GT(again.claims[0].key, 1);
  SourceStatus serials = StatusOf(*store, "sn");
  EXPECT_EQ(serials.claimed, 2);
  // u1 took key 1 and u3 took the new key, so the keys between are void: if u3 got 34, keys 2 to
  // 33 make 32 void.
  EXPECT_EQ(serials.void_count, again.claims[0].key - 2);
  // Every key of the counter is in exactly one of the four states.
  EXPECT_EQ(serials.free + serials.claimed + serials.bound + serials.void_count, serials.total);
}

}  // namespace
}  // namespace pellar::testing

/*
 * Builds a store at each earlier schema version, then opens it with the current program and checks
 * that nothing it held was lost. For each backend and each version from 0 to 14, MigrateSchema is
 * run one version at a time, and after each step the rows that version's tables can take are
 * inserted. The store is then opened through OpenUnitStore, or first InitPostgresStore on
 * Postgres, and its units, counters, collisions, report counts, label prints and claims are
 * checked. A separate test checks two refusals: a store newer than the program, and a Postgres
 * database that holds no store yet.
 */
#include "store/schema_migrations.h"
#include "store/store_fixture.h"

#include <algorithm>

namespace pellar::testing {
namespace {

// What a store of each earlier version holds, written with that version's tables only.
const char* const kDataOfVersion[] = {
    "",
    "INSERT INTO runs VALUES ('r0', 'old', 'host', 1, '1', '', '', '2025-01-01T00:00:00.000Z', 0, "
    "'2025-01-01T01:00:00.000Z', 'ended');"
    "INSERT INTO units VALUES ('old-unit', 'r0', 'old', '1-1', 'A1', '/dev/hidraw0', 'SN-0001', 'passed', "
    "'2025-01-01T00:00:00.000Z', '2025-01-01T00:01:00.000Z', '', NULL, '{\"SN\":\"SN-0001\"}', '{}');",
    "INSERT INTO counters VALUES ('sn', 'SN-{n:04}', 1, 100, 2);"
    "INSERT INTO counter_values VALUES ('sn', 1, 'SN-0001', 'bound', 'old-unit', 'r0');",
    "",
    "",
    // Values that met before a value was unique per field: two counters of one format, and one
    // CMEI in two pools but for its case.
    "INSERT INTO counters VALUES ('sn-b', 'SN-{n:04}', 1, 1, 2);"
    "INSERT INTO counter_values VALUES ('sn-b', 1, 'SN-0001', 'bound', 'old-unit', 'r0');"
    "INSERT INTO pools VALUES ('pa', '[\"CMEI\"]'), ('pb', '[\"CMEI\"]');"
    "INSERT INTO pool_rows VALUES (101, 'pa', 2, 'free', NULL, NULL), (102, 'pb', 2, 'free', NULL, NULL);"
    "INSERT INTO pool_values VALUES (101, 'pa', 'CMEI', 'x9'), (102, 'pb', 'CMEI', 'X9 ');",
    "",
    "",
    // Units that ended before codes were kept: what their messages say for certain, and a rework
    // of the unit of version 1.
    "INSERT INTO units VALUES "
    "('u-pack', 'r0', 'old', '1-2', '', '', '', 'failed', '2025-01-02T00:00:00.000Z', "
    "'2025-01-02T00:01:00.000Z', '', NULL, '{}', '{\"message\":[\"send ota pack failed!\",\"update a failed \"]}'),"
    "('u-gone', 'r0', 'old', '1-3', '', '', '', 'failed', '2025-01-02T00:00:00.000Z', "
    "'2025-01-02T00:01:00.000Z', '', NULL, '{}', '{\"message\":[\"send ota pack failed!\",\"update a failed \","
    "\"the device was unplugged during the update\"]}'),"
    "('u-ver', 'r0', 'old', '1-4', '', '', '', 'failed', '2025-01-02T00:00:00.000Z', "
    "'2025-01-02T00:01:00.000Z', '', NULL, '{}', '{\"message\":[\"读版本号失败!\"]}'),"
    "('u-other', 'r0', 'old', '1-5', '', '', '', 'failed', '2025-01-02T00:00:00.000Z', "
    "'2025-01-02T00:01:00.000Z', '', NULL, '{}', '{\"message\":[\"SN could not be read\"]}'),"
    "('u-stop', 'r0', 'old', '1-6', '', '', '', 'cancelled', '2025-01-02T00:00:00.000Z', "
    "'2025-01-02T00:01:00.000Z', '', NULL, '{}', '{\"result\":\"cancelled\",\"message\":[]}'),"
    "('u-cut', 'r0', 'old', '1-7', '', '', '', 'interrupted', '2025-01-02T00:00:00.000Z', "
    "'2025-01-02T00:01:00.000Z', '', NULL, '{}', '{}'),"
    "('u-again', 'r0', 'old', '1-1', 'A1', '', 'SN-0001', 'passed', '2025-01-03T00:00:00.000Z', "
    "'2025-01-03T00:01:00.000Z', '', 'old-unit', '{\"SN\":\"SN-0001\"}', '{}');",
    "",
    "",
    "",
    "",
    "",
    // A unit's test step, kept when label prints come.
    "INSERT INTO unit_tests VALUES ('old-unit', 'passed', '', '', 'abc', 1.5, '');",
};

// The code and attempt each unit of version 8 is given, by id.
struct MigratedUnit {
  const char* id;
  FailureCode code;
  // The id of the first attempt on the same device: u-again names old-unit as the unit it reworks,
  // so it shares old-unit's device and is attempt 2.
  const char* device_unit;
  int attempt;
};
// These are the one unit of version 1 and the seven of version 8, eight in all; they are checked
// only when the store began at version 8 or later.
constexpr MigratedUnit kMigratedUnits[] = {
    {"old-unit", FailureCode::kNone, "old-unit", 1},  {"u-pack", FailureCode::kDataRefused, "u-pack", 1},
    {"u-gone", FailureCode::kUnplugged, "u-gone", 1}, {"u-ver", FailureCode::kVersionUnreadable, "u-ver", 1},
    {"u-other", FailureCode::kUnknown, "u-other", 1}, {"u-stop", FailureCode::kCancelled, "u-stop", 1},
    {"u-cut", FailureCode::kInterrupted, "u-cut", 1}, {"u-again", FailureCode::kNone, "old-unit", 2},
};

// Each parameter is a backend paired with the version the store starts at.
class MigrationTest : public ::testing::TestWithParam<std::tuple<Backend, int>> {};

TEST_P(MigrationTest, AStoreOfAnEarlierVersionIsBroughtUpToDateAndKeepsWhatItHeld) {
  const auto [backend, from] = GetParam();
  TempDir folder;
  const std::string location = NewStoreLocation(backend, folder);
  // NewStoreLocation hands back a database that already holds the pellar schema, so it is dropped
  // for the migrations below to build it one version at a time.
  if (backend == Backend::kPostgres) {
    ASSERT_TRUE(ExecuteSql(location, "DROP SCHEMA pellar CASCADE"));
  }
  std::string error, report;
  {
    std::unique_ptr<SqlDatabase> database;
    if (backend == Backend::kSqlite) database = SqliteDatabase::Open(location, &error);
    else database = PostgresDatabase::Open(location, &error);
    ASSERT_NE(database, nullptr) << error;
    if (backend == Backend::kPostgres) {
      // The schema is recreated under pellar_admin and the role is switched, so the tables made by
      // the migrations belong to that role.
      database->ExecuteScript("CREATE SCHEMA pellar AUTHORIZATION pellar_admin; SET ROLE pellar_admin");
    }
    // Each version's rows are written when the store is at that version.
    for (int version = 1; version <= from; ++version) {
      // The version argument stops the migration at that version, so the data of that version goes
      // into exactly its tables.
      ASSERT_TRUE(MigrateSchema(*database, &error, version)) << error;
      // kDataOfVersion has 15 entries, for versions 0 to 14; a version added to the schema fails
      // here until its entry exists.
      ASSERT_LT(static_cast<std::size_t>(version), std::size(kDataOfVersion)) << "a new version needs its line here";
      const char* data = kDataOfVersion[version];
      // An empty entry means that version adds no rows of its own.
      if (*data != '\0') {
        ASSERT_TRUE(database->ExecuteScript(data).ok()) << version;
      }
    }
    EXPECT_EQ(SchemaVersion(*database, &error), from);
  }
  // The raw database is closed at the end of the block above. On Postgres the store is brought up
  // through InitPostgresStore before being opened; the SQLite file goes straight to OpenUnitStore.
  if (backend == Backend::kPostgres) {
    ASSERT_TRUE(InitPostgresStore(location, &report, &error)) << error;
  }
  std::unique_ptr<UnitStore> store = OpenUnitStore(location, &error);
  ASSERT_NE(store, nullptr) << error;
  auto units = store->Units({}, &error);
  ASSERT_TRUE(units) << error;
  // From version 8 on there are 8 units (old-unit plus the seven of version 8); from 1 to 7, only
  // old-unit; from 0, none.
  EXPECT_EQ(units->size(), from >= 8 ? std::size(kMigratedUnits) : from >= 1 ? 1U : 0U);
  if (from >= 8) {
    for (const MigratedUnit& expected : kMigratedUnits) {
      auto unit = std::find_if(units->begin(), units->end(), [&](const UnitRow& row) { return row.id == expected.id; });
      ASSERT_NE(unit, units->end()) << expected.id;
      // Each failed unit's code comes from the messages of its old row, as listed in
      // kMigratedUnits, and a unit with no messages gets the code of its result.
      EXPECT_EQ(unit->code, expected.code) << expected.id;
      EXPECT_EQ(unit->device_unit, expected.device_unit) << expected.id;
      EXPECT_EQ(unit->attempt, expected.attempt) << expected.id;
    }
  }
  if (from >= 2) {
    // The counter sn of version 2 still has its one bound value, and SN-0001 is still found as
    // bound.
    EXPECT_EQ(StatusOf(*store, "sn").bound, 1);
    EXPECT_TRUE(store->FindBoundSerial("SN-0001", &error));
  }
  if (from >= 5) {
    // Rows that met already are kept, listed, and never crash the migration.
    EXPECT_EQ(StatusOf(*store, "sn-b").bound, 1);
    // pb keeps its free row although its value meets pa's apart from case and a trailing space: a
    // colliding row is listed, not deleted.
    EXPECT_EQ(StatusOf(*store, "pb").free, 1);
    EXPECT_EQ(QueryInteger(location,
                           "SELECT count(*) FROM value_collisions WHERE (kind = 'counter' AND source = "
                           "'sn-b' AND key = 1) OR (kind = 'pool' AND source = 'pb' AND key = 102)"),
              2);
    // And shown to whoever asks the store.
    auto collisions = store->Collisions(&error);
    ASSERT_TRUE(collisions) << error;
    ASSERT_EQ(collisions->size(), 2U);
    // Collisions come in this order, sn-b then pb; the later row of each meeting pair is the one
    // listed.
    EXPECT_EQ(collisions->at(0).source, "sn-b");
    EXPECT_EQ(collisions->at(1).source, "pb");
    // Importing "X9" is refused as already in pa, whose value is "x9", so values are compared
    // without regard to case.
    EXPECT_FALSE(store->ImportPool("pc", {"CMEI"}, {{"X9"}}, &error));
    EXPECT_EQ(error, "line 1: \"X9\" (CMEI) is already in pool \"pa\"");
  }
  // The report counts the devices of before: the unit of version 1 and its rework are one.
  auto counts = store->Report({}, &error);
  ASSERT_TRUE(counts) << error;
  // From version 8: 8 attempts on 7 devices, since u-again reworks old-unit. Only that device ends
  // passed; the others failed, were cancelled or were interrupted, so 1 passes finally.
  const std::int64_t devices = from >= 8 ? 7 : from >= 1 ? 1 : 0;
  std::int64_t devices_counted = 0, attempts = 0, final_passed = 0;
  for (const SlotCounts& slot : counts->slot_counts) {
    devices_counted += slot.units;
    attempts += slot.attempts;
    final_passed += slot.final_passed;
  }
  EXPECT_EQ(devices_counted, devices);
  EXPECT_EQ(attempts, from >= 8 ? 8 : devices);
  EXPECT_EQ(final_passed, from >= 1 ? 1 : 0);
  if (from >= 1) {
    // Every old unit ended one minute after it started, so the median cycle is 60 seconds.
    EXPECT_NEAR(counts->cycle_p50_seconds.value_or(0), 60.0, 0.01) << "each attempt's duration is filled";
  }
  if (from >= 14) {
    // The test step of version 14 survives the migration.
    EXPECT_EQ(QueryInteger(location, "SELECT count(*) FROM unit_tests"), 1);
  }
  // Everything of the latest version works on it.
  if (from >= 1) {
    // This needs old-unit, which exists only from version 1.
    LabelPrintRow print{
        "p1",     "old-unit", kLabelFirst, "2025-01-01T00:02:00.000Z", "printed", "", "", "zebra", 1, "abc",
        "^XA^XZ", "",         ""};
    EXPECT_TRUE(store->RecordLabelPrint(print, &error)) << error;
  }
  // A claim on freshly defined sources shows that the latest tables accept new work.
  DefineSources(*store, 100, 2);
  ClaimResult claimed = store->Claim("u1", {kSerial, kCmei});
  EXPECT_EQ(claimed.outcome, ClaimOutcome::kClaimed) << claimed.message;
}

// Names each instance like SqliteFrom3 or PostgresFrom14.
std::string MigrationName(const ::testing::TestParamInfo<std::tuple<Backend, int>>& info) {
  return (std::get<0>(info.param) == Backend::kSqlite ? "Sqlite" : "Postgres") + std::string("From") +
         std::to_string(std::get<1>(info.param));
}

// Range(0, 15) gives versions 0 to 14, so 30 instances across the two backends.
INSTANTIATE_TEST_SUITE_P(EveryEarlierVersion, MigrationTest,
                         ::testing::Combine(::testing::Values(Backend::kSqlite, Backend::kPostgres),
                                            ::testing::Range(0, 15)),
                         MigrationName);

TEST(Migrations, ANewerStoreIsRefusedAndStationsDoNotMigrateAFactoryStore) {
  TempDir folder;
  const std::string file = folder.Path("new.db");
  std::string error;
  ASSERT_NE(OpenUnitStore(file, &error), nullptr);
  // Raising the stored version past the program's latest makes the next open refuse the file.
  ASSERT_TRUE(ExecuteSql(file, "UPDATE schema_version SET version = 99"));
  EXPECT_EQ(OpenUnitStore(file, &error), nullptr);
  EXPECT_EQ(error, "cannot open the unit store " + file + ": its schema is version 99, newer than this program's " +
                       std::to_string(LatestSchemaVersion()) + ": update Pellar");

  // A fresh database with no store in it.
  std::string uri = PostgresServer::CreateDatabase(SharedPostgresFolder(), &error);
  EXPECT_EQ(OpenUnitStore(uri, &error), nullptr);
  const std::string name = DescribeStoreLocation(uri);
  // Opening does not create or migrate the store here: the error names the administrator's init
  // command instead.
  EXPECT_EQ(error, "cannot open the unit store " + name + ": " + name +
                       " holds no Pellar store yet: an administrator runs \"pellar-cli store init " + name + "\"");
}

}  // namespace
}  // namespace pellar::testing

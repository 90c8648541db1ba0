#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/process_identity.h"
#include "store/postgres_setup.h"
#include "store/unit_store.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"

namespace pellar::testing {

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// A fresh, empty store of each kind: a SQLite file, or a new database on the shared server made
// ready by `store init`.
inline std::string NewStoreLocation(Backend backend, const TempDir& folder) {
  static int count = 0;
  if (backend == Backend::kSqlite) return folder.Path("units" + std::to_string(++count) + ".db");
  std::string error, report;
  std::string uri = PostgresServer::CreateDatabase(SharedPostgresFolder(), &error);
  EXPECT_FALSE(uri.empty()) << error;
  EXPECT_TRUE(InitPostgresStore(uri, &report, &error)) << error;
  return uri;
}

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { location_ = NewStoreLocation(GetParam(), folder_); }

  std::unique_ptr<UnitStore> Open() {
    std::string error;
    std::unique_ptr<UnitStore> store = OpenUnitStore(location_, &error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }

  TempDir folder_;
  std::string location_;
};

inline StationRun ThisRun(const std::string& station) {
  return {NewUuid(), station, ThisHost(), static_cast<int>(getpid()), ProcessStartTime(getpid()), "", ""};
}

inline UnitRow RunningUnit(const std::string& id, const std::string& run_id, const std::string& port = "1-2.1") {
  UnitRow unit;
  unit.id = id;
  unit.run_id = run_id;
  unit.station = "line3";
  unit.port = port;
  unit.label = "A1";
  unit.path = "/dev/hidraw" + port;
  unit.result = UnitResult::kRunning;
  unit.started = IsoTimeUtc(NowMilliseconds());
  unit.record = "{}";
  return unit;
}

inline UnitRow Ended(UnitRow unit, const std::string& result, const std::string& sn = "") {
  unit.result = ParseUnitResult(result).value();
  unit.ended = IsoTimeUtc(NowMilliseconds());
  unit.sn = sn;
  if (!sn.empty()) unit.fields["SN"] = sn;
  return unit;
}

inline const ClaimRequest kSerial{ClaimRequest::Kind::kCounter, "sn"};
inline const ClaimRequest kCmei{ClaimRequest::Kind::kPool, "cmei"};

// A counter "sn" (SN-0001 …) and a pool "cmei" of `rows` rows (CMEI, AppKey).
inline void DefineSources(UnitStore& store, std::int64_t last, int rows) {
  std::string error;
  ASSERT_TRUE(store.DefineCounter({"sn", "SN-{n:04}", 1, last}, &error)) << error;
  std::vector<std::vector<std::string>> values;
  for (int row = 1; row <= rows; ++row) values.push_back({"C" + std::to_string(row), "K" + std::to_string(row)});
  if (rows == 0) return;
  ASSERT_TRUE(store.ImportPool("cmei", {"CMEI", "AppKey"}, values, &error)) << error;
}

inline SourceStatus StatusOf(UnitStore& store, const std::string& name) {
  std::string error;
  auto status = store.Status(name, &error);
  EXPECT_TRUE(status && status->size() == 1) << error;
  return status && !status->empty() ? status->front() : SourceStatus{};
}

}  // namespace pellar::testing

#include "store/postgres_database.h"
#include "store/sqlite_database.h"

namespace pellar::testing {

// The store's database opened directly, as only a test does, with the schema's names in reach.
inline std::unique_ptr<SqlDatabase> OpenTestDatabase(const std::string& location) {
  std::string error;
  std::unique_ptr<SqlDatabase> database;
  if (IsPostgresLocation(location)) database = PostgresDatabase::Open(location, &error);
  else database = SqliteDatabase::Open(location, &error);
  if (database != nullptr && database->dialect() == SqlDialect::kPostgres)
    database->ExecuteScript("SET search_path = pellar");
  return database;
}

// Runs SQL on the store's database directly, as only a test does (to age a lease, say).
inline bool ExecuteSql(const std::string& location, const std::string& sql) {
  std::unique_ptr<SqlDatabase> database = OpenTestDatabase(location);
  if (database == nullptr) return false;
  SqlResult result = database->ExecuteScript(sql);
  EXPECT_TRUE(result.ok()) << result.error;
  return result.ok();
}

// The first column of the query's first row as a number (-1 when it fails).
inline std::int64_t QueryInteger(const std::string& location, const std::string& sql) {
  std::unique_ptr<SqlDatabase> database = OpenTestDatabase(location);
  if (database == nullptr) return -1;
  return FirstInteger(database->Execute(sql, {})).value_or(-1);
}

// The same, for SQL the database is expected to refuse.
inline bool ExecuteSqlQuietly(const std::string& location, const std::string& sql) {
  std::unique_ptr<SqlDatabase> database = OpenTestDatabase(location);
  if (database == nullptr) return false;
  return database->ExecuteScript(sql).ok();
}

}  // namespace pellar::testing

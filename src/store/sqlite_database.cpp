#include "store/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>

namespace pellar {
namespace {

// How long one statement waits for another process's write transaction before it is retried.
constexpr int kBusyTimeoutMs = 2000;

// WAL lets readers go on while one station writes; FULL makes every committed claim survive a
// power cut, since a claim lost after its value reached a device could be handed out again.
constexpr const char* kSettings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";

// Waits in short steps, so that a writer that waits gets the lock within a moment of its release
// (SQLite's own timeout sleeps up to 100 ms at a time, and a busy pool import may take the lock
// again first).
constexpr int kBusyStepMs = 2;

int WaitWhileBusy(void* /*unused*/, int tries) {
  if (tries * kBusyStepMs >= kBusyTimeoutMs) return 0;
  sqlite3_sleep(kBusyStepMs);
  return 1;
}

bool Bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
  if (std::holds_alternative<std::int64_t>(value))
    return sqlite3_bind_int64(statement, index, std::get<std::int64_t>(value)) == SQLITE_OK;
  if (std::holds_alternative<std::string>(value)) {
    const std::string& text = std::get<std::string>(value);
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  return sqlite3_bind_null(statement, index) == SQLITE_OK;
}

SqlRow ReadRow(sqlite3_stmt* statement) {
  SqlRow row;
  const int columns = sqlite3_column_count(statement);
  row.reserve(columns);
  for (int column = 0; column < columns; ++column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
      row.emplace_back(std::nullopt);
      continue;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    row.emplace_back(std::string(text, sqlite3_column_bytes(statement, column)));
  }
  return row;
}

}  // namespace

std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, std::string* error, bool create) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
    if (error != nullptr) *error = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    return nullptr;
  }
  sqlite3_busy_handler(handle, WaitWhileBusy, nullptr);
  std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(handle, path));
  // Switching to WAL needs the write lock for a moment: another station may hold it.
  for (int attempt = 0; attempt < 10; ++attempt) {
    SqlResult set = database->ExecuteScript(kSettings);
    if (set.ok()) return database;
    if (set.status != SqlStatus::kRetry) {
      if (error != nullptr) *error = set.error;
      return nullptr;
    }
  }
  if (error != nullptr) *error = "the file stays locked by another program";
  return nullptr;
}

SqliteDatabase::~SqliteDatabase() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(handle_);
}

SqlResult SqliteDatabase::Failure(int code) const {
  SqlResult result;
  const int primary = code & 0xFF;
  result.status = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? SqlStatus::kRetry
                  : primary == SQLITE_CONSTRAINT                     ? SqlStatus::kConflict
                                                                     : SqlStatus::kError;
  result.error = sqlite3_errmsg(handle_);
  return result;
}

sqlite3_stmt* SqliteDatabase::Prepared(const std::string& sql, SqlResult* result) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v3(handle_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
  if (code != SQLITE_OK) {
    *result = Failure(code);
    return nullptr;
  }
  statements_.emplace(sql, statement);
  return statement;
}

SqlResult SqliteDatabase::Execute(const std::string& sql, const std::vector<SqlValue>& parameters) {
  SqlResult result;
  sqlite3_stmt* statement = Prepared(sql, &result);
  if (statement == nullptr) return result;
  for (std::size_t index = 0; index < parameters.size(); ++index) {
    if (!Bind(statement, static_cast<int>(index + 1), parameters[index])) {
      result = Failure(sqlite3_errcode(handle_));
      sqlite3_reset(statement);
      return result;
    }
  }
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) result.rows.push_back(ReadRow(statement));
  if (code != SQLITE_DONE) result = Failure(code);
  else result.changes = sqlite3_changes64(handle_);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return result;
}

SqlResult SqliteDatabase::ExecuteScript(const std::string& sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  return code == SQLITE_OK ? SqlResult{} : Failure(code);
}

void SqliteDatabase::Rollback() {
  if (sqlite3_get_autocommit(handle_) == 0) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::optional<std::int64_t> SqliteDatabase::NowMilliseconds(std::string* /*error*/) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace pellar

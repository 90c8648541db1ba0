#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pellar {

// A statement's parameter: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
// A result row: each column as text, nullopt for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

enum class SqlStatus {
  kOk,
  kRetry,        // another writer holds the database, or the server chose this transaction to fail
  kUnavailable,  // the server cannot be reached now
  kConflict,     // a uniqueness or check constraint refused the change
  kError,
};

struct SqlResult {
  SqlStatus status = SqlStatus::kOk;
  std::vector<SqlRow> rows;
  std::int64_t changes = 0;  // rows a change statement touched
  std::string error;
  std::string sqlstate;  // PostgreSQL's error code, empty elsewhere
  bool ok() const { return status == SqlStatus::kOk; }
};

enum class SqlDialect { kSqlite, kPostgres };

// One connection to a database, as the unit store uses it: statements with '?' placeholders,
// transactions, and the database's notion of now. Not safe from several threads: the store holds
// a lock around it.
class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  virtual SqlDialect dialect() const = 0;
  virtual std::string Describe() const = 0;
  virtual SqlResult Execute(const std::string& sql, const std::vector<SqlValue>& parameters) = 0;
  // Several statements without parameters (schema steps).
  virtual SqlResult ExecuteScript(const std::string& sql) = 0;
  // A write transaction: SQLite takes the write lock at once, so it never has to give up midway.
  virtual SqlResult Begin() = 0;
  // Who this connection's transactions act for from now on: a factory's database lets a station
  // move only what is its own (the file of one station needs no such word).
  virtual void ActFor(const std::string& /*station*/, const std::string& /*host*/, const std::string& /*run_id*/) {}
  SqlResult Commit() { return ExecuteScript("COMMIT"); }
  virtual void Rollback() = 0;
  // Milliseconds since 1970 by the database's clock (the server's, for a factory's stations).
  virtual std::optional<std::int64_t> NowMilliseconds(std::string* error) = 0;
};

// SQLite waits up to its busy timeout for each attempt; together about half a minute, longer than
// any transaction of another station on the same file takes.
inline constexpr int kTransactionAttempts = 15;
// A short random pause, longer with each attempt, so that writers that met do not meet again.
void PauseBeforeRetry(int attempt);

// Runs `body` in a transaction and commits it; starts again when the database asks for a retry
// (a busy file, a serialization failure), within a bound. The body's own failures roll back.
SqlStatus RunTransaction(SqlDatabase& database, const std::function<SqlStatus(std::string*)>& body, std::string* error);

// A result's first column of its first row as an integer, or nullopt.
std::optional<std::int64_t> FirstInteger(const SqlResult& result);
std::int64_t ToInteger(const std::optional<std::string>& text);

// Takes a failed result's status and message into *error.
SqlStatus Failed(const SqlResult& result, std::string* error);

}  // namespace pellar

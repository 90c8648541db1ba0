#pragma once

#include <memory>
#include <string>

#include "store/sql_database.h"

struct pg_conn;

namespace pellar {

// One libpq connection to a factory's PostgreSQL, reconnected on the next call after it was lost.
// No call waits longer than a few seconds: connecting has a timeout, every statement a deadline
// after which the connection is given up and the call answers kUnavailable.
class PostgresDatabase : public SqlDatabase {
 public:
  // Connects at once; null with the reason (never the password) in *error when the location is no
  // connection string. A server that cannot be reached is not an error here: calls say so.
  static std::unique_ptr<PostgresDatabase> Open(const std::string& location, std::string* error);
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  SqlDialect dialect() const override { return SqlDialect::kPostgres; }
  std::string Describe() const override { return description_; }
  SqlResult Execute(const std::string& sql, const std::vector<SqlValue>& parameters) override;
  SqlResult ExecuteScript(const std::string& sql) override;
  SqlResult Begin() override;
  void ActFor(const std::string& station, const std::string& host, const std::string& run_id) override;
  void Rollback() override;
  std::optional<std::int64_t> NowMilliseconds(std::string* error) override;

  // Connects when not connected; false with the reason when the server cannot be reached.
  bool Connect(std::string* error);
  bool connected() const;
  // The longest a statement may take before the connection is given up (pool imports are long).
  void set_deadline_ms(int deadline_ms) { deadline_ms_ = deadline_ms; }

 private:
  PostgresDatabase(std::string location, std::string description)
      : location_(std::move(location)), description_(std::move(description)) {}
  SqlResult Run(const std::string& sql, const std::vector<SqlValue>* parameters);
  bool AwaitResult(SqlResult* result);
  void Disconnect();

  std::string location_;
  std::string description_;
  pg_conn* connection_ = nullptr;
  int deadline_ms_ = 10000;
  std::vector<SqlValue> acting_for_;  // station, host, run: empty until ActFor
};

// A connection string told without its password: "postgresql://user@host:port/dbname".
// Empty when the text is no connection string libpq understands.
std::string DescribePostgresLocation(const std::string& location);
// Whether the location names a PostgreSQL database rather than a SQLite file.
bool IsPostgresLocation(const std::string& location);
// '?' placeholders as PostgreSQL's $1, $2, ... (outside quoted text).
std::string NumberedPlaceholders(const std::string& sql);

}  // namespace pellar

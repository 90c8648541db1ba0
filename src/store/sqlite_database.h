#pragma once

#include <map>
#include <memory>
#include <string>

#include "store/sql_database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellar {

// A SQLite file in WAL mode, shared safely by several processes: each waits for the others'
// short write transactions (busy timeout) instead of failing.
class SqliteDatabase : public SqlDatabase {
 public:
  // Null, with the reason in *error, when the file cannot be opened or created. With `create`
  // false a missing file is an error, never a new empty database.
  static std::unique_ptr<SqliteDatabase> Open(const std::string& path, std::string* error, bool create = true);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  SqlDialect dialect() const override { return SqlDialect::kSqlite; }
  std::string Describe() const override { return path_; }
  SqlResult Execute(const std::string& sql, const std::vector<SqlValue>& parameters) override;
  SqlResult ExecuteScript(const std::string& sql) override;
  SqlResult Begin() override { return ExecuteScript("BEGIN IMMEDIATE"); }
  void Rollback() override;
  std::optional<std::int64_t> NowMilliseconds(std::string* error) override;

 private:
  SqliteDatabase(sqlite3* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  sqlite3_stmt* Prepared(const std::string& sql, SqlResult* result);
  SqlResult Failure(int code) const;

  sqlite3* handle_;
  std::string path_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace pellar

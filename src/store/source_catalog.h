#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// The counters and pools a store knows: their definitions and how many values are in each state.
class SourceCatalog {
 public:
  explicit SourceCatalog(SqlDatabase& database) : database_(database) {}

  SqlStatus DefineCounter(const CounterSpec& counter, std::string* error);
  // Nullopt with *error (and *status) when the pool is unknown or the store cannot say.
  std::optional<std::vector<std::string>> PoolColumns(const std::string& pool, SqlStatus* status, std::string* error);
  SqlStatus Status(const std::optional<std::string>& name, std::vector<SourceStatus>* sources, std::string* error);

 private:
  SqlStatus CheckAgainstStore(const CounterSpec& counter, std::string* error);
  SqlStatus AdoptField(const CounterSpec& counter, std::string* error);
  SqlStatus DefineInSqlite(const CounterSpec& counter, std::string* known, std::string* error);
  SqlStatus CounterStatus(const SqlRow& counter, SourceStatus* status, std::string* error);
  SqlStatus PoolStatus(const std::string& pool, SourceStatus* status, std::string* error);
  // Adds each state's count of this table's rows to *status.
  SqlStatus CountStates(const std::string& sql, const std::string& name, SourceStatus* status, std::string* error);

  SqlDatabase& database_;
};

}  // namespace pellar

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// The units table: a row when a unit starts, completed when it ends, and the queries over it.
// Starting and ending are idempotent by the unit's id, so a delivery repeated after a lost answer
// changes nothing.
class UnitRecords {
 public:
  explicit UnitRecords(SqlDatabase& database) : database_(database) {}

  SqlStatus Start(const UnitRow& unit, std::string* error);
  // Completes the row; runs inside the caller's transaction.
  SqlStatus End(const UnitRow& unit, std::string* error);
  SqlStatus Find(const UnitFilter& filter, std::vector<UnitRow>* units, std::string* error);
  SqlStatus FindBoundSerial(const std::string& sn, std::optional<BoundIdentity>* identity, std::string* error);

 private:
  SqlStatus RefreshSummaries(const SqlResult& before, const std::string& device_unit, std::string* error);
  SqlStatus JoinEarlierDevice(const UnitRow& unit, std::string* device_unit, std::int64_t* attempt, std::string* error);

  SqlDatabase& database_;
};

}  // namespace pellar

#pragma once

#include <string>
#include <vector>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// The releases a store knows and the slots their units hold under a cap. Runs inside the caller's
// transaction.
class ReleaseLedger {
 public:
  explicit ReleaseLedger(SqlDatabase& database) : database_(database) {}

  SqlStatus Record(const UnitRelease& release, std::string* error);
  SqlStatus Versions(const std::string& name, std::vector<std::string>* versions, std::string* error);
  // A slot for the unit unless the release has max_units already (*cap_reached); one the unit
  // holds already is kept (a repeated call).
  SqlStatus Claim(const std::string& unit_id, const UnitRelease& release, std::int64_t max_units, bool* cap_reached,
                  std::int64_t* programmed, std::string* error);
  // A unit that ended without being programmed gives its slot back; a passed or interrupted one
  // (it may be on its device) keeps it.
  SqlStatus End(const UnitRow& unit, std::string* error);

 private:
  SqlDatabase& database_;
};

}  // namespace pellar

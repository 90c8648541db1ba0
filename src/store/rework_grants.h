#pragma once

#include <cstdint>
#include <string>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// Who may be given a bound unit's identity again, across every station on the store: one running
// unit at a time. A grant is never released; it lapses when its unit ends or its run is gone, so a
// station that crashed mid-rework holds the SN only until its lease runs out.
class ReworkGrants {
 public:
  explicit ReworkGrants(SqlDatabase& database) : database_(database) {}

  // Grants `unit_id` (of `run_id`, in `port`) the rework of `bound_unit`, or fills `grant` with the
  // live unit that has it. Runs inside the caller's transaction.
  SqlStatus Grant(const std::string& unit_id, const std::string& run_id, const std::string& port,
                  const std::string& bound_unit, ReworkGrant* grant, std::string* error);

 private:
  SqlStatus FindLiveHolder(const std::string& holder, const std::string& run_id, std::int64_t now, ReworkGrant* grant,
                           std::string* error);

  SqlDatabase& database_;
};

}  // namespace pellar

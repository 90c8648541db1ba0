#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// The runs of stations in one store, and how the store tells a station that is gone from one that
// still runs: on this host, its process (pid and start time) ended; on another host, the same
// station name started again here, or its lease ran out. A gone run's running units become interrupted and
// the values it held void, since any of them may have reached a device.
class RunLedger {
 public:
  // A lease outlives many renewals: a station renews every few seconds and is not declared gone
  // because a database outage kept it from renewing for a minute.
  static constexpr std::int64_t kLeaseMs = 90000;

  explicit RunLedger(SqlDatabase& database) : database_(database) {}

  // Registers the run after ending the runs of gone stations, which *gone (when given) receives.
  SqlStatus Begin(const StationRun& run, std::string* error, std::vector<GoneRun>* gone = nullptr);
  SqlStatus Renew(const std::string& run_id, std::string* error);
  // Ends the run normally: its reserve goes back to the pools, anything still running is
  // interrupted and its values void.
  SqlStatus End(const std::string& run_id, std::string* error);
  // Ends the open runs of stations that are gone (other than `own_run_id`).
  SqlStatus EndGoneRuns(const std::string& station, const std::string& own_run_id, std::string* error,
                        std::vector<GoneRun>* gone = nullptr);

 private:
  SqlStatus EndRun(const std::string& run_id, const std::string& reason, std::int64_t now, std::string* error,
                   GoneRun* counts = nullptr);

  SqlDatabase& database_;
};

}  // namespace pellar

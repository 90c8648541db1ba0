#pragma once

#include <string>

namespace pellar::testing {

// The store benchmark bench/store.sh runs through the store test program: `stations` processes,
// each with `units` units at once, against the store at `uri`. Prints the figures; 0 when every
// unit got its claim.
int RunStoreBench(const std::string& uri, int stations, int units, const std::string& folder);

// One station through its outbox and reserve (OpenStationStore): `units` units at once, each
// taking its values from the reserve and recording into the outbox.
int RunStationStoreBench(const std::string& uri, int units);

// Claims one row of `pool` (then binds it) every 20 ms until `stop_file` exists; prints how many
// and the longest a claim waited. 0 when every claim was granted.
int RunClaimWaitBench(const std::string& uri, const std::string& pool, const std::string& stop_file);

// Makes a store of `units` units of one 64-slot station through the store's interface, for
// bench/report.sh: two bad sockets (C3, F6), a bad hub port (1-5), a mix of codes, retries.
int RunReportStoreBench(const std::string& location, int units);

}  // namespace pellar::testing

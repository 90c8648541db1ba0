#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "store/unit_store.h"

namespace pellar {

// What the fronts show of a station's store.
struct StationStoreState {
  bool factory = false;              // a factory's PostgreSQL behind a local outbox
  bool connected = true;             // the factory's store answered the last time it was asked
  std::int64_t records_waiting = 0;  // "N records waiting" in the outbox
  // Values held for the next units, by source: "counter cam1-sn", "pool cmei".
  std::map<std::string, std::int64_t> reserve_left;
  // A claim found its reserve used up while the database was away: units wait for it.
  bool claim_waiting = false;
  std::string problem;  // the last delivery's failure, without any password
};

class StationStoreStatus {
 public:
  virtual ~StationStoreStatus() = default;
  virtual StationStoreState State() const = 0;
};

// The store a station works through, and what it can tell of itself.
struct StationStore {
  std::unique_ptr<UnitStore> units;            // null when it could not be opened
  const StationStoreStatus* status = nullptr;  // lives as long as `units`
};

// The store a station named `station` uses at `location`. A SQLite file is used as it is. A
// PostgreSQL store is reached through a local outbox (OutboxLocation): every record goes there
// first and is delivered in order as soon as the server answers, and `reserve` values of each
// counter and pool are claimed ahead, so units go on while the server is away until the reserve is
// used. On failure `units` is null and *error says why. `creation` says whether a missing SQLite
// file may be made.
StationStore OpenStationStore(const std::string& location, const std::string& station, int reserve, std::string* error,
                              StoreCreation creation = StoreCreation::kMake);

// The outbox of a station: beside the default store, one per station name.
std::string OutboxLocation(const std::string& station);

inline constexpr int kDefaultReserve = 8;

}  // namespace pellar

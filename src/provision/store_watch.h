#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "provision/provision_plan.h"
#include "provision/socket_check.h"
#include "store/station_store.h"
#include "store/unit_store.h"

namespace pellar {

// A counter or pool the station hands values out of.
struct ValueSource {
  std::string kind;  // "counter" or "pool"
  std::string name;
  bool operator==(const ValueSource&) const = default;
};
// The counters and pools a plan takes values from, each once, in the plan's order.
std::vector<ValueSource> SourcesOf(const ProvisionPlan& plan);

// How many values of a source this station can still hand out.
struct SourceLeft {
  ValueSource source;
  std::int64_t total = 0;
  std::int64_t left = 0;  // free in the store, and the station's own reserve
  bool operator==(const SourceLeft&) const = default;
};

// Fewer than 5% of the values, or fewer than 100, are left: time to import or extend.
bool RunningLow(const SourceLeft& source);

// What the fronts show of the store: its sources as last read, and the factory's state.
struct StoreView {
  std::string store;           // the store's description, without any password
  bool sources_known = false;  // read at least once
  std::vector<SourceLeft> sources;
  StationStoreState state;
  std::string problem;  // why the sources could not be read the last time
  // The slots the last day's report flags, as last computed; empty before the first answer.
  std::vector<FlaggedSlot> sockets_to_check;
};

// "cmei 37 left (low) · cam1-sn 999,978 left"; "cmei: none left": sources out first, then low
// ones, then the rest. Empty without sources.
std::string SourcesText(const StoreView& view);
// A factory's store: "database connected", or "database not reachable (REASON): 3 records
// waiting, reserve cam1-sn 6, cmei 6" with the server's own reason when one is known; "units wait
// for the database" once a claim found the reserve used up. Empty for a station's own file.
std::string DatabaseText(const StationStoreState& state);
// Whether the operator must look: a source low or empty, the database away, units waiting for it.
bool StoreNeedsAttention(const StoreView& view);
// Whether units cannot get values at all: a source empty, or units waiting for the database.
bool StoreHoldsUnits(const StoreView& view);

// Reads the sources' remaining values and the factory's state every `every_ms` on a thread of its
// own, so that a front never waits for a database that is away. Safe from several threads.
class StoreWatch {
 public:
  StoreWatch(UnitStore& store, const StationStoreStatus* status, std::vector<ValueSource> sources, int every_ms);
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  // Before Start: also looks for bad sockets every `every_ms` (on the same thread).
  void CheckSockets(SocketCheck check, int every_ms);
  void Start();
  void LookNow();
  // Runs the socket check once, now; a store that does not answer leaves the last set.
  void LookAtSocketsNow();
  StoreView View() const;

 private:
  void Loop();

  UnitStore& store_;
  const StationStoreStatus* status_;
  std::vector<ValueSource> sources_;
  int every_ms_;
  std::mutex socket_mutex_;  // the socket check, run by one caller at a time
  std::optional<SocketCheck> socket_check_;
  int socket_every_ms_ = kSocketCheckMs;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  StoreView view_;
  std::thread thread_;
};

inline constexpr int kStoreLookMs = 2000;

}  // namespace pellar

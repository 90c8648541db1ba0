#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "record/unit_record.h"
#include "station/station.h"

namespace pellar {

// Unit ends the store did not take (a full disk, a database locked or away): kept in memory and
// tried again before the next unit's end and once more when the station ends. Ends are stored
// in parallel while nothing is kept. A unit whose end
// never arrived would be taken for interrupted, and a passed unit's values made void.
class StoreEndQueue {
 public:
  explicit StoreEndQueue(const StationOptions& options) : options_(options) {}

  // Stores the kept ends, then this unit's. False with the store's words when this one is kept;
  // *stored_earlier counts kept ends that went in now.
  bool Store(const UnitRecord& record, std::string* error, int* stored_earlier);
  // One more try for the kept ends; how many are still kept (their problem in *error).
  std::size_t Retry(std::string* error, int* stored_earlier);
  // The units (port and path) whose ends are still kept.
  std::vector<std::string> KeptUnits() const;

 private:
  int StoreKept(std::string* error);

  const StationOptions& options_;
  mutable std::mutex mutex_;
  std::deque<UnitRecord> kept_;
  std::atomic<bool> any_kept_ = false;  // looked at without the lock by every unit's end
};

}  // namespace pellar

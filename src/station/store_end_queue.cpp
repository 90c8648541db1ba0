#include "station/store_end_queue.h"

#include <algorithm>

#include "station/unit_store_row.h"

namespace pellar {

bool StoreEndQueue::Store(const UnitRecord& record, std::string* error, int* stored_earlier) {
  *stored_earlier = 0;
  if (any_kept_) {
    std::lock_guard lock(mutex_);
    *stored_earlier = StoreKept(error);
  }
  // Outside the lock: units that end together share the store's commits.
  if (StoreUnitEnded(record, options_, error)) return true;
  std::lock_guard lock(mutex_);
  kept_.push_back(record);
  any_kept_ = true;
  return false;
}

std::size_t StoreEndQueue::Retry(std::string* error, int* stored_earlier) {
  std::lock_guard lock(mutex_);
  *stored_earlier = StoreKept(error);
  return kept_.size();
}

std::vector<std::string> StoreEndQueue::KeptUnits() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> units;
  for (const UnitRecord& record : kept_) units.push_back(record.port + " " + record.path);
  return units;
}

// Each on its own: one the store refuses for good must not hold back the others.
int StoreEndQueue::StoreKept(std::string* error) {
  const std::size_t before = kept_.size();
  std::erase_if(kept_, [&](const UnitRecord& record) { return StoreUnitEnded(record, options_, error); });
  any_kept_ = !kept_.empty();
  return static_cast<int>(before - kept_.size());
}

}  // namespace pellar

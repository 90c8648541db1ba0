#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "provision/store_watch.h"
#include "station/station.h"

namespace pellar {

// The bounds of the unit duration histogram, in seconds: a unit takes from seconds to minutes.
inline constexpr double kDurationBounds[] = {5, 10, 20, 30, 60, 90, 120, 180, 300, 600};
inline constexpr std::size_t kDurationBucketCount = std::size(kDurationBounds);

// One series of pellar_units_total.
struct UnitSeries {
  std::string slot;  // the port's label, or the slot's key where it has none
  std::string port;
  std::string result;  // "passed", "failed", "cancelled", "unplugged"
  std::string code;    // the failure code; "none" for a passed unit
  auto operator<=>(const UnitSeries&) const = default;
};

// What a scrape shows: a copy, taken under the board's short lock.
struct MetricsFigures {
  std::string station;
  std::map<UnitSeries, std::int64_t> units;                  // ended attempts, each counted once
  std::int64_t duration_buckets[kDurationBucketCount] = {};  // not cumulative: each bucket its own
  std::int64_t duration_count = 0;
  double duration_sum = 0;
  std::map<std::string, std::int64_t> slot_states;  // slots per state name, every state present
  std::vector<SourceLeft> sources;
  bool store_up = true;
  bool record_writable = true;
};

// The figures a scrape reads, kept up to date by the station's own news: an ended unit is counted
// as the engine tells it, the slots, the store and the record when the front looks. A scrape
// copies them under a lock no unit ever waits on. Events pass on to `next` unchanged.
class MetricsBoard final : public StationObserver {
 public:
  MetricsBoard(std::string station, StationObserver* next);
  void OnEvent(const StationEvent& event) override;
  // What the front sees now: every slot, whether the record can be written, the store's view
  // (null: keep the last).
  void Look(const std::vector<UnitSnapshot>& units, bool record_writable, const StoreView* view);
  MetricsFigures Figures() const;
  // The station's name in every series from now on.
  void SetStation(const std::string& station);

 private:
  void CountEnded(const UnitSnapshot& unit);

  StationObserver* next_;
  mutable std::mutex mutex_;
  MetricsFigures figures_;
};

// Whether a store's view says the store answers: the factory's database connected and the last
// look at its sources went through.
bool StoreUp(const StoreView& view);

}  // namespace pellar

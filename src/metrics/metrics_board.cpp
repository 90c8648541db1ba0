/*
 * Keeps the figures a metrics scrape reads, fed from two sides. OnEvent counts ended units before
 * passing each event on, and Look records the slots, the record and the store as the front sees
 * them. Every write, and the copy Figures returns, takes one mutex held only for counter and map
 * updates.
 */
#include "metrics/metrics_board.h"

#include <utility>

#include "store/failure_code.h"

namespace pellar {
namespace {

constexpr UnitState kEveryState[] = {UnitState::kEmpty,     UnitState::kIdle,   UnitState::kRunning,
                                     UnitState::kPassed,    UnitState::kFailed, UnitState::kCancelled,
                                     UnitState::kUnplugged, UnitState::kBusy};

// A label value without spaces: "empty" for a slot without a device.
const char* StateWord(UnitState state) { return state == UnitState::kEmpty ? "empty" : UnitStateName(state); }

std::map<std::string, std::int64_t> NoSlots() {
  std::map<std::string, std::int64_t> slots;
  // Every state starts at zero, so each one appears in a scrape even when no slot is in it.
  for (UnitState state : kEveryState) slots[StateWord(state)] = 0;
  return slots;
}

}  // namespace

bool StoreUp(const StoreView& view) {
  // A factory store that is not connected is down whatever its problem text; otherwise an empty
  // problem means up.
  if (view.state.factory && !view.state.connected) return false;
  return view.problem.empty();
}

MetricsBoard::MetricsBoard(std::string station, StationObserver* next) : next_(next) {
  figures_.station = std::move(station);
  figures_.slot_states = NoSlots();
}

void MetricsBoard::OnEvent(const StationEvent& event) {
  // Counting comes before forwarding, so the figures already hold the unit when the next observer
  // hears of it.
  if (event.kind == StationEvent::Kind::kEnded) CountEnded(event.unit);
  if (next_ != nullptr) next_->OnEvent(event);
}

void MetricsBoard::CountEnded(const UnitSnapshot& unit) {
  const char* code = FailureCodeName(unit.code);
  // An empty failure code name becomes "none", so a passed unit still carries a code label.
  UnitSeries series{unit.label.empty() ? unit.slot : unit.label, unit.port, StateWord(unit.state),
                    *code == '\0' ? "none" : code};
  const double seconds = unit.elapsed_seconds;
  // The series key and duration are built before locking, which keeps the locked part short.
  std::lock_guard lock(mutex_);
  ++figures_.units[series];
  std::size_t bucket = 0;
  while (bucket < kDurationBucketCount && seconds > kDurationBounds[bucket]) ++bucket;
  if (bucket < kDurationBucketCount) ++figures_.duration_buckets[bucket];
  ++figures_.duration_count;
  figures_.duration_sum += seconds;
}

void MetricsBoard::Look(const std::vector<UnitSnapshot>& units, bool record_writable, const StoreView* view) {
  // The slot counts are built outside the lock and swapped in whole.
  std::map<std::string, std::int64_t> states = NoSlots();
  for (const UnitSnapshot& unit : units) ++states[StateWord(unit.state)];
  std::lock_guard lock(mutex_);
  figures_.slot_states = std::move(states);
  figures_.record_writable = record_writable;
  // A null view leaves store_up and sources as last seen.
  if (view == nullptr) return;
  figures_.store_up = StoreUp(*view);
  figures_.sources = view->sources;
}

void MetricsBoard::SetStation(const std::string& station) {
  std::lock_guard lock(mutex_);
  figures_.station = station;
}

MetricsFigures MetricsBoard::Figures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

}  // namespace pellar

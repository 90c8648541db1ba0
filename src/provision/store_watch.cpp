#include "provision/store_watch.h"

#include <algorithm>
#include <chrono>

#include "base/process_identity.h"

namespace pellar {
namespace {

// "999,978": a count an operator reads at a glance.
std::string Grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return (value < 0 ? "-" : "") + digits;
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

}  // namespace

std::vector<ValueSource> SourcesOf(const ProvisionPlan& plan) {
  std::vector<ValueSource> sources;
  for (const FieldAssignment& assignment : plan.assign) {
    ValueSource source;
    if (assignment.source == FieldAssignment::Source::kCounter) source = {"counter", assignment.counter.name};
    else if (assignment.source == FieldAssignment::Source::kPool) source = {"pool", assignment.pool};
    else continue;
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
  }
  return sources;
}

bool RunningLow(const SourceLeft& source) { return source.left < 100 || source.left * 20 < source.total; }

std::string SourcesText(const StoreView& view) {
  // While a factory's database is away only the station's reserve can be given: that is the figure.
  const bool away = view.state.factory && !view.state.connected;
  const std::string left = away ? " in reserve" : " left";
  // What the operator must act on first: sources out, then low, then the rest, each in its order.
  std::vector<const SourceLeft*> order;
  for (const SourceLeft& source : view.sources) order.push_back(&source);
  const auto rank = [](const SourceLeft* source) { return source->left <= 0 ? 0 : RunningLow(*source) ? 1 : 2; };
  std::stable_sort(order.begin(), order.end(),
                   [&rank](const SourceLeft* a, const SourceLeft* b) { return rank(a) < rank(b); });
  std::vector<std::string> parts;
  for (const SourceLeft* source : order) {
    if (source->left <= 0) parts.push_back(source->source.name + ": none" + left);
    else
      parts.push_back(source->source.name + " " + Grouped(source->left) + left + (RunningLow(*source) ? " (low)" : ""));
  }
  return Joined(parts, " \u00b7 ");
}

std::string DatabaseText(const StationStoreState& state) {
  if (!state.factory) return {};
  std::vector<std::string> reserve;
  for (const auto& [key, left] : state.reserve_left) {
    const std::size_t space = key.find(' ');
    reserve.push_back((space == std::string::npos ? key : key.substr(space + 1)) + " " + Grouped(left));
  }
  // The server's own reason (a refused password, say): "not reachable" alone would leave the
  // operator to guess, while units wait.
  std::string text = state.connected         ? "database connected"
                     : state.problem.empty() ? "database not reachable"
                                             : "database not reachable (" + state.problem + ")";
  std::vector<std::string> details;
  if (state.records_waiting > 0 || !state.connected)
    details.push_back(Grouped(state.records_waiting) + (state.records_waiting == 1 ? " record" : " records") +
                      " waiting");
  if (!reserve.empty()) details.push_back("reserve " + Joined(reserve, ", "));
  if (!details.empty()) text += ": " + Joined(details, ", ");
  if (state.claim_waiting) text += "; units wait for the database";
  return text;
}

bool StoreHoldsUnits(const StoreView& view) {
  if (view.state.claim_waiting) return true;
  return std::any_of(view.sources.begin(), view.sources.end(),
                     [](const SourceLeft& source) { return source.left <= 0; });
}

bool StoreNeedsAttention(const StoreView& view) {
  if (StoreHoldsUnits(view) || (view.state.factory && !view.state.connected)) return true;
  return std::any_of(view.sources.begin(), view.sources.end(), RunningLow);
}

StoreWatch::StoreWatch(UnitStore& store, const StationStoreStatus* status, std::vector<ValueSource> sources,
                       int every_ms)
    : store_(store), status_(status), sources_(std::move(sources)), every_ms_(every_ms) {
  view_.store = store_.Describe();
}

StoreWatch::~StoreWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StoreWatch::CheckSockets(SocketCheck check, int every_ms) {
  std::lock_guard lock(socket_mutex_);
  socket_check_.emplace(std::move(check));
  socket_every_ms_ = every_ms;
}

void StoreWatch::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
}

// On the wall's time, not a device's clock: it only paces looks at the database, and must not hold
// virtual time still for the units under test.
void StoreWatch::Loop() {
  using Steady = std::chrono::steady_clock;
  Steady::time_point next_socket_check = Steady::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    LookNow();
    if (Steady::now() >= next_socket_check) {
      LookAtSocketsNow();
      next_socket_check = Steady::now() + std::chrono::milliseconds(socket_every_ms_);
    }
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(every_ms_), [this] { return stopping_; });
  }
}

void StoreWatch::LookNow() {
  StationStoreState state = status_ != nullptr ? status_->State() : StationStoreState{};
  std::string problem;
  std::optional<std::vector<SourceStatus>> statuses;
  if (!sources_.empty()) statuses = store_.Status(std::nullopt, &problem);
  std::lock_guard lock(mutex_);
  view_.state = std::move(state);
  if (sources_.empty()) return;
  if (!statuses) {
    // A factory's server that does not answer is away, even while nothing waited to be delivered.
    if (view_.state.factory) view_.state.connected = false;
    view_.problem = problem;  // the last figures stay, with the reserve counted as it is now
    for (SourceLeft& source : view_.sources) {
      auto reserve = view_.state.reserve_left.find(source.source.kind + " " + source.source.name);
      if (reserve != view_.state.reserve_left.end() && !view_.state.connected) source.left = reserve->second;
    }
    return;
  }
  view_.problem.clear();
  view_.sources.clear();
  for (const ValueSource& wanted : sources_) {
    SourceLeft left{wanted, 0, 0};
    for (const SourceStatus& status : *statuses) {
      if (status.kind != wanted.kind || status.name != wanted.name) continue;
      left.total = status.total;
      left.left = status.free;
    }
    auto reserve = view_.state.reserve_left.find(wanted.kind + " " + wanted.name);
    if (reserve != view_.state.reserve_left.end()) left.left += reserve->second;
    view_.sources.push_back(left);
  }
  view_.sources_known = true;
}

// The report runs outside the lock: the fronts read the last set meanwhile.
void StoreWatch::LookAtSocketsNow() {
  std::optional<std::vector<FlaggedSlot>> flagged;
  {
    std::lock_guard check(socket_mutex_);
    if (!socket_check_) return;
    std::string problem;
    flagged = socket_check_->Look(NowMilliseconds(), &problem);
  }
  // A store that cannot answer now says nothing new of the sockets: the last set stays.
  if (!flagged) return;
  std::lock_guard lock(mutex_);
  view_.sockets_to_check = std::move(*flagged);
}

StoreView StoreWatch::View() const {
  std::lock_guard lock(mutex_);
  return view_;
}

}  // namespace pellar

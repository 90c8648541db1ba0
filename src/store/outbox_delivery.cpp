/*
 * Runs the background worker that delivers the outbox to the server in order, tops up the local
 * reserves and renews the run's lease. Work loops until stopping_ is set. Each pass delivers,
 * refills only if the queue emptied, and then sleeps up to kDeliveryRound unless Wake cuts the
 * sleep short. mutex_ guards the outbox and shared state for short spans, and delivery_mutex_
 * keeps deliveries and refills from overlapping each other.
 */
#include "store/outbox_delivery.h"

#include <nlohmann/json.hpp>

#include "store/factory_station_store.h"
#include "store/store_json.h"

// The background half of the factory's station store: delivery of the outbox in order, the
// reserves, the lease.
namespace pellar {

// Sets the flag under wake_mutex_, so a wake that comes between the worker's check and its wait is
// not lost.
void FactoryStationStore::Wake() {
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

void FactoryStationStore::Work() {
  // The clock starts when the thread starts, so the first renewal comes kLeaseRenewal after that.
  auto renewed = std::chrono::steady_clock::now();
  while (!stopping_) {
    DeliverAndRefill();
    bool renew = false;
    {
      std::lock_guard lock(mutex_);
      // The lease is renewed only after this run's begin record has reached the server.
      renew = run_delivered_ && std::chrono::steady_clock::now() - renewed > kLeaseRenewal;
    }
    // A failed renewal keeps the old time, so the next pass tries again.
    if (renew && server_->RenewRun(nullptr)) renewed = std::chrono::steady_clock::now();
    std::unique_lock lock(wake_mutex_);
    // The predicate covers spurious wakeups. woken_ is cleared only after the wait, so a Wake that
    // arrives during a pass makes the next pass start at once.
    wake_.wait_for(lock, kDeliveryRound, [this] { return woken_ || stopping_.load(); });
    woken_ = false;
  }
}

void FactoryStationStore::DeliverAndRefill() {
  // Refills only when every queued record has been delivered, so the server sees the run's begin
  // and the earlier claims first.
  if (Deliver()) Refill();
}

// Returns true once the queue is empty. It returns false at the first record that fails, and that
// record stays at the head, so order is kept.
bool FactoryStationStore::Deliver() {
  std::lock_guard round(delivery_mutex_);
  while (true) {
    std::optional<Outbox::Entry> entry;
    {
      std::lock_guard lock(mutex_);
      entry = outbox_->Oldest();
    }
    if (!entry) return true;
    std::string error;
    const bool delivered = DeliverOne(*entry, &error);
    std::lock_guard lock(mutex_);
    if (!delivered) {
      // A failure the server itself reports still counts as connected; only an unavailable server
      // clears connected_.
      connected_ = !server_->unavailable();
      problem_ = error;
      return false;
    }
    // A record is removed only after the server accepts it, so a stop between the two steps
    // repeats the delivery.
    outbox_->Remove(entry->seq);
    connected_ = true;
    problem_.clear();
  }
}

bool FactoryStationStore::DeliverOne(const Outbox::Entry& entry, std::string* error) {
  // Parses without exceptions, so a malformed payload reaches the converters as a discarded value.
  const nlohmann::json payload = nlohmann::json::parse(entry.payload, nullptr, false);
  if (entry.kind == kOutboxBeginRun) {
    const StationRun run = RunFromJson(payload);
    if (!server_->BeginRun(run, error)) return false;
    std::lock_guard lock(mutex_);
    // Only the current run's begin record turns on refills and lease renewal.
    if (run.run_id == run_id_) run_delivered_ = true;
    return true;
  }
  if (entry.kind == kOutboxStartUnit) return server_->StartUnit(UnitFromJson(payload), error);
  if (entry.kind == kOutboxClaim) {
    std::vector<pellar::Claim> claims;
    for (const nlohmann::json& claim : payload.value("claims", nlohmann::json::array()))
      claims.push_back(ClaimFromJson(claim));
    return server_->TakeReserved(payload.value("unit_id", ""), payload.value("run_id", ""), claims, error);
  }
  if (entry.kind == kOutboxSettle)
    return server_->Settle(payload.value("unit_id", ""), SettlementsFromJson(payload["settlements"]), error);
  if (entry.kind == kOutboxEndUnit)
    return server_->EndUnit(UnitFromJson(payload["unit"]), SettlementsFromJson(payload["settlements"]), error);
  if (entry.kind == kOutboxEndRun) return server_->EndRunOf(payload.value("run_id", ""), error);
  if (entry.kind == kOutboxLabelPrint) return server_->RecordLabelPrint(LabelPrintFromJson(payload), error);
  *error = "the outbox holds a record of an unknown kind \"" + entry.kind + "\"";
  return false;
}

void FactoryStationStore::Refill() {
  std::lock_guard round(delivery_mutex_);  // one refill at a time, or the reserve overfills
  // The sources and counts are copied under mutex_ so that the server calls below run without
  // holding it.
  std::set<std::pair<ClaimRequest::Kind, std::string>> sources;
  std::map<std::string, std::int64_t> left;
  {
    std::lock_guard lock(mutex_);
    if (!run_delivered_) return;
    sources = sources_;
    left = outbox_->ReserveLeft();
  }
  for (const auto& [kind, name] : sources) {
    // A source with nothing left is missing from the map, and operator[] reads it as 0.
    const std::int64_t have = left[SourceKey(kind, name)];
    // Asks for the gap up to reserve_; for example, with reserve_ 20 and 7 left, it asks for 13.
    if (have < reserve_) RefillSource({kind, name}, static_cast<int>(reserve_ - have));
  }
}

void FactoryStationStore::RefillSource(const ClaimRequest& source, int count) {
  // The server is called before mutex_ is taken.
  ClaimResult reserved = server_->Reserve(source, count);
  const std::string key = QuotedSource(source.kind, source.name);
  std::lock_guard lock(mutex_);
  // Any value received clears the exhausted mark, even when fewer came than were asked for.
  if (!reserved.claims.empty()) {
    outbox_->AddToReserve(run_id_, reserved.claims);
    exhausted_.erase(key);
  }
  // A source is marked exhausted only when the server says so and sent no values.
  if (reserved.outcome == ClaimOutcome::kExhausted && reserved.claims.empty()) exhausted_.insert(key);
  if (reserved.outcome == ClaimOutcome::kUnavailable) {
    connected_ = false;
    problem_ = reserved.message;
  }
}

}  // namespace pellar

/*
 * Gives a station a store that writes through a local outbox and claims from a local reserve, with
 * a server store behind both. Unit records are queued in the outbox under mutex_, and the worker
 * thread is then woken. Claims take from the reserve and refill it once when a source runs empty.
 * Counter and pool definitions are remembered in the outbox, so they can still be answered while
 * the server is away. Queries, imports and releases go straight to the server. run_delivered_
 * holds back the server calls that need the server to know the run.
 */
#include "store/factory_station_store.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "store/outbox_delivery.h"
#include "store/store_json.h"

namespace pellar {
namespace {

// At its end a station waits this long for its records to reach the server.
constexpr auto kFinalDelivery = std::chrono::seconds(5);

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

FactoryStationStore::FactoryStationStore(std::unique_ptr<SqlUnitStore> server, std::unique_ptr<Outbox> outbox,
                                         int reserve)
    : server_(std::move(server)), outbox_(std::move(outbox)), reserve_(reserve) {
  // Started in the body, after every member the worker reads is built; the destructor stops and
  // joins it before any member goes.
  worker_ = std::thread([this] { Work(); });
}

FactoryStationStore::~FactoryStationStore() {
  // Set before Wake so that the woken worker can find it set; join waits for the thread to end.
  stopping_ = true;
  Wake();
  worker_.join();
}

StationStoreState FactoryStationStore::State() const {
  std::lock_guard lock(mutex_);
  StationStoreState state;
  state.factory = true;
  state.connected = connected_;
  state.records_waiting = outbox_->Waiting();
  state.reserve_left = outbox_->ReserveLeft();
  // Sources asked for that have no reserve entry yet show 0 left; emplace leaves an existing count
  // as it is.
  for (const auto& [kind, name] : sources_) state.reserve_left.emplace(SourceKey(kind, name), 0);
  state.claim_waiting = claim_waiting_;
  state.problem = problem_;
  return state;
}

// The server did not answer a call of the station's own: what the fronts show says so, and why,
// before any delivery has tried.
void FactoryStationStore::NoteAway(const std::string& problem) {
  connected_ = false;
  problem_ = problem;
}

bool FactoryStationStore::Queue(const std::string& kind, const std::string& payload, std::string* error) {
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    // The outbox is shared with the worker, so Enqueue runs under mutex_; Wake runs only when a
    // record was queued, and only after the lock is released.
    queued = outbox_->Enqueue(kind, payload, error);
  }
  if (queued) Wake();
  return queued;
}

bool FactoryStationStore::BeginRun(const StationRun& run, std::string* error) {
  {
    std::lock_guard lock(mutex_);
    run_id_ = run.run_id;
    run_delivered_ = false;
    // An earlier run's reserve is void once the server hears of this run: never used again.
    outbox_->ForgetReserve(run.run_id);
  }
  // The server store is pointed at the run before its begin record is queued.
  server_->ActFor(run);
  if (!Queue(kOutboxBeginRun, ToJson(run).dump(), error)) return false;
  // One delivery and refill round runs now on this thread; its outcome does not change the result,
  // which reports only the queuing.
  DeliverAndRefill();
  return true;
}

std::vector<GoneRun> FactoryStationStore::GoneRunsEnded() const {
  {
    std::lock_guard lock(mutex_);
    // The server is not asked while this run's start is not known to have reached it.
    if (!run_delivered_) return {};
  }
  return server_->GoneRunsEnded();
}

bool FactoryStationStore::RenewRun(std::string* /*error*/) { return true; }  // the background thread renews

bool FactoryStationStore::EndRun(std::string* error) {
  std::string run_id;
  {
    std::lock_guard lock(mutex_);
    run_id = run_id_;
    outbox_->ForgetReserve(std::nullopt);  // the server takes what is left back to the pools
    run_id_.clear();
    run_delivered_ = false;
  }
  // No run is open, so there is no end to queue.
  if (run_id.empty()) return true;
  if (!Queue(kOutboxEndRun, nlohmann::json{{"run_id", run_id}}.dump(), error)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kFinalDelivery;
  // Delivery is tried every kDeliveryRound until it succeeds or kFinalDelivery has passed; either
  // way the end counts as done.
  while (std::chrono::steady_clock::now() < deadline) {
    if (Deliver()) return true;
    std::this_thread::sleep_for(kDeliveryRound);
  }
  return true;  // what is left is delivered when this station starts again
}

bool FactoryStationStore::DefineCounter(const CounterSpec& counter, std::string* error) {
  const std::string definition = ToJson(counter).dump();
  std::string problem;
  if (server_->DefineCounter(counter, &problem)) {
    std::lock_guard lock(mutex_);
    outbox_->RememberSource("counter", counter.name, definition);
    sources_.emplace(ClaimRequest::Kind::kCounter, counter.name);
    return true;
  }
  // A reachable server that refuses the definition is a real error, reported as it is.
  if (!server_->unavailable()) return Fail(error, problem);
  std::lock_guard lock(mutex_);
  NoteAway(problem);
  // While the server is away, a counter is accepted only if its JSON matches, byte for byte, the
  // definition remembered from an earlier success.
  if (outbox_->KnownSource("counter", counter.name) != definition)
    return Fail(error,
                "counter \"" + counter.name + "\" cannot be defined while the factory's store is away: " + problem);
  sources_.emplace(ClaimRequest::Kind::kCounter, counter.name);
  return true;
}

std::optional<std::vector<std::string>> FactoryStationStore::PoolColumns(const std::string& pool, std::string* error) {
  std::string problem;
  std::optional<std::vector<std::string>> columns = server_->PoolColumns(pool, &problem);
  std::lock_guard lock(mutex_);
  if (columns) {
    outbox_->RememberSource("pool", pool, nlohmann::json(*columns).dump());
    sources_.emplace(ClaimRequest::Kind::kPool, pool);
    return columns;
  }
  if (server_->unavailable()) NoteAway(problem);
  // known stays empty while the server is reachable, so its failure is reported; only while it is
  // away do the remembered columns stand in.
  std::optional<std::string> known = server_->unavailable() ? outbox_->KnownSource("pool", pool) : std::nullopt;
  if (!known) {
    Fail(error, problem);
    return std::nullopt;
  }
  sources_.emplace(ClaimRequest::Kind::kPool, pool);
  std::vector<std::string> names;
  // Parsed without exceptions; only string entries become names.
  for (const nlohmann::json& name : nlohmann::json::parse(*known, nullptr, false))
    if (name.is_string()) names.push_back(name.get<std::string>());
  return names;
}

bool FactoryStationStore::StartUnit(const UnitRow& unit, std::string* error) {
  return Queue(kOutboxStartUnit, ToJson(unit).dump(), error);
}

bool FactoryStationStore::EndUnit(const UnitRow& unit, const std::vector<Settlement>& settlements, std::string* error) {
  if (!Queue(kOutboxEndUnit, nlohmann::json{{"unit", ToJson(unit)}, {"settlements", ToJson(settlements)}}.dump(),
             error))
    return false;
  std::lock_guard lock(mutex_);
  // Reached only once the end is queued; a failed Queue returns before the outbox forgets anything
  // for this unit.
  outbox_->ForgetTaken(unit.id);
  return true;
}

bool FactoryStationStore::RecordLabelPrint(const LabelPrintRow& print, std::string* error) {
  return Queue(kOutboxLabelPrint, ToJson(print).dump(), error);
}

bool FactoryStationStore::Settle(const std::string& unit_id, const std::vector<Settlement>& settlements,
                                 std::string* error) {
  return Queue(kOutboxSettle, nlohmann::json{{"unit_id", unit_id}, {"settlements", ToJson(settlements)}}.dump(), error);
}

ClaimResult FactoryStationStore::Claim(const std::string& unit_id, const std::vector<ClaimRequest>& requests) {
  ClaimResult result;
  std::string empty;
  // At most two takes: when the first finds a source empty that is not known to be exhausted,
  // Refill runs and the take is tried again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      std::lock_guard lock(mutex_);
      for (const ClaimRequest& request : requests) sources_.emplace(request.kind, request.name);
      if (auto claims = outbox_->TakeFromReserve(unit_id, run_id_, requests, &empty)) {
        claim_waiting_ = false;
        result.outcome = ClaimOutcome::kClaimed;
        result.claims = std::move(*claims);
        Wake();
        return result;
      }
      // A failed take that names no empty source is reported as an outbox that cannot be written.
      if (empty.empty()) {
        result.message = "the outbox " + outbox_->path() + " cannot be written";
        return result;
      }
      // A source already in exhausted_ fails at once, with no refill.
      if (exhausted_.contains(empty)) {
        result.outcome = ClaimOutcome::kExhausted;
        result.message = empty + " is exhausted: nothing is left to issue";
        return result;
      }
    }
    // Runs with mutex_ released.
    Refill();
  }
  std::lock_guard lock(mutex_);
  // Both takes failed: State reports a claim waiting until a later take succeeds and clears it.
  claim_waiting_ = true;
  result.outcome = ClaimOutcome::kUnavailable;
  result.message = "waiting for the factory's store: the reserve of " + empty + " is used up";
  return result;
}

std::optional<BoundIdentity> FactoryStationStore::FindBoundSerial(const std::string& sn, std::string* error) {
  std::string problem;
  std::optional<BoundIdentity> identity = server_->FindBoundSerial(sn, &problem);
  // While the server is away nobody can say whether a unit is new: taking it for new would give a
  // unit that has an identity another one.
  if (!identity && error != nullptr)
    *error = server_->unavailable() ? "the factory's database is not reachable" : problem;
  return identity;
}

// Asked of the server itself, as the SN was: a grant the outbox made later could go to two devices.
ReworkGrant FactoryStationStore::GrantRework(const std::string& unit_id, const std::string& port,
                                             const std::string& bound_unit) {
  {
    std::lock_guard lock(mutex_);
    // No grant is asked for until the run's start is known to have reached the server.
    if (!run_delivered_) {
      ReworkGrant wait;
      wait.outcome = ReworkGrant::Outcome::kUnavailable;
      wait.message = "the factory's database has not heard of this run yet";
      return wait;
    }
  }
  ReworkGrant grant = server_->GrantRework(unit_id, port, bound_unit);
  // The server's own message is replaced by one that says it could not be reached.
  if (grant.outcome == ReworkGrant::Outcome::kUnavailable) grant.message = "the factory's database is not reachable";
  return grant;
}

bool FactoryStationStore::ImportPool(const std::string& pool, const std::vector<std::string>& columns,
                                     const std::vector<std::vector<std::string>>& rows, std::string* error) {
  // Imports and the queries below go straight to the server; nothing passes through the outbox.
  return server_->ImportPool(pool, columns, rows, error);
}

bool FactoryStationStore::ImportPoolWithLines(const std::string& pool, const std::vector<std::string>& columns,
                                              const std::vector<std::vector<std::string>>& rows,
                                              const std::vector<std::size_t>& lines, std::string* error) {
  return server_->ImportPoolWithLines(pool, columns, rows, lines, error);
}

std::optional<std::vector<SourceStatus>> FactoryStationStore::Status(const std::optional<std::string>& name,
                                                                     std::string* error) {
  return server_->Status(name, error);
}

std::optional<std::vector<UnitRow>> FactoryStationStore::Units(const UnitFilter& filter, std::string* error) {
  return server_->Units(filter, error);
}

}  // namespace pellar

#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "store/outbox.h"
#include "store/sql_unit_store.h"
#include "store/station_store.h"

namespace pellar {

// A station's store in a factory: PostgreSQL behind a local outbox and a reserve of values.
// Units record into the outbox and claim from the reserve, both local and durable; a background
// thread delivers the outbox in order (each delivery idempotent by the unit's id), renews the
// station's lease and keeps each reserve full. Queries go to the server.
class FactoryStationStore : public UnitStore, public StationStoreStatus {
 public:
  FactoryStationStore(std::unique_ptr<SqlUnitStore> server, std::unique_ptr<Outbox> outbox, int reserve);
  ~FactoryStationStore() override;
  FactoryStationStore(const FactoryStationStore&) = delete;
  FactoryStationStore& operator=(const FactoryStationStore&) = delete;

  StationStoreState State() const override;

  std::string Describe() const override { return server_->Describe(); }
  bool BeginRun(const StationRun& run, std::string* error) override;
  // Known when this run's start reached the server as it began; nothing when the server was away.
  std::vector<GoneRun> GoneRunsEnded() const override;
  bool RenewRun(std::string* error) override;
  bool EndRun(std::string* error) override;
  bool DefineCounter(const CounterSpec& counter, std::string* error) override;
  std::optional<std::vector<std::string>> PoolColumns(const std::string& pool, std::string* error) override;
  bool StartUnit(const UnitRow& unit, std::string* error) override;
  bool EndUnit(const UnitRow& unit, const std::vector<Settlement>& settlements, std::string* error) override;
  ClaimResult Claim(const std::string& unit_id, const std::vector<ClaimRequest>& requests) override;
  bool Settle(const std::string& unit_id, const std::vector<Settlement>& settlements, std::string* error) override;
  std::optional<BoundIdentity> FindBoundSerial(const std::string& sn, std::string* error) override;
  ReworkGrant GrantRework(const std::string& unit_id, const std::string& port, const std::string& bound_unit) override;
  bool ImportPool(const std::string& pool, const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows, std::string* error) override;
  bool ImportPoolWithLines(const std::string& pool, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& lines,
                           std::string* error) override;
  std::optional<std::vector<SourceStatus>> Status(const std::optional<std::string>& name, std::string* error) override;
  std::optional<std::vector<ValueCollision>> Collisions(std::string* error) override {
    return server_->Collisions(error);
  }
  std::optional<std::vector<UnitRow>> Units(const UnitFilter& filter, std::string* error) override;
  // A release's cap is counted on the server itself, across every station: a slot is never taken
  // from a reserve, and a unit waits while the server is away. Its end gives the slot back when
  // the outbox delivers it.
  bool RecordRelease(const UnitRelease& release, std::string* error) override {
    return server_->RecordRelease(release, error);
  }
  std::optional<std::vector<std::string>> ReleaseVersions(const std::string& name, std::string* error) override {
    return server_->ReleaseVersions(name, error);
  }
  SlotResult ClaimReleaseSlot(const std::string& unit_id, const UnitRelease& release, std::int64_t max_units) override {
    return server_->ClaimReleaseSlot(unit_id, release, max_units);
  }

  // A print follows its unit's end through the outbox: it is kept once the outbox has it.
  bool RecordLabelPrint(const LabelPrintRow& print, std::string* error) override;
  std::optional<std::vector<LabelPrintRow>> LabelPrints(const std::string& unit_id, std::string* error) override {
    return server_->LabelPrints(unit_id, error);
  }

  // Delivers what waits and fills the reserves once, now (the background thread's round).
  void DeliverAndRefill();

 private:
  void NoteAway(const std::string& problem);  // under mutex_
  bool Queue(const std::string& kind, const std::string& payload, std::string* error);
  // Delivers the oldest waiting records until none is left or the server does not take one.
  bool Deliver();
  bool DeliverOne(const Outbox::Entry& entry, std::string* error);
  void Refill();
  void RefillSource(const ClaimRequest& source, int count);
  void Work();
  void Wake();

  std::unique_ptr<SqlUnitStore> server_;
  std::unique_ptr<Outbox> outbox_;
  const int reserve_;

  mutable std::mutex mutex_;  // the outbox and the state below
  std::string run_id_;
  bool run_delivered_ = false;
  std::set<std::pair<ClaimRequest::Kind, std::string>> sources_;
  std::set<std::string> exhausted_;
  bool connected_ = true;
  bool claim_waiting_ = false;
  std::string problem_;

  std::mutex delivery_mutex_;  // one delivery round at a time
  std::condition_variable wake_;
  std::mutex wake_mutex_;
  bool woken_ = false;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace pellar

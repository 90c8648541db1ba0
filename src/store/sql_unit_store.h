#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "store/commit_group.h"
#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// The unit store over one SQL database, SQLite or PostgreSQL: the same statements on both except
// where a dialect needs its own. Calls take turns on the one connection.
class SqlUnitStore : public UnitStore {
 public:
  explicit SqlUnitStore(std::unique_ptr<SqlDatabase> database)
      : database_(std::move(database)), group_(*database_, mutex_) {}

  std::string Describe() const override { return database_->Describe(); }
  bool BeginRun(const StationRun& run, std::string* error) override;
  // The station this store's transactions act for from now on, before its run is recorded: what
  // an outbox still holds of the same station's earlier run is delivered under its name.
  void ActFor(const StationRun& run);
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
  std::optional<std::vector<ValueCollision>> Collisions(std::string* error) override;
  std::optional<std::vector<UnitRow>> Units(const UnitFilter& filter, std::string* error) override;
  std::optional<ReportRows> Report(const ReportFilter& filter, std::string* error) override;
  bool RecordRelease(const UnitRelease& release, std::string* error) override;
  std::optional<std::vector<std::string>> ReleaseVersions(const std::string& name, std::string* error) override;
  SlotResult ClaimReleaseSlot(const std::string& unit_id, const UnitRelease& release, std::int64_t max_units) override;
  bool RecordLabelPrint(const LabelPrintRow& print, std::string* error) override;
  std::optional<std::vector<LabelPrintRow>> LabelPrints(const std::string& unit_id, std::string* error) override;

  // For a station's reserve: up to `count` values of one source held by this run.
  ClaimResult Reserve(const ClaimRequest& request, int count);
  // Values this run reserved become the unit's claims (a delivery: repeating it changes nothing).
  bool TakeReserved(const std::string& unit_id, const std::string& run_id, const std::vector<pellar::Claim>& claims,
                    std::string* error);

  // Ends a run of this station that an earlier process began (its end waited in an outbox).
  bool EndRunOf(const std::string& run_id, std::string* error);

  // The last call's failure was that the database could not be reached.
  bool unavailable() const { return unavailable_; }

  static constexpr std::chrono::seconds kRenewEvery{10};

 protected:
  // The database and the run, under the store's lock.
  SqlDatabase& database() { return *database_; }
  const std::string& run_id() const { return run_id_; }
  std::mutex& mutex() { return mutex_; }
  bool Done(SqlStatus status);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<SqlDatabase> database_;
  CommitGroup group_;  // the writes of units that start, claim and end at once, committed together
  std::string run_id_;
  std::vector<GoneRun> gone_runs_;  // what the last BeginRun ended
  std::atomic<bool> unavailable_{false};
  std::atomic<std::chrono::steady_clock::time_point> last_renewal_{};
};

}  // namespace pellar

/*
 * Implements the unit store over one SqlDatabase by building, for each call, a helper on the
 * connection for runs, sources, unit records, claims, releases or prints. Calls either take the
 * store's mutex or go through the commit group, which commits the writes of concurrent units
 * together. Done turns each status into a bool and records whether the database was unreachable,
 * which unavailable() reports. BeginRun keeps the run id that renewals, ends, claims, reserves and
 * rework grants use later.
 */
#include "store/sql_unit_store.h"

#include "store/label_prints_table.h"
#include "store/pool_importer.h"
#include "store/release_ledger.h"
#include "store/report_query.h"
#include "store/rework_grants.h"
#include "store/run_ledger.h"
#include "store/source_catalog.h"
#include "store/unit_records.h"
#include "store/value_claims.h"

namespace pellar {

// Every call through here overwrites unavailable_, so it reflects only the latest one; kOk clears
// it.
bool SqlUnitStore::Done(SqlStatus status) {
  unavailable_ = status == SqlStatus::kUnavailable;
  return status == SqlStatus::kOk;
}

bool SqlUnitStore::BeginRun(const StationRun& run, std::string* error) {
  std::lock_guard lock(mutex_);
  // The run id is kept only once the run is recorded; gone_runs_ receives the runs Begin ended.
  if (!Done(RunLedger(*database_).Begin(run, error, &gone_runs_))) return false;
  run_id_ = run.run_id;
  return true;
}

void SqlUnitStore::ActFor(const StationRun& run) {
  std::lock_guard lock(mutex_);
  database_->ActFor(run.station, run.host, run.run_id);
}

std::vector<GoneRun> SqlUnitStore::GoneRunsEnded() const {
  std::lock_guard lock(mutex_);
  return gone_runs_;
}

bool SqlUnitStore::RenewRun(std::string* error) {
  std::lock_guard lock(mutex_);
  // With no run begun there is no lease to renew, so this succeeds without touching the database.
  return run_id_.empty() || Done(RunLedger(*database_).Renew(run_id_, error));
}

bool SqlUnitStore::EndRun(std::string* error) {
  std::lock_guard lock(mutex_);
  if (run_id_.empty()) return true;
  if (!Done(RunLedger(*database_).End(run_id_, error))) return false;
  run_id_.clear();
  return true;
}

bool SqlUnitStore::EndRunOf(const std::string& run_id, std::string* error) {
  std::lock_guard lock(mutex_);
  if (!Done(RunLedger(*database_).End(run_id, error))) return false;
  // Ending the current run this way also forgets it, so a later EndRun does nothing.
  if (run_id == run_id_) run_id_.clear();
  return true;
}

bool SqlUnitStore::DefineCounter(const CounterSpec& counter, std::string* error) {
  std::lock_guard lock(mutex_);
  return Done(SourceCatalog(*database_).DefineCounter(counter, error));
}

std::optional<std::vector<std::string>> SqlUnitStore::PoolColumns(const std::string& pool, std::string* error) {
  std::lock_guard lock(mutex_);
  SqlStatus status = SqlStatus::kOk;
  auto columns = SourceCatalog(*database_).PoolColumns(pool, &status, error);
  // The status PoolColumns reports, not whether it returned a list, sets unavailable_.
  Done(status);
  return columns;
}

bool SqlUnitStore::StartUnit(const UnitRow& unit, std::string* error) {
  const bool started = Done(
      group_.Run([&](std::string* problem) { return UnitRecords(*database_).Start(unit, problem); }, error));
  // A station that starts units is alive: its lease is renewed on the way, now and then.
  const auto now = std::chrono::steady_clock::now();
  // last_renewal_ starts at the steady clock's zero, and renewals come at most once per
  // kRenewEvery. The renewal's result is not returned, but its Done overwrites unavailable_.
  if (started && now - last_renewal_.load() > kRenewEvery) {
    last_renewal_ = now;
    RenewRun(nullptr);
  }
  return started;
}

bool SqlUnitStore::EndUnit(const UnitRow& unit, const std::vector<Settlement>& settlements, std::string* error) {
  return Done(group_.Run(
      [&](std::string* problem) {
        // Settling, voiding unsettled claims, ending the unit and ending its release run in this
        // order in one body. The first failure skips the rest and is returned to the group.
        ValueClaims claims(*database_);
        SqlStatus status = claims.Settle(unit.id, settlements, problem);
        if (status == SqlStatus::kOk) status = claims.VoidUnsettled(unit.id, problem);
        if (status == SqlStatus::kOk) status = UnitRecords(*database_).End(unit, problem);
        if (status == SqlStatus::kOk) status = ReleaseLedger(*database_).End(unit, problem);
        return status;
      },
      error));
}

// The runner handed to ValueClaims passes each body to the commit group. unavailable_ is set from
// the claim's outcome rather than through Done.
ClaimResult SqlUnitStore::Claim(const std::string& unit_id, const std::vector<ClaimRequest>& requests) {
  // The run's id is read inside the transaction, under the connection's lock.
  ClaimResult result =
      ValueClaims(*database_).Claim(unit_id, run_id_, requests, [this](const auto& body, std::string* error) {
        return group_.Run(body, error);
      });
  unavailable_ = result.outcome == ClaimOutcome::kUnavailable;
  return result;
}

ClaimResult SqlUnitStore::Reserve(const ClaimRequest& request, int count) {
  std::lock_guard lock(mutex_);
  ClaimResult result = ValueClaims(*database_).Reserve(request, run_id_, count);
  unavailable_ = result.outcome == ClaimOutcome::kUnavailable;
  return result;
}

bool SqlUnitStore::TakeReserved(const std::string& unit_id, const std::string& run_id,
                                const std::vector<pellar::Claim>& claims, std::string* error) {
  // Runs in its own transaction with the run id the caller gives, which may belong to an earlier
  // run.
  std::lock_guard lock(mutex_);
  return Done(RunTransaction(
      *database_,
      [&](std::string* problem) { return ValueClaims(*database_).TakeReserved(unit_id, run_id, claims, problem); },
      error));
}

bool SqlUnitStore::Settle(const std::string& unit_id, const std::vector<Settlement>& settlements, std::string* error) {
  return Done(group_.Run(
      [&](std::string* problem) { return ValueClaims(*database_).Settle(unit_id, settlements, problem); }, error));
}

std::optional<BoundIdentity> SqlUnitStore::FindBoundSerial(const std::string& sn, std::string* error) {
  std::lock_guard lock(mutex_);
  std::optional<BoundIdentity> identity;
  if (!Done(UnitRecords(*database_).FindBoundSerial(sn, &identity, error))) return std::nullopt;
  // A serial that is not found is success with no identity; *error is cleared so the caller can
  // tell it from a failure, which also returns nullopt.
  if (!identity && error != nullptr) error->clear();
  return identity;
}

ReworkGrant SqlUnitStore::GrantRework(const std::string& unit_id, const std::string& port,
                                      const std::string& bound_unit) {
  std::lock_guard lock(mutex_);
  ReworkGrant grant;
  const SqlStatus status = RunTransaction(
      *database_,
      [&](std::string* problem) {
        // Each attempt starts from an empty grant, so a retry keeps nothing from the attempt
        // before.
        grant = ReworkGrant{};
        return ReworkGrants(*database_).Grant(unit_id, run_id_, port, bound_unit, &grant, problem);
      },
      &grant.message);
  Done(status);
  // A failed transaction overrides whatever outcome Grant set: kUnavailable when the database is
  // unreachable, kError otherwise.
  if (status == SqlStatus::kUnavailable) grant.outcome = ReworkGrant::Outcome::kUnavailable;
  else if (status != SqlStatus::kOk) grant.outcome = ReworkGrant::Outcome::kError;
  return grant;
}

bool SqlUnitStore::ImportPool(const std::string& pool, const std::vector<std::string>& columns,
                              const std::vector<std::vector<std::string>>& rows, std::string* error) {
  std::vector<std::size_t> lines(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) lines[row] = row + 1;
  return ImportPoolWithLines(pool, columns, rows, lines, error);
}

bool SqlUnitStore::ImportPoolWithLines(const std::string& pool, const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows,
                                       const std::vector<std::size_t>& lines, std::string* error) {
  std::lock_guard lock(mutex_);
  return Done(PoolImporter(*database_).Import(pool, columns, rows, lines, error));
}

std::optional<std::vector<ValueCollision>> SqlUnitStore::Collisions(std::string* error) {
  std::lock_guard lock(mutex_);
  SqlResult found = database_->Execute(
      "SELECT field, value, kind, source, key FROM value_collisions ORDER BY field, value, kind, source, key", {});
  if (!found.ok()) {
    // This read does not go through Done, so unavailable_ keeps the previous call's value.
    if (error != nullptr) *error = found.error;
    return std::nullopt;
  }
  std::vector<ValueCollision> collisions;
  for (const SqlRow& row : found.rows)
    collisions.push_back(
        {row[0].value_or(""), row[1].value_or(""), row[2].value_or(""), row[3].value_or(""), ToInteger(row[4])});
  return collisions;
}

std::optional<std::vector<SourceStatus>> SqlUnitStore::Status(const std::optional<std::string>& name,
                                                              std::string* error) {
  std::lock_guard lock(mutex_);
  std::vector<SourceStatus> sources;
  if (!Done(SourceCatalog(*database_).Status(name, &sources, error))) return std::nullopt;
  return sources;
}

std::optional<std::vector<UnitRow>> SqlUnitStore::Units(const UnitFilter& filter, std::string* error) {
  std::lock_guard lock(mutex_);
  std::vector<UnitRow> units;
  if (!Done(UnitRecords(*database_).Find(filter, &units, error))) return std::nullopt;
  return units;
}

std::optional<ReportRows> SqlUnitStore::Report(const ReportFilter& filter, std::string* error) {
  std::lock_guard lock(mutex_);
  ReportRows rows;
  if (!Done(ReadReportRows(*database_, filter, &rows, error))) return std::nullopt;
  return rows;
}

bool SqlUnitStore::RecordRelease(const UnitRelease& release, std::string* error) {
  std::lock_guard lock(mutex_);
  return Done(RunTransaction(
      *database_, [&](std::string* problem) { return ReleaseLedger(*database_).Record(release, problem); }, error));
}

std::optional<std::vector<std::string>> SqlUnitStore::ReleaseVersions(const std::string& name, std::string* error) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> versions;
  if (!Done(ReleaseLedger(*database_).Versions(name, &versions, error))) return std::nullopt;
  return versions;
}

bool SqlUnitStore::RecordLabelPrint(const LabelPrintRow& print, std::string* error) {
  std::lock_guard lock(mutex_);
  return Done(RunTransaction(
      *database_, [&](std::string* problem) { return InsertLabelPrint(*database_, print, problem); }, error));
}

std::optional<std::vector<LabelPrintRow>> SqlUnitStore::LabelPrints(const std::string& unit_id, std::string* error) {
  std::lock_guard lock(mutex_);
  std::vector<LabelPrintRow> prints;
  if (!Done(FindLabelPrints(*database_, unit_id, &prints, error))) return std::nullopt;
  return prints;
}

SlotResult SqlUnitStore::ClaimReleaseSlot(const std::string& unit_id, const UnitRelease& release,
                                          std::int64_t max_units) {
  SlotResult result;
  bool cap_reached = false;
  const SqlStatus status = group_.Run(
      [&](std::string* problem) {
        return ReleaseLedger(*database_).Claim(unit_id, release, max_units, &cap_reached, &result.programmed, problem);
      },
      &result.message);
  Done(status);
  if (status != SqlStatus::kOk) {
    // Done has just set unavailable_ from this status, which decides between the two failure
    // outcomes.
    result.outcome = unavailable_ ? SlotOutcome::kUnavailable : SlotOutcome::kError;
    return result;
  }
  // A reached cap is a committed success, reported apart from a claimed slot.
  result.outcome = cap_reached ? SlotOutcome::kCapReached : SlotOutcome::kClaimed;
  return result;
}

}  // namespace pellar

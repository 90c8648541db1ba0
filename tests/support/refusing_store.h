#pragma once

#include <algorithm>
#include <atomic>
#include <memory>

#include "store/unit_store.h"

namespace pellar::testing {

// A store that refuses the starts and ends of units while `full` is set, as a full disk does, and
// reports while `reports_away` is; everything else goes to the store within.
class RefusingStore final : public UnitStore {
 public:
  explicit RefusingStore(std::shared_ptr<UnitStore> inner) : inner_(std::move(inner)) {}

  std::atomic<bool> full{false};
  // The rework of a bound unit: held by a unit at another station, or the store away this many
  // times before it answers.
  std::optional<ReworkGrant> rework_elsewhere;
  std::atomic<int> rework_away{0};
  // Reports fail while set, as on a server that is away.
  std::atomic<bool> reports_away{false};

  std::string Describe() const override { return inner_->Describe(); }
  bool BeginRun(const StationRun& run, std::string* error) override { return inner_->BeginRun(run, error); }
  bool RenewRun(std::string* error) override { return inner_->RenewRun(error); }
  bool EndRun(std::string* error) override { return inner_->EndRun(error); }
  bool DefineCounter(const CounterSpec& counter, std::string* error) override {
    return inner_->DefineCounter(counter, error);
  }
  std::optional<std::vector<std::string>> PoolColumns(const std::string& pool, std::string* error) override {
    return inner_->PoolColumns(pool, error);
  }
  bool StartUnit(const UnitRow& unit, std::string* error) override {
    if (!full) return inner_->StartUnit(unit, error);
    *error = "database or disk is full";
    return false;
  }
  bool EndUnit(const UnitRow& unit, const std::vector<Settlement>& settlements, std::string* error) override {
    // As on SQLite, a change that finds nothing to change gets through a full disk.
    if (!full || !Has(unit.id)) return inner_->EndUnit(unit, settlements, error);
    *error = "database or disk is full";
    return false;
  }
  bool RecordLabelPrint(const LabelPrintRow& print, std::string* error) override {
    if (!full) return inner_->RecordLabelPrint(print, error);
    *error = "database or disk is full";
    return false;
  }
  std::optional<std::vector<LabelPrintRow>> LabelPrints(const std::string& unit_id, std::string* error) override {
    return inner_->LabelPrints(unit_id, error);
  }
  ClaimResult Claim(const std::string& unit_id, const std::vector<ClaimRequest>& requests) override {
    return inner_->Claim(unit_id, requests);
  }
  bool Settle(const std::string& unit_id, const std::vector<Settlement>& settlements, std::string* error) override {
    return inner_->Settle(unit_id, settlements, error);
  }
  std::optional<BoundIdentity> FindBoundSerial(const std::string& sn, std::string* error) override {
    return inner_->FindBoundSerial(sn, error);
  }
  ReworkGrant GrantRework(const std::string& unit_id, const std::string& port, const std::string& bound) override {
    if (rework_elsewhere) return *rework_elsewhere;
    if (rework_away.fetch_sub(1) > 0) {
      ReworkGrant away;
      away.outcome = ReworkGrant::Outcome::kUnavailable;
      away.message = "the factory's database is not reachable";
      return away;
    }
    return inner_->GrantRework(unit_id, port, bound);
  }
  bool ImportPool(const std::string& pool, const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows, std::string* error) override {
    return inner_->ImportPool(pool, columns, rows, error);
  }
  std::optional<std::vector<SourceStatus>> Status(const std::optional<std::string>& name, std::string* error) override {
    return inner_->Status(name, error);
  }
  std::optional<std::vector<UnitRow>> Units(const UnitFilter& filter, std::string* error) override {
    return inner_->Units(filter, error);
  }
  std::optional<ReportRows> Report(const ReportFilter& filter, std::string* error) override {
    if (!reports_away) return inner_->Report(filter, error);
    *error = "the factory's database is not reachable";
    return std::nullopt;
  }

 private:
  bool Has(const std::string& unit_id) {
    std::string error;
    std::optional<std::vector<UnitRow>> units = inner_->Units({}, &error);
    return units && std::any_of(units->begin(), units->end(), [&](const UnitRow& unit) { return unit.id == unit_id; });
  }

  std::shared_ptr<UnitStore> inner_;
};

}  // namespace pellar::testing

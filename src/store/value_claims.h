#pragma once

#include <string>
#include <vector>

#include "store/sql_database.h"
#include "store/unit_store.h"

namespace pellar {

// Hands out counter values and pool rows and records their fates. A claim takes returned (free)
// values first, then new ones; on PostgreSQL it skips rows another station is claiming at that
// moment and draws counter numbers from a sequence, so stations never wait on one another.
class ValueClaims {
 public:
  explicit ValueClaims(SqlDatabase& database) : database_(database) {}

  // How a claim's statements are run in a transaction: RunTransaction, or a group of calls.
  using Transaction = std::function<SqlStatus(const std::function<SqlStatus(std::string*)>&, std::string*)>;

  // All of the requests for the unit, in one transaction (its own unless `transaction` is given);
  // `run_id` may be empty.
  ClaimResult Claim(const std::string& unit_id, const std::string& run_id, const std::vector<ClaimRequest>& requests,
                    const Transaction& transaction = {});
  // Gives claimed values their fates. Runs inside the caller's transaction.
  SqlStatus Settle(const std::string& unit_id, const std::vector<Settlement>& settlements, std::string* error);
  // Claims up to `count` values of one source for the run as reserved (held by the station, no
  // unit yet), each in the same transaction; fewer when the source runs out (kExhausted when none).
  ClaimResult Reserve(const ClaimRequest& request, const std::string& run_id, int count);
  // The run's reserved values become the unit's claims. Runs inside the caller's transaction; a
  // value that was made void meanwhile (the run was taken for gone) stays void, noted as the unit's.
  SqlStatus TakeReserved(const std::string& unit_id, const std::string& run_id,
                         const std::vector<pellar::Claim>& claims, std::string* error);
  // Voids what the unit still holds as claimed (it ended without saying what became of it).
  SqlStatus VoidUnsettled(const std::string& unit_id, std::string* error);

 private:
  // One claim into *claim; kError with *exhausted set when there is no free value.
  SqlStatus ClaimOne(const ClaimRequest& request, const std::string& unit_id, const std::string& run_id,
                     pellar::Claim* claim, bool* exhausted, std::string* error);
  // The state a claim gives its value: "claimed" for a unit, "reserved" for a station.
  std::string claim_state_ = "claimed";
  SqlStatus ClaimCounter(const std::string& counter, const std::vector<SqlValue>& owner, pellar::Claim* claim,
                         bool* exhausted, std::string* error);
  SqlStatus ClaimPoolRow(const std::string& pool, const std::vector<SqlValue>& owner, pellar::Claim* claim,
                         bool* exhausted, std::string* error);
  SqlStatus SkipTaken(const std::string& counter, const std::string& field, std::int64_t n, const std::string& value,
                      std::string* error);
  SqlStatus NewCounterNumber(const std::string& counter, std::int64_t* n, bool* exhausted, std::string* error);
  std::string SkipLocked() const;

  SqlDatabase& database_;
  std::vector<std::string> skipped_;  // what the claim under way skipped
};

}  // namespace pellar

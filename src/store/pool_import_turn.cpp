/*
 * Treats the row of pool_publish as a lease that one import at a time holds, under a fresh UUID
 * for each object. Take polls TryTake until the row is free or its lease has run out; on winning,
 * it reads the published mark and clears whatever lies past it. Each batch calls Renew inside its
 * own transaction to extend the lease. Publish moves the mark and frees the row in one step, while
 * Discard removes the unpublished rows and then frees it. The destructor frees a turn that is
 * still held, so a failed import does not block others for a full lease.
 */
#include "store/pool_import_turn.h"

#include <chrono>
#include <thread>

#include "base/process_identity.h"

namespace pellar {
namespace {

// A turn lasts this long past its last batch: longer than any batch takes, short enough that an
// import that died does not stop the next one for long.
constexpr std::int64_t kLeaseMs = 30'000;
// How often Take retries while another import holds the turn.
constexpr auto kPoll = std::chrono::milliseconds(200);

}  // namespace

PoolImportTurn::PoolImportTurn(SqlDatabase& database) : database_(database), holder_(NewUuid()) {}

PoolImportTurn::~PoolImportTurn() { Release(); }

SqlStatus PoolImportTurn::Take(std::string* error) {
  // Waiting two leases (60 seconds) lets the lease of a holder that died run out, and still leaves
  // time for the take after it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kLeaseMs);
  while (true) {
    bool taken = false;
    SqlStatus status = TryTake(&taken, error);
    if (status != SqlStatus::kOk || taken) return status;
    if (std::chrono::steady_clock::now() > give_up) {
      *error = "another pool import is under way in this store; try again when it has ended";
      return SqlStatus::kError;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

SqlStatus PoolImportTurn::TryTake(bool* taken, std::string* error) {
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        // The database's clock, not this host's, so every process that measures leases uses the
        // same time.
        std::optional<std::int64_t> clock = database_.NowMilliseconds(problem);
        if (!clock) return SqlStatus::kError;
        const std::int64_t now = *clock;
        // Free means no holder, or a lease that ended before now; a turn taken at 1 000 000 lasts
        // until 1 030 000, and another import can take it from 1 030 001.
        SqlResult took = database_.Execute(
            "UPDATE pool_publish SET holder = ?, until_ms = ? WHERE holder = '' OR until_ms < ?",
            {holder_, now + kLeaseMs, now});
        if (!took.ok()) return Failed(took, problem);
        *taken = took.changes > 0;
        // Losing the race is not an error: Take sleeps and tries again.
        if (!*taken) return SqlStatus::kOk;
        held_ = true;
        SqlResult mark = database_.Execute("SELECT through FROM pool_publish", {});
        if (!mark.ok()) return Failed(mark, problem);
        // A store with no mark yet counts as 0, so the first import's rows start at id 1.
        through_ = FirstInteger(mark).value_or(0);
        // This runs in the same transaction as the take, so rows that a dead import left past the
        // mark are gone before this import writes any.
        return RemoveUnpublished(problem);
      },
      error);
}

SqlStatus PoolImportTurn::Renew(std::string* error) {
  std::optional<std::int64_t> now = database_.NowMilliseconds(error);
  if (!now) return SqlStatus::kError;
  SqlResult renewed = database_.Execute("UPDATE pool_publish SET until_ms = ? WHERE holder = ?",
                                        {*now + kLeaseMs, holder_});
  if (!renewed.ok()) return Failed(renewed, error);
  // No changed row means the holder is no longer this one: the lease ran out and another import
  // took it.
  if (renewed.changes > 0) return SqlStatus::kOk;
  *error = "the import paused so long that another took its turn; import the file again";
  return SqlStatus::kError;
}

SqlStatus PoolImportTurn::Publish(std::int64_t last_id, std::string* error) {
  SqlStatus status = RunTransaction(
      database_,
      [&](std::string* problem) {
        SqlResult published = database_.Execute(
            "UPDATE pool_publish SET through = ?, holder = '', until_ms = 0 WHERE holder = ?", {last_id, holder_});
        if (!published.ok()) return Failed(published, problem);
        if (published.changes > 0) return SqlStatus::kOk;
        *problem = "the import paused so long that another took its turn; import the file again";
        return SqlStatus::kError;
      },
      error);
  // Only a successful publish clears held_; after a failure, Discard or the destructor still frees
  // the turn.
  if (status == SqlStatus::kOk) held_ = false;
  return status;
}

SqlStatus PoolImportTurn::Discard(std::string* error) {
  SqlStatus status = RunTransaction(
      database_, [&](std::string* problem) { return RemoveUnpublished(problem); }, error);
  // Frees the turn even when the removal failed; the next Take clears whatever is left past the
  // mark.
  Release();
  return status;
}

// Rows past the mark were never seen by a claim: they go, with their values and a pool that only
// they made.
SqlStatus PoolImportTurn::RemoveUnpublished(std::string* error) {
  // The pools are gathered before their rows go, because the rows are what name them.
  SqlResult pools = database_.Execute("SELECT DISTINCT pool FROM pool_rows WHERE id > ?", {through_});
  if (!pools.ok()) return Failed(pools, error);
  for (const SqlRow& pool : pools.rows) {
    // Issued values of kind pool carry their row id as key, so key > through_ picks those of
    // unpublished rows.
    SqlResult issued = database_.Execute("DELETE FROM issued_values WHERE kind = 'pool' AND source = ? AND key > ?",
                                         {pool[0].value_or(""), through_});
    if (!issued.ok()) return Failed(issued, error);
  }
  // Values go before the rows that their row_id refers to.
  for (const char* sql : {"DELETE FROM pool_values WHERE row_id > ?", "DELETE FROM pool_rows WHERE id > ?"}) {
    SqlResult removed = database_.Execute(sql, {through_});
    if (!removed.ok()) return Failed(removed, error);
  }
  for (const SqlRow& pool : pools.rows) {
    // A pool is dropped only when no row of it is left, so a pool with published rows survives.
    SqlResult empty = database_.Execute(
        "DELETE FROM pools WHERE name = ? AND NOT EXISTS (SELECT 1 FROM pool_rows WHERE pool = ?)",
        {pool[0].value_or(""), pool[0].value_or("")});
    if (!empty.ok()) return Failed(empty, error);
  }
  return SqlStatus::kOk;
}

void PoolImportTurn::Release() {
  if (!held_) return;
  held_ = false;
  // The result is ignored: this also runs from the destructor, and a leftover lease runs out on
  // its own after kLeaseMs.
  database_.Execute("UPDATE pool_publish SET holder = '', until_ms = 0 WHERE holder = ?", {holder_});
}

}  // namespace pellar

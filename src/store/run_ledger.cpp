/*
 * Keeps the runs table: one row per station run with a lease in database milliseconds, and ends
 * runs whose process or lease is gone. Begin names the run the connection acts for, ends other
 * gone runs, and inserts its own row. Renew pushes the lease out, and End frees the run's reserved
 * values before ending it. EndRun, shared by End and EndGoneRuns, interrupts the run's open units,
 * voids its claimed or reserved values and marks the run ended. Each of these runs inside
 * RunTransaction and reads the time from the database.
 */
#include "store/run_ledger.h"

#include <unistd.h>

#include "base/process_identity.h"
#include "store/unit_summaries.h"

namespace pellar {
namespace {

// Columns follow EndGoneRuns' SELECT: run_id, station, host, pid, pid_start, lease_until, started.
// *reason is set on every path but means something only when true is returned.
bool IsGone(const SqlRow& run, const std::string& station, const std::string& host, std::int64_t now,
            std::string* reason) {
  const std::string& run_station = *run[1];
  const std::string& run_host = *run[2];
  const int pid = static_cast<int>(ToInteger(run[3]));
  // On this host the process tells: two stations of one name may run side by side here, and
  // neither may take the other's running units for interrupted. A run of this very process under
  // the same name was left behind by it.
  if (run_host == host) {
    const std::string start = run[4].value_or("");
    // Same name, pid and process start time: the row was left by this very process. The start time
    // tells a reused pid from the same process.
    if (run_station == station && pid == static_cast<int>(getpid()) && start == ProcessStartTime(pid)) {
      *reason = "the station started again";
      return true;
    }
    *reason = "its process ended";
    // Gone once no process with that pid and start time runs; another live station of this name on
    // this host keeps its run.
    return !ProcessRuns(pid, start);
  }
  // On another host, a run under this station's name is taken as left behind at once, without
  // waiting for its lease.
  if (run_station == station) {
    *reason = "the station started again";
    return true;
  }
  *reason = "its lease ran out";
  // Strictly below now: with lease_until 1000 the run is gone at now 1001 but still live at 1000.
  return ToInteger(run[5]) < now;
}

}  // namespace

SqlStatus RunLedger::Begin(const StationRun& run, std::string* error, std::vector<GoneRun>* gone) {
  // Named before the transactions below, so ending others' runs and inserting this one are done as
  // this station, host and run.
  database_.ActFor(run.station, run.host, run.run_id);
  // If gone runs cannot be ended, no row for this run is inserted.
  SqlStatus ended = EndGoneRuns(run.station, run.run_id, error, gone);
  if (ended != SqlStatus::kOk) return ended;
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        std::optional<std::int64_t> now = database_.NowMilliseconds(problem);
        if (!now) return SqlStatus::kUnavailable;
        // ON CONFLICT keeps the first row of a run_id, so a repeated Begin neither fails nor
        // resets the lease.
        SqlResult inserted = database_.Execute(
            "INSERT INTO runs (run_id, station, host, pid, pid_start, profile_name, profile_sha256, started, "
            "lease_until) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id) DO NOTHING",
            {run.run_id, run.station, run.host, std::int64_t{run.pid}, run.pid_start, run.profile_name,
             run.profile_sha256, IsoTimeUtc(*now), *now + kLeaseMs});
        return inserted.ok() ? SqlStatus::kOk : Failed(inserted, problem);
      },
      error);
}

SqlStatus RunLedger::Renew(const std::string& run_id, std::string* error) {
  // In a transaction: that is where a station names the run it acts for.
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        std::optional<std::int64_t> now = database_.NowMilliseconds(problem);
        if (!now) return SqlStatus::kUnavailable;
        // Only open runs: one already ended, for instance as gone by another station, is not
        // revived, and the zero changes are not reported.
        SqlResult renewed = database_.Execute("UPDATE runs SET lease_until = ? WHERE run_id = ? AND ended IS NULL",
                                              {*now + kLeaseMs, run_id});
        return renewed.ok() ? SqlStatus::kOk : Failed(renewed, problem);
      },
      error);
}

SqlStatus RunLedger::End(const std::string& run_id, std::string* error) {
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        std::optional<std::int64_t> now = database_.NowMilliseconds(problem);
        if (!now) return SqlStatus::kUnavailable;
        // Reserved values go back to free for others. EndRun afterwards voids only the claimed
        // ones, whereas for gone runs it voids reserved ones too.
        for (const char* table : {"counter_values", "pool_rows"}) {
          SqlResult returned = database_.Execute(std::string("UPDATE ") + table +
                                                     " SET state = 'free', run_id = NULL WHERE run_id = ? AND "
                                                     "state = 'reserved'",
                                                 {run_id});
          if (!returned.ok()) return Failed(returned, problem);
        }
        return EndRun(run_id, "ended", *now, problem);
      },
      error);
}

SqlStatus RunLedger::EndGoneRuns(const std::string& station, const std::string& own_run_id, std::string* error,
                                 std::vector<GoneRun>* gone) {
  const std::string host = ThisHost();
  return RunTransaction(
      database_,
      [&](std::string* problem) {
        std::optional<std::int64_t> now = database_.NowMilliseconds(problem);
        if (!now) return SqlStatus::kUnavailable;
        SqlResult open = database_.Execute(
            "SELECT run_id, station, host, pid, pid_start, lease_until, started FROM runs "
            "WHERE ended IS NULL AND run_id <> ?",
            {own_run_id});
        if (!open.ok()) return Failed(open, problem);
        if (gone != nullptr) gone->clear();  // a transaction tried again starts over
        for (const SqlRow& run : open.rows) {
          GoneRun counts;
          counts.station = *run[1];
          counts.host = *run[2];
          counts.pid = static_cast<int>(ToInteger(run[3]));
          counts.started = run[6].value_or("");
          // Runs still alive are skipped and not reported in *gone.
          if (!IsGone(run, station, host, *now, &counts.reason)) continue;
          // counts is passed so EndRun fills in how many units were interrupted and values voided.
          SqlStatus ended = EndRun(*run[0], counts.reason, *now, problem, &counts);
          if (ended != SqlStatus::kOk) return ended;
          if (gone != nullptr) gone->push_back(counts);
        }
        return SqlStatus::kOk;
      },
      error);
}

SqlStatus RunLedger::EndRun(const std::string& run_id, const std::string& reason, std::int64_t now, std::string* error,
                            GoneRun* counts) {
  const std::string time = IsoTimeUtc(now);
  // Applied in this order: units, counter values, pool rows, run. time is bound twice, as ended
  // and as the end that SecondsBetween measures from started. Every update is limited to open rows
  // or live states, so repeating it changes nothing.
  const std::vector<std::pair<std::string, std::vector<SqlValue>>> changes = {
      {"UPDATE units SET result = 'interrupted', code = 'interrupted', ended = ?, seconds = " +
           SecondsBetween(database_.dialect(), "started", "?") + " WHERE run_id = ? AND ended IS NULL",
       {time, time, run_id}},
      {"UPDATE counter_values SET state = 'void' WHERE run_id = ? AND state IN ('claimed', 'reserved')", {run_id}},
      {"UPDATE pool_rows SET state = 'void' WHERE run_id = ? AND state IN ('claimed', 'reserved')", {run_id}},
      {"UPDATE runs SET ended = ?, end_reason = ? WHERE run_id = ? AND ended IS NULL", {time, reason, run_id}},
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SqlResult changed = database_.Execute(changes[i].first, changes[i].second);
    if (!changed.ok()) return Failed(changed, error);
    if (counts == nullptr) continue;
    if (i == 0) counts->interrupted = changed.changes;
    // Both value tables add to one total: 2 counter values and 1 pool row give voided 3.
    if (i == 1 || i == 2) counts->voided += changed.changes;
  }
  return SqlStatus::kOk;
}

}  // namespace pellar

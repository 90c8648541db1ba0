#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/failure_code.h"
#include "store/label_print_row.h"
#include "store/report_rows.h"
#include "store/unit_result.h"

namespace pellar {

// The unit database: every unit a station flashed, and the identity values (counters and pools)
// it may hand out. One interface, one file per database (SQLite for one station, PostgreSQL for a
// factory); nothing above it knows which. Failures are return values: false or an outcome, with
// the reason in *error. Every method is safe from several threads.
//
// A value's life: free -> claimed (by a unit, committed before any byte of it leaves the process)
// -> bound (written and read back equal) | void (it may have reached a device but was not
// verified: never issued again) | free (claimed but never sent). A PostgreSQL store also knows
// reserved (held by one station for its units; see the factory store). Uniqueness is the schema's
// as well as the code's.

// One station process: its runs are how the store tells a crashed station from a running one.
struct StationRun {
  std::string run_id;   // a new UUID per process
  std::string station;  // the station's name (stays the same across restarts)
  std::string host;
  int pid = 0;
  std::string pid_start;     // the process's start time as /proc/PID/stat gives it
  std::string profile_name;  // empty without a profile
  std::string profile_sha256;
};

// The open run of a station that was gone when another began, ended then.
struct GoneRun {
  std::string station;
  std::string host;
  int pid = 0;
  std::string started;
  std::string reason;            // why it counts as gone: "its process ended", ...
  std::int64_t interrupted = 0;  // its units that were running, now interrupted
  std::int64_t voided = 0;       // values it had claimed or reserved, now void
};

// A counter as a profile defines it: values `format` with n from first to last.
struct CounterSpec {
  std::string name;
  std::string format;  // "CAM1-{n:06}"
  std::int64_t first = 1;
  std::int64_t last = 0;
  // The field its values are written to: a value is unique per field across the store. Empty
  // for a counter no profile has named a field for.
  std::string field{};
};

// What a unit asks of the store before its identity is written: one value of each counter and one
// row of each pool it names.
struct ClaimRequest {
  enum class Kind { kCounter, kPool };
  Kind kind = Kind::kCounter;
  std::string name;  // counter or pool
};

// One claimed value: a counter's n (and its formatted text), or one pool row with all its fields.
struct Claim {
  ClaimRequest::Kind kind = ClaimRequest::Kind::kCounter;
  std::string name;
  std::int64_t key = 0;                       // the counter's n, or the pool row's id
  std::map<std::string, std::string> values;  // pool: column -> value; counter: "" -> formatted text
};

enum class ClaimOutcome {
  kClaimed,      // every claim of the request is committed to this unit
  kExhausted,    // a counter or pool has no free value left: nothing was claimed
  kUnavailable,  // the database cannot be reached now: try again later; nothing was claimed
  kError,        // anything else: nothing was claimed
};

struct ClaimResult {
  ClaimOutcome outcome = ClaimOutcome::kError;
  std::vector<Claim> claims;  // in the order of the requests, when claimed
  std::string message;        // which counter or pool is exhausted, or the error
  // Values a counter drew that its field already held (made another way by another source):
  // recorded void and never issued, each said here so the station can say it loudly.
  std::vector<std::string> skipped;
};

// Where a claimed value ends when its unit ends.
enum class ValueFate { kBound, kVoid, kFree };

struct Settlement {
  Claim claim;
  ValueFate fate = ValueFate::kVoid;
};

// The signed release a unit was flashed from.
struct UnitRelease {
  std::string name;
  std::string version;
  std::string id;
  std::string manifest_sha256;
  std::vector<std::string> signers;  // the fingerprints of the trusted keys whose signatures held
  bool allowed_older = false;        // run with --allow-older: the store knew a newer version
};

// A unit's row. `record` is the unit's whole record line (JSON text), kept as it is.
struct UnitRow {
  std::string id;  // a UUID, given by the station when the unit starts
  std::string run_id;
  std::string station;
  std::string port;
  std::string label;
  std::string path;
  std::string sn;  // the serial number the unit ended with (assigned or read), may be empty
  UnitResult result = UnitResult::kRunning;
  FailureCode code = FailureCode::kNone;  // why it did not pass
  std::string started;                    // ISO 8601 UTC, "2026-12-12T10:00:00.000Z"
  std::string ended;                      // empty while running
  std::string profile_sha256;
  std::string rework_of;                      // the unit whose identity this one was given again, or empty
  std::map<std::string, std::string> fields;  // the identity the unit ended with
  std::string record;                         // JSON text
  // The physical device this row is an attempt on: the id of its first attempt, and this one's
  // number (1 for the first). The station gives them from what it knows (a retry, a device that
  // stayed in its port); the store joins an attempt that ends with an SN to the device that first
  // had it (a rework comes back), unless it carries a copy of another unit's identity.
  std::string device_unit;
  int attempt = 1;
  std::optional<UnitRelease> release;  // none for a unit flashed from loose files
};

struct UnitFilter {
  // Units that ended with this serial number, and units that were given it by a counter and did
  // not keep it (failed, interrupted: it is void, and may be on their device all the same).
  std::optional<std::string> sn;
  // Units with this id, or that were given this value by a counter or pool in any field (SN, CMEI,
  // AppKey…), kept or not, and the reworks that were given it again.
  std::optional<std::string> value;
  std::optional<std::string> port;
  std::optional<std::string> since;  // ISO 8601 UTC: units started at or after it
  std::optional<std::string> result;
  std::optional<std::string> station;
  std::optional<std::string> release;  // units flashed from the release of this name
};

// A serial number bound to an earlier unit: the identity to give the same unit again.
struct BoundIdentity {
  std::string unit_id;
  std::map<std::string, std::string> fields;  // every field bound to that unit
};

// Whether a unit may be given a bound unit's identity again: one running unit at a time, across
// every station on the store.
struct ReworkGrant {
  enum class Outcome { kGranted, kHeld, kUnavailable, kError };
  Outcome outcome = Outcome::kError;
  // kHeld: the running unit that has it, its station and port. Otherwise the error, if any.
  std::string unit_id;
  std::string station;
  std::string port;
  std::string message;
};

// One counter's or pool's values by state. For a counter, total is its range.
struct SourceStatus {
  std::string kind;  // "counter" or "pool"
  std::string name;
  std::int64_t total = 0;
  std::int64_t free = 0;
  std::int64_t claimed = 0;
  std::int64_t reserved = 0;
  std::int64_t bound = 0;
  std::int64_t void_count = 0;
};

// What the store says when a unit asks for one of its release's capped slots.
enum class SlotOutcome {
  kClaimed,      // the slot is the unit's: committed before this returns
  kCapReached,   // the release has programmed max_units units: not flashed
  kUnavailable,  // the database cannot be reached now: try again later
  kError,
};

struct SlotResult {
  SlotOutcome outcome = SlotOutcome::kError;
  std::int64_t programmed = 0;  // the release's units holding a slot, this one included when claimed
  std::string message;
};

// A value found twice when a store was brought up to date (values of one field used to be unique
// only per counter or pool): kept where it was, listed for the quality engineer.
struct ValueCollision {
  std::string field;  // empty for a counter that had not yet said which field it feeds
  std::string value;
  std::string kind;  // "counter" or "pool"
  std::string source;
  std::int64_t key = 0;  // the counter's number or the pool's row
};

class UnitStore {
 public:
  virtual ~UnitStore() = default;

  // What to call the store in messages: a file's path, or a connection without its password.
  virtual std::string Describe() const = 0;

  // Registers this process's run. Runs of stations that are gone (the same station started again,
  // its process on this host ended, or its lease ran out) are ended first: their running units
  // become interrupted and the values those had claimed void.
  virtual bool BeginRun(const StationRun& run, std::string* error) = 0;
  // The runs of gone stations that the last BeginRun ended; none where the store cannot tell then.
  virtual std::vector<GoneRun> GoneRunsEnded() const { return {}; }
  // Renews the run's lease; called now and then while the station runs.
  virtual bool RenewRun(std::string* error) = 0;
  // Ends the run normally.
  virtual bool EndRun(std::string* error) = 0;

  // Makes the counter known, or checks that the store knows it the same way (format and first
  // never change; last may grow). False with the difference in *error.
  virtual bool DefineCounter(const CounterSpec& counter, std::string* error) = 0;
  // The columns of a pool, or nullopt (with *error) when the store has no such pool.
  virtual std::optional<std::vector<std::string>> PoolColumns(const std::string& pool, std::string* error) = 0;

  // A unit's row when it starts (result "running"), and its completion with the fates of every
  // value it claimed, in one transaction.
  virtual bool StartUnit(const UnitRow& unit, std::string* error) = 0;
  virtual bool EndUnit(const UnitRow& unit, const std::vector<Settlement>& settlements, std::string* error) = 0;

  // Claims one value of each request for the unit, all or nothing, committed before it returns.
  virtual ClaimResult Claim(const std::string& unit_id, const std::vector<ClaimRequest>& requests) = 0;
  // Gives claimed values their fates before the unit ends (a value void the moment its write went
  // unanswered), so a crash later cannot hand it out again.
  virtual bool Settle(const std::string& unit_id, const std::vector<Settlement>& settlements, std::string* error) = 0;

  // The identity bound to the latest unit with this serial number, or nullopt.
  virtual std::optional<BoundIdentity> FindBoundSerial(const std::string& sn, std::string* error) = 0;

  // Grants this run's unit `unit_id`, in `port`, the rework of the bound unit `bound_unit`, unless
  // another running unit has it. A store that keeps no grants grants always.
  virtual ReworkGrant GrantRework(const std::string& unit_id, const std::string& port, const std::string& bound_unit) {
    (void)unit_id;
    (void)port;
    (void)bound_unit;
    ReworkGrant grant;
    grant.outcome = ReworkGrant::Outcome::kGranted;
    return grant;
  }

  // Imports a pool from rows of values under the named columns; refuses the whole import (with
  // the 1-based data line in *error) when a value is already in the pool or twice in the rows.
  virtual bool ImportPool(const std::string& pool, const std::vector<std::string>& columns,
                          const std::vector<std::vector<std::string>>& rows, std::string* error) = 0;
  // The same, with each row's line in its file (1-based), which a refusal names. Stores that do
  // not override it name data lines as ImportPool does.
  virtual bool ImportPoolWithLines(const std::string& pool, const std::vector<std::string>& columns,
                                   const std::vector<std::vector<std::string>>& rows,
                                   const std::vector<std::size_t>& lines, std::string* error) {
    (void)lines;
    return ImportPool(pool, columns, rows, error);
  }
  // Every counter and pool, or the one named.
  virtual std::optional<std::vector<SourceStatus>> Status(const std::optional<std::string>& name,
                                                          std::string* error) = 0;
  // Units matching the filter, oldest first.
  virtual std::optional<std::vector<UnitRow>> Units(const UnitFilter& filter, std::string* error) = 0;
  // Values found twice when the store was brought up to date; none for a store that keeps none.
  virtual std::optional<std::vector<ValueCollision>> Collisions(std::string* /*error*/) {
    return std::vector<ValueCollision>{};
  }
  // Makes the release known to the store (its name and version, from the first run of it on).
  virtual bool RecordRelease(const UnitRelease& release, std::string* error) {
    (void)release;
    *error = "this store cannot keep releases";
    return false;
  }
  // The versions of the release of this name the store knows, in no order.
  virtual std::optional<std::vector<std::string>> ReleaseVersions(const std::string& name, std::string* error) {
    (void)name;
    *error = "this store cannot keep releases";
    return std::nullopt;
  }
  // Claims one of the release's max_units slots for the unit, counted across every station of the
  // store in one transaction, so that stations together never pass the cap. A unit that ends
  // other than passed or interrupted gives its slot back when it ends (EndUnit).
  virtual SlotResult ClaimReleaseSlot(const std::string& unit_id, const UnitRelease& release, std::int64_t max_units) {
    (void)unit_id, (void)release, (void)max_units;
    return {SlotOutcome::kError, 0, "this store cannot count a release's units"};
  }

  // Keeps one print of a unit's label (a repeated delivery changes nothing); refuses a unit the
  // store does not know.
  virtual bool RecordLabelPrint(const LabelPrintRow& print, std::string* error) {
    (void)print;
    *error = "this store cannot keep label prints";
    return false;
  }
  // Every print of the unit's label, the oldest first.
  virtual std::optional<std::vector<LabelPrintRow>> LabelPrints(const std::string& unit_id, std::string* error) {
    (void)unit_id;
    *error = "this store cannot keep label prints";
    return std::nullopt;
  }

  // The counts a report is made of, over the attempts the filter covers.
  virtual std::optional<ReportRows> Report(const ReportFilter& filter, std::string* error) {
    (void)filter;
    *error = "this store cannot make a report";
    return std::nullopt;
  }
};

// Whether opening a SQLite store may make its file. A PostgreSQL store is never made by opening
// it (`store init` makes its schema).
enum class StoreCreation { kMake, kExistingOnly };

// Opens the store at this location: a PostgreSQL connection string ("postgresql://…" or
// "postgres://…", or libpq's "key=value" form) or a SQLite file path; migrates the schema of a
// SQLite file, and makes the file unless `creation` forbids it. Null with *error when it cannot be
// opened. The fronts choose whether a store may be made through store/store_choice.h.
std::unique_ptr<UnitStore> OpenUnitStore(const std::string& location, std::string* error,
                                         StoreCreation creation = StoreCreation::kMake);

// The store every station run records in when none is named: $XDG_DATA_HOME/pellar/pellar.db
// (~/.local/share/pellar/pellar.db when unset); its folder is made when missing.
std::string DefaultStoreLocation();

// The location as messages may show it: a connection string without its password.
std::string DescribeStoreLocation(const std::string& location);

}  // namespace pellar

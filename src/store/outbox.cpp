/*
 * Keeps a station's queue and reserve in a SQLite file that is migrated when it is opened. Records
 * go in with Enqueue and leave through Oldest and then Remove, in order of seq. Claims reserved
 * ahead of time for a run sit in the reserve table. TakeFromReserve gives them to a unit and
 * queues the claim record in the same transaction. known_sources caches each counter's or pool's
 * definition by kind and name. Nothing here locks, so the owner must serialise its calls.
 */
#include "store/outbox.h"

#include <nlohmann/json.hpp>

#include "store/outbox_delivery.h"
#include "store/schema_migrations.h"
#include "store/store_json.h"

namespace pellar {

// Opening and migrating both have to succeed; a failure in either gives null and an error that
// names the path.
std::unique_ptr<Outbox> Outbox::Open(const std::string& path, std::string* error) {
  std::string problem;
  std::unique_ptr<SqliteDatabase> database = SqliteDatabase::Open(path, &problem);
  if (database == nullptr || !MigrateSchema(*database, &problem)) {
    *error = "cannot open the station's outbox " + path + ": " + problem;
    return nullptr;
  }
  return std::unique_ptr<Outbox>(new Outbox(std::move(database), path));
}

// error may be null; the return value still reports a failure.
bool Outbox::Enqueue(const std::string& kind, const std::string& payload, std::string* error) {
  SqlResult added = database_->Execute("INSERT INTO outbox (kind, payload) VALUES (?, ?)", {kind, payload});
  if (!added.ok() && error != nullptr) *error = "the outbox " + path_ + " cannot be written: " + added.error;
  return added.ok();
}

// Returns the lowest seq first, so records leave in the order they were queued. A failed query
// looks the same as an empty queue.
std::optional<Outbox::Entry> Outbox::Oldest() {
  SqlResult oldest = database_->Execute("SELECT seq, kind, payload FROM outbox ORDER BY seq LIMIT 1", {});
  if (!oldest.ok() || oldest.rows.empty()) return std::nullopt;
  return Entry{ToInteger(oldest.rows[0][0]), oldest.rows[0][1].value_or(""), oldest.rows[0][2].value_or("")};
}

// A delivered record lost in a power cut is only delivered again, which changes nothing: its
// removal need not wait for the disk (the next write that must, takes it along).
void Outbox::Remove(std::int64_t seq) {
  // Only this delete runs with NORMAL; the setting goes back to FULL right after it, so every
  // other write still waits for the disk.
  database_->ExecuteScript("PRAGMA synchronous=NORMAL");
  database_->Execute("DELETE FROM outbox WHERE seq = ?", {seq});
  database_->ExecuteScript("PRAGMA synchronous=FULL");
}

// A failed count reads as 0.
std::int64_t Outbox::Waiting() {
  return FirstInteger(database_->Execute("SELECT count(*) FROM outbox", {})).value_or(0);
}

// Adds all the claims in one transaction. INSERT OR IGNORE skips a claim that is already reserved,
// so adding the same batch twice adds nothing new. Each claim's values are stored as a JSON text.
void Outbox::AddToReserve(const std::string& run_id, const std::vector<Claim>& claims) {
  RunTransaction(
      *database_,
      [&](std::string* error) {
        for (const Claim& claim : claims) {
          SqlResult added = database_->Execute(
              "INSERT OR IGNORE INTO reserve (kind, name, key, value_set, run_id) VALUES (?, ?, ?, ?, ?)",
              {KindName(claim.kind), claim.name, claim.key, nlohmann::json(claim.values).dump(), run_id});
          if (!added.ok()) return Failed(added, error);
        }
        return SqlStatus::kOk;
      },
      nullptr);
}

std::optional<std::vector<Claim>> Outbox::TakeFromReserve(const std::string& unit_id, const std::string& run_id,
                                                          const std::vector<ClaimRequest>& requests,
                                                          std::string* empty) {
  std::vector<Claim> claims;
  SqlStatus status = RunTransaction(
      *database_,
      [&](std::string* error) {
        // Clears the list so that each run of the body starts from empty.
        claims.clear();
        for (const ClaimRequest& request : requests) {
          // Picks the lowest free key of this source within this run; keys reserved under other
          // runs are never given out here.
          SqlResult row = database_->Execute(
              "SELECT key, value_set FROM reserve WHERE kind = ? AND name = ? AND unit_id IS NULL AND run_id = ? "
              "ORDER BY key LIMIT 1",
              {KindName(request.kind), request.name, run_id});
          if (!row.ok()) return Failed(row, error);
          // One source with nothing left ends the whole transaction with kError, which undoes the
          // marks already made for earlier requests. *empty then names that source.
          if (row.rows.empty()) {
            *empty = QuotedSource(request.kind, request.name);
            return SqlStatus::kError;
          }
          // Parses without exceptions, so malformed JSON gives a discarded value instead of
          // throwing.
          nlohmann::json values = nlohmann::json::parse(row.rows[0][1].value_or("{}"), nullptr, false);
          Claim claim = ClaimFromJson({{"kind", KindName(request.kind)},
                                       {"name", request.name},
                                       {"key", ToInteger(row.rows[0][0])},
                                       {"values", values}});
          // Setting unit_id takes the row out of every later pick, since each pick requires
          // unit_id IS NULL.
          database_->Execute("UPDATE reserve SET unit_id = ? WHERE kind = ? AND name = ? AND key = ?",
                             {unit_id, KindName(request.kind), request.name, claim.key});
          claims.push_back(std::move(claim));
        }
        // The claim record is queued inside the same transaction, so a value marked as taken is
        // also queued for delivery.
        nlohmann::json payload = {{"unit_id", unit_id}, {"run_id", run_id}, {"claims", nlohmann::json::array()}};
        for (const Claim& claim : claims) payload["claims"].push_back(ToJson(claim));
        SqlResult queued = database_->Execute("INSERT INTO outbox (kind, payload) VALUES (?, ?)",
                                              {kOutboxClaim, payload.dump()});
        return queued.ok() ? SqlStatus::kOk : Failed(queued, error);
      },
      nullptr);
  if (status != SqlStatus::kOk) return std::nullopt;
  return claims;
}

// Keys are "kind name", such as "counter sn". A source with no free rows does not appear in the
// map at all.
std::map<std::string, std::int64_t> Outbox::ReserveLeft() {
  std::map<std::string, std::int64_t> left;
  SqlResult counted = database_->Execute(
      "SELECT kind, name, count(*) FROM reserve WHERE unit_id IS NULL GROUP BY kind, name", {});
  for (const SqlRow& row : counted.rows) left[row[0].value_or("") + " " + row[1].value_or("")] = ToInteger(row[2]);
  return left;
}

// With a run id, every other run's reserve is deleted, whether taken or not; without one, the
// whole table is cleared.
void Outbox::ForgetReserve(const std::optional<std::string>& except_run_id) {
  if (except_run_id) database_->Execute("DELETE FROM reserve WHERE run_id <> ?", {*except_run_id});
  else database_->Execute("DELETE FROM reserve", {});
}

// Removes only the rows already given to this unit.
void Outbox::ForgetTaken(const std::string& unit_id) {
  database_->Execute("DELETE FROM reserve WHERE unit_id = ?", {unit_id});
}

// An upsert: a newer definition replaces the stored one for the same kind and name.
void Outbox::RememberSource(const std::string& kind, const std::string& name, const std::string& definition) {
  database_->Execute(
      "INSERT INTO known_sources (kind, name, definition) VALUES (?, ?, ?) "
      "ON CONFLICT (kind, name) DO UPDATE SET definition = excluded.definition",
      {kind, name, definition});
}

std::optional<std::string> Outbox::KnownSource(const std::string& kind, const std::string& name) {
  SqlResult found = database_->Execute("SELECT definition FROM known_sources WHERE kind = ? AND name = ?",
                                       {kind, name});
  if (!found.ok() || found.rows.empty()) return std::nullopt;
  // A NULL definition comes back as nullopt, the same as no row.
  return found.rows[0][0];
}

}  // namespace pellar

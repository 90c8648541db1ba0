/*
 * Hands out counter numbers and pool rows to units or runs, and moves them through the states
 * free, claimed, reserved, bound and void in the counter_values and pool_rows tables. Claim runs
 * ClaimOne for each request inside one transaction; ClaimOne goes to ClaimCounter (reuse a freed
 * value, else draw a new number through NewCounterNumber and check its text with IssuedValues) or
 * to ClaimPoolRow. Settle, TakeReserved and VoidUnsettled later change those rows' states, each
 * matching on the unit or run that holds them. Reserve reuses Claim with claim_state_ switched to
 * "reserved", and skipped_ gathers notes on numbers passed over during a claim.
 */
#include "store/value_claims.h"

#include "store/counter_format.h"
#include "store/issued_values.h"

namespace pellar {
namespace {

// A sequence at its MAXVALUE: the counter's range is used up.
constexpr const char* kSequenceLimit = "2200H";

// An empty id becomes SQL NULL, so a reservation without a unit leaves unit_id NULL, which
// TakeReserved later looks for.
SqlValue OrNull(const std::string& text) { return text.empty() ? SqlValue{} : SqlValue{text}; }

const char* StateOf(ValueFate fate) {
  switch (fate) {
    case ValueFate::kBound: return "bound";
    case ValueFate::kVoid: return "void";
    case ValueFate::kFree: return "free";
  }
  // Reached only with a value outside the three enumerators, which is treated as void.
  return "void";
}

}  // namespace

std::string ValueClaims::SkipLocked() const {
  // On PostgreSQL a row another transaction has locked is passed over rather than waited on;
  // SQLite gets no clause.
  return database_.dialect() == SqlDialect::kPostgres ? " FOR UPDATE SKIP LOCKED" : "";
}

ClaimResult ValueClaims::Claim(const std::string& unit_id, const std::string& run_id,
                               const std::vector<ClaimRequest>& requests, const Transaction& transaction) {
  ClaimResult result;
  bool exhausted = false;
  std::vector<pellar::Claim> claims(requests.size());
  // Without a caller's transaction, each Claim opens its own through RunTransaction.
  const Transaction run_in = transaction ? transaction : [this](const auto& body, std::string* error) {
    return RunTransaction(database_, body, error);
  };
  // Pools first: a counter number drawn from a PostgreSQL sequence is spent even when the claim
  // then fails, so an empty pool should stop the claim before it draws one.
  SqlStatus status = run_in(
      [&](std::string* problem) {
        // Reset inside the body, not before it, so a body run again starts with no exhaustion flag
        // and no skip notes left from the earlier run.
        exhausted = false;
        skipped_.clear();
        for (auto kind : {ClaimRequest::Kind::kPool, ClaimRequest::Kind::kCounter}) {
          for (std::size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].kind != kind) continue;
            // Each claim lands at its request's index, so claims line up with requests even though
            // pools are done first.
            SqlStatus one = ClaimOne(requests[i], unit_id, run_id, &claims[i], &exhausted, problem);
            if (one != SqlStatus::kOk) return one;
          }
        }
        return SqlStatus::kOk;
      },
      &result.message);
  result.skipped = skipped_;
  if (status == SqlStatus::kOk) {
    result.outcome = ClaimOutcome::kClaimed;
    result.claims = std::move(claims);
  } else {
    // Exhaustion wins over the store's status: a pool or counter that has run out reports
    // kExhausted, although ClaimOne returned kError.
    result.outcome = exhausted                           ? ClaimOutcome::kExhausted
                     : status == SqlStatus::kUnavailable ? ClaimOutcome::kUnavailable
                                                         : ClaimOutcome::kError;
  }
  return result;
}

SqlStatus ValueClaims::ClaimOne(const ClaimRequest& request, const std::string& unit_id, const std::string& run_id,
                                pellar::Claim* claim, bool* exhausted, std::string* error) {
  claim->kind = request.kind;
  claim->name = request.name;
  const std::vector<SqlValue> owner = {OrNull(unit_id), OrNull(run_id)};
  return request.kind == ClaimRequest::Kind::kCounter ? ClaimCounter(request.name, owner, claim, exhausted, error)
                                                      : ClaimPoolRow(request.name, owner, claim, exhausted, error);
}

SqlStatus ValueClaims::ClaimCounter(const std::string& counter, const std::vector<SqlValue>& owner,
                                    pellar::Claim* claim, bool* exhausted, std::string* error) {
  // Returned values come first, lowest n first, so a freed number is issued again before any new
  // one is drawn.
  SqlResult returned = database_.Execute(
      "SELECT n, value FROM counter_values WHERE counter = ? AND state = 'free' ORDER BY n LIMIT 1" + SkipLocked(),
      {counter});
  if (!returned.ok()) return Failed(returned, error);
  if (!returned.rows.empty()) {
    claim->key = ToInteger(returned.rows[0][0]);
    claim->values[""] = returned.rows[0][1].value_or("");
    SqlResult taken = database_.Execute(
        "UPDATE counter_values SET state = ?, unit_id = ?, run_id = ? WHERE counter = ? AND n = ?",
        {claim_state_, owner[0], owner[1], counter, claim->key});
    return taken.ok() ? SqlStatus::kOk : Failed(taken, error);
  }
  SqlResult format = database_.Execute("SELECT format, field FROM counters WHERE name = ?", {counter});
  if (!format.ok()) return Failed(format, error);
  if (format.rows.empty()) {
    *error = "there is no counter \"" + counter + "\" in the store";
    return SqlStatus::kError;
  }
  const std::string field = format.rows[0][1].value_or("");
  // Each drawn number is formatted and recorded under the counter's field. The loop keeps drawing
  // until Record reports the text as fresh, voiding each taken text through SkipTaken, so it ends
  // only on a new value or an error such as exhaustion.
  for (;;) {
    SqlStatus drawn = NewCounterNumber(counter, &claim->key, exhausted, error);
    if (drawn != SqlStatus::kOk) return drawn;
    claim->values[""] = FormatCounterValue(format.rows[0][0].value_or(""), claim->key);
    bool fresh = false;
    SqlStatus recorded = IssuedValues(database_).Record(field, claim->values[""], {"counter", counter, claim->key},
                                                        &fresh, error);
    if (recorded != SqlStatus::kOk) return recorded;
    if (fresh) break;
    recorded = SkipTaken(counter, field, claim->key, claim->values[""], error);
    if (recorded != SqlStatus::kOk) return recorded;
  }
  // Only the fresh number gets its owned counter_values row here; skipped numbers already got void
  // rows.
  SqlResult inserted = database_.Execute(
      "INSERT INTO counter_values (counter, n, value, state, unit_id, run_id) VALUES (?, ?, ?, ?, ?, ?)",
      {counter, claim->key, claim->values[""], claim_state_, owner[0], owner[1]});
  return inserted.ok() ? SqlStatus::kOk : Failed(inserted, error);
}

// A drawn number whose value the field already holds (another counter's format made the same
// text): recorded void, so it is never issued, and said.
SqlStatus ValueClaims::SkipTaken(const std::string& counter, const std::string& field, std::int64_t n,
                                 const std::string& value, std::string* error) {
  std::optional<KnownValue> known;
  SqlStatus found = IssuedValues(database_).Find(field, value, &known, error);
  if (found != SqlStatus::kOk) return found;
  // The void row carries no owner, so Settle, TakeReserved and VoidUnsettled, which all match on
  // unit_id or run_id, never change it.
  SqlResult voided = database_.Execute("INSERT INTO counter_values (counter, n, value, state) VALUES (?, ?, ?, 'void')",
                                       {counter, n, value});
  if (!voided.ok()) return Failed(voided, error);
  skipped_.push_back("counter \"" + counter + "\" skipped " + (field.empty() ? "" : field + " ") + "\"" + value +
                     "\" (n " + std::to_string(n) + "): " + (known ? DescribeKnown(*known) : "another source") +
                     " has it already; it is never issued");
  return SqlStatus::kOk;
}

SqlStatus ValueClaims::NewCounterNumber(const std::string& counter, std::int64_t* n, bool* exhausted,
                                        std::string* error) {
  // PostgreSQL draws from a per-counter sequence named from the md5 of the counter name. SQLite
  // bumps drawn_n in place, and the drawn_n < last condition makes the update touch no row once
  // the range is spent: with last 999 and drawn_n 999, RETURNING yields nothing.
  SqlResult next = database_.dialect() == SqlDialect::kPostgres
                       ? database_.Execute("SELECT nextval(('counter_' || md5(?))::regclass)", {counter})
                       : database_.Execute(
                             "UPDATE counters SET drawn_n = drawn_n + 1 WHERE name = ? AND drawn_n < last "
                             "RETURNING drawn_n",
                             {counter});
  // Checked before the general failure test, so a sequence past its limit reports exhaustion
  // rather than a plain database error.
  if ((next.ok() && next.rows.empty()) || next.sqlstate == kSequenceLimit) {
    *exhausted = true;
    *error = "counter \"" + counter + "\" is exhausted: every value of its range was issued";
    return SqlStatus::kError;
  }
  if (!next.ok()) return Failed(next, error);
  *n = ToInteger(next.rows[0][0]);
  return SqlStatus::kOk;
}

SqlStatus ValueClaims::ClaimPoolRow(const std::string& pool, const std::vector<SqlValue>& owner, pellar::Claim* claim,
                                    bool* exhausted, std::string* error) {
  // Only rows with ids up to pool_publish.through can be taken, so free rows past that mark stay
  // out of reach.
  SqlResult row = database_.Execute(
      "SELECT id FROM pool_rows WHERE pool = ? AND state = 'free' AND id <= (SELECT through FROM pool_publish) "
      "ORDER BY id LIMIT 1" +
          SkipLocked(),
      {pool});
  if (!row.ok()) return Failed(row, error);
  if (row.rows.empty()) {
    // With no row found, the pools table tells an exhausted pool apart from a name that does not
    // exist.
    SqlResult known = database_.Execute("SELECT count(*) FROM pools WHERE name = ?", {pool});
    if (!known.ok()) return Failed(known, error);
    *exhausted = FirstInteger(known).value_or(0) > 0;
    *error = *exhausted ? "pool \"" + pool + "\" is exhausted: every row was issued; import more"
                        : "there is no pool \"" + pool + "\" in the store";
    return SqlStatus::kError;
  }
  claim->key = ToInteger(row.rows[0][0]);
  SqlResult taken = database_.Execute("UPDATE pool_rows SET state = ?, unit_id = ?, run_id = ? WHERE id = ?",
                                      {claim_state_, owner[0], owner[1], claim->key});
  if (!taken.ok()) return Failed(taken, error);
  SqlResult values = database_.Execute("SELECT column_name, value FROM pool_values WHERE row_id = ?", {claim->key});
  if (!values.ok()) return Failed(values, error);
  // A pool row carries several named columns, and the claim's values map keys each one by its
  // column name.
  for (const SqlRow& value : values.rows) claim->values[value[0].value_or("")] = value[1].value_or("");
  return SqlStatus::kOk;
}

SqlStatus ValueClaims::Settle(const std::string& unit_id, const std::vector<Settlement>& settlements,
                              std::string* error) {
  for (const Settlement& settlement : settlements) {
    const bool counter = settlement.claim.kind == ClaimRequest::Kind::kCounter;
    std::string sql = counter ? "UPDATE counter_values" : "UPDATE pool_rows";
    std::vector<SqlValue> parameters;
    if (settlement.fate == ValueFate::kFree) {
      // Only a value that never left the claim goes back; a void one stays void.
      sql += " SET state = 'free', unit_id = NULL, run_id = NULL";
    } else {
      sql += " SET state = ?";
      parameters.emplace_back(StateOf(settlement.fate));
    }
    sql += counter ? " WHERE counter = ? AND n = ? AND unit_id = ?" : " WHERE pool = ? AND id = ? AND unit_id = ?";
    // A value made void when its write went unanswered is bound when it read back after all.
    sql += settlement.fate == ValueFate::kBound ? " AND state IN ('claimed', 'void')" : " AND state = 'claimed'";
    // The parameters follow the placeholders' order: the state when there is one, then name, key
    // and unit id. Requiring the unit id means a unit settles only its own values.
    parameters.insert(parameters.end(), {settlement.claim.name, settlement.claim.key, unit_id});
    SqlResult changed = database_.Execute(sql, parameters);
    if (!changed.ok()) return Failed(changed, error);
  }
  return SqlStatus::kOk;
}

ClaimResult ValueClaims::Reserve(const ClaimRequest& request, const std::string& run_id, int count) {
  // Each Claim below reads this and writes "reserved"; the state goes back to "claimed" before
  // returning.
  claim_state_ = "reserved";
  ClaimResult result;
  result.outcome = ClaimOutcome::kClaimed;
  for (int i = 0; i < count; ++i) {
    // Each value is its own Claim, with an empty unit id stored as NULL and its own transaction,
    // so values already reserved stay reserved when a later one fails.
    ClaimResult one = Claim("", run_id, {request});
    if (one.outcome != ClaimOutcome::kClaimed) {
      // Running out after at least one value keeps kClaimed and carries the message: asking 5 of a
      // source holding 3 gives 3 claims and kClaimed. Running out on the first gives kExhausted,
      // and any other failure sets its own outcome.
      if (result.claims.empty() || one.outcome != ClaimOutcome::kExhausted) result.outcome = one.outcome;
      result.message = one.message;
      break;
    }
    result.claims.push_back(one.claims.front());
    result.skipped.insert(result.skipped.end(), one.skipped.begin(), one.skipped.end());
  }
  claim_state_ = "claimed";
  return result;
}

SqlStatus ValueClaims::TakeReserved(const std::string& unit_id, const std::string& run_id,
                                    const std::vector<pellar::Claim>& claims, std::string* error) {
  for (const pellar::Claim& claim : claims) {
    const bool counter = claim.kind == ClaimRequest::Kind::kCounter;
    std::string sql = counter ? "UPDATE counter_values" : "UPDATE pool_rows";
    // The CASE keeps a void value void while still writing unit_id into it.
    sql += " SET unit_id = ?, state = CASE WHEN state = 'reserved' THEN 'claimed' ELSE state END";
    sql += counter ? " WHERE counter = ? AND n = ?" : " WHERE pool = ? AND id = ?";
    // The run id and unit_id IS NULL confine this to the run's own reservations not yet handed to
    // a unit, so a second call for another unit changes nothing.
    sql += " AND run_id = ? AND unit_id IS NULL AND state IN ('reserved', 'void')";
    SqlResult taken = database_.Execute(sql, {unit_id, claim.name, claim.key, run_id});
    if (!taken.ok()) return Failed(taken, error);
  }
  return SqlStatus::kOk;
}

SqlStatus ValueClaims::VoidUnsettled(const std::string& unit_id, std::string* error) {
  for (const char* table : {"counter_values", "pool_rows"}) {
    SqlResult voided = database_.Execute(
        std::string("UPDATE ") + table + " SET state = 'void' WHERE unit_id = ? AND state = 'claimed'", {unit_id});
    if (!voided.ok()) return Failed(voided, error);
  }
  return SqlStatus::kOk;
}

}  // namespace pellar

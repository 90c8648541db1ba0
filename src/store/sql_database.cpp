/*
 * Holds the transaction loop and small helpers for reading results. RunTransaction begins, runs
 * the body and commits, rolling back on any failure; it repeats only on kRetry, up to
 * kTransactionAttempts times, with a growing random pause.
 */
#include "store/sql_database.h"

#include <charconv>
#include <chrono>
#include <random>
#include <thread>

namespace pellar {

void PauseBeforeRetry(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  // The pause is uniform in [0, spread) ms: under 5 ms on attempt 0, under 35 ms on attempt 3.
  const int spread = 5 + 10 * attempt;
  std::this_thread::sleep_for(std::chrono::milliseconds(random() % spread));
}

SqlStatus RunTransaction(SqlDatabase& database, const std::function<SqlStatus(std::string*)>& body,
                         std::string* error) {
  for (int attempt = 0;; ++attempt) {
    SqlStatus status = SqlStatus::kOk;
    SqlResult begun = database.Begin();
    if (!begun.ok()) {
      status = Failed(begun, error);
    } else {
      status = body(error);
      if (status == SqlStatus::kOk) {
        SqlResult committed = database.Commit();
        if (committed.ok()) return SqlStatus::kOk;
        status = Failed(committed, error);
      }
      database.Rollback();
    }
    // The last attempt (14 of 0..14) returns its status even when it is kRetry.
    if (status != SqlStatus::kRetry || attempt + 1 >= kTransactionAttempts) return status;
    PauseBeforeRetry(attempt);
  }
}

std::optional<std::int64_t> FirstInteger(const SqlResult& result) {
  if (!result.ok() || result.rows.empty() || result.rows[0].empty() || !result.rows[0][0]) return std::nullopt;
  return ToInteger(result.rows[0][0]);
}

std::int64_t ToInteger(const std::optional<std::string>& text) {
  std::int64_t value = 0;
  // NULL or non-numeric text gives 0; from_chars stops at the first non-digit, so "42x" gives 42.
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

SqlStatus Failed(const SqlResult& result, std::string* error) {
  if (error != nullptr) *error = result.error;
  // A result marked kOk that is passed here still yields kError, so a failure never reads as
  // success.
  return result.status == SqlStatus::kOk ? SqlStatus::kError : result.status;
}

}  // namespace pellar

#pragma once

#include <cstdint>
#include <string>

#include "store/sql_database.h"

namespace pellar {

// Pool imports take turns, and what an import adds stays out of sight until it is complete: its
// rows carry ids past the store's published mark (pool_publish.through), which claims and counts
// never look beyond, and the mark moves past them in one short transaction at the end. So an
// import writes in short transactions (a station's claims wait for one batch at most) and is still
// all or nothing. An import that died left rows past the mark: the next one removes them.
class PoolImportTurn {
 public:
  explicit PoolImportTurn(SqlDatabase& database);
  ~PoolImportTurn();

  // Waits for any other import to end (or its lease to run out), then removes what a dead one left.
  SqlStatus Take(std::string* error);
  // Keeps the turn; runs inside the caller's transaction of each batch.
  SqlStatus Renew(std::string* error);
  // The first id this import's rows take.
  std::int64_t first_id() const { return through_ + 1; }
  // Makes every row up to `last_id` visible at once and ends the turn.
  SqlStatus Publish(std::int64_t last_id, std::string* error);
  // Removes what this import wrote and ends the turn.
  SqlStatus Discard(std::string* error);

 private:
  SqlStatus TryTake(bool* taken, std::string* error);
  SqlStatus RemoveUnpublished(std::string* error);
  void Release();

  SqlDatabase& database_;
  std::string holder_;
  std::int64_t through_ = 0;
  bool held_ = false;
};

}  // namespace pellar

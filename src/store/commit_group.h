#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store/sql_database.h"

namespace pellar {

// Writes of many units on one connection, committed together: the calls that arrive while one
// transaction runs wait and share the next, each in a savepoint of its own, so 64 units that end at
// once cost a few commits (a few flushes to disk), not 64 in a row. A call's failure undoes only
// its own changes; a failed commit fails every call of the group.
class CommitGroup {
 public:
  using Work = std::function<SqlStatus(std::string*)>;

  // `connection` is the lock every use of the database takes.
  CommitGroup(SqlDatabase& database, std::mutex& connection) : database_(database), connection_(connection) {}

  // Runs `work` in a transaction, perhaps with other calls' work, and returns once it committed
  // (kOk) or failed. The work may run more than once when the database asks for a retry.
  SqlStatus Run(const Work& work, std::string* error);

 private:
  struct Call {
    const Work* work = nullptr;
    SqlStatus status = SqlStatus::kError;
    std::string error;
    bool done = false;
  };

  void RunGroup(const std::vector<Call*>& group);
  // One attempt at the group; false when the database asks for it all again.
  bool TryGroup(const std::vector<Call*>& group);

  SqlDatabase& database_;
  std::mutex& connection_;
  std::mutex queue_mutex_;
  std::condition_variable finished_;
  std::vector<Call*> waiting_;
  bool running_ = false;
};

}  // namespace pellar

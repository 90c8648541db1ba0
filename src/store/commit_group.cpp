/*
 * Batches callers' database work into shared transactions. Run queues a call, and the caller that
 * finds no group running leads: it takes every waiting call and runs them outside the queue lock,
 * then marks them done and wakes the others. RunGroup holds the connection lock and repeats
 * TryGroup until it finishes or the attempts run out. TryGroup wraps each call's work in its own
 * savepoint.
 */
#include "store/commit_group.h"

namespace pellar {

SqlStatus CommitGroup::Run(const Work& work, std::string* error) {
  // The Call lives on this caller's stack; its pointer in waiting_ stays valid because Run returns
  // only after a leader marked it done.
  Call call;
  call.work = &work;
  std::unique_lock lock(queue_mutex_);
  waiting_.push_back(&call);
  while (!call.done) {
    if (running_) {
      finished_.wait(lock);
      continue;
    }
    // No group runs: this call takes everything waiting, itself among it, as the next group.
    running_ = true;
    std::vector<Call*> group;
    group.swap(waiting_);
    lock.unlock();
    RunGroup(group);
    lock.lock();
    // Under the queue's lock, so that each caller sees its result whole once it sees it done.
    for (Call* member : group) member->done = true;
    running_ = false;
    finished_.notify_all();
  }
  if (error != nullptr) *error = call.error;
  return call.status;
}

void CommitGroup::RunGroup(const std::vector<Call*>& group) {
  std::lock_guard connection(connection_);
  for (int attempt = 0;; ++attempt) {
    if (TryGroup(group)) break;
    database_.Rollback();
    if (attempt + 1 >= kTransactionAttempts) {
      for (Call* call : group) {
        call->status = SqlStatus::kRetry;
        call->error = "the database stayed busy";
      }
      break;
    }
    PauseBeforeRetry(attempt);
  }
}

bool CommitGroup::TryGroup(const std::vector<Call*>& group) {
  SqlResult begun = database_.Begin();
  if (!begun.ok()) {
    if (begun.status == SqlStatus::kRetry) return false;
    for (Call* call : group) call->status = Failed(begun, &call->error);
    return true;
  }
  for (Call* call : group) {
    database_.Execute("SAVEPOINT unit_call", {});
    call->error.clear();
    call->status = (*call->work)(&call->error);
    // A retry from any one work abandons the whole transaction: RunGroup rolls back and reruns
    // every call of the group.
    if (call->status == SqlStatus::kRetry) return false;
    if (call->status != SqlStatus::kOk) database_.Execute("ROLLBACK TO SAVEPOINT unit_call", {});
    database_.Execute("RELEASE SAVEPOINT unit_call", {});
  }
  SqlResult committed = database_.Commit();
  if (committed.ok()) return true;
  if (committed.status == SqlStatus::kRetry) return false;
  database_.Rollback();
  for (Call* call : group)
    if (call->status == SqlStatus::kOk) call->status = Failed(committed, &call->error);
  return true;
}

}  // namespace pellar

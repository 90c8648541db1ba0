/*
 * Prints labels on kLabelWorkers background threads that share one deque of jobs under a mutex and
 * a condition variable. Add queues a job, and each worker pops the front and prints it outside the
 * lock through Print. Keep then writes the fate to the record file and the unit store before
 * calling finished. Drain sets draining_ so workers exit once the deque is empty. It waits out a
 * grace period, sets the cancel flag if work remains, and joins the threads; the destructor drains
 * with no grace.
 */
#include "station/label_queue.h"

#include <chrono>

#include "base/process_identity.h"
#include "base/sha256_hex.h"
#include "label/label_template.h"

namespace pellar {
nlohmann::ordered_json LabelPrintLine(const LabelPrintRow& print) {
  nlohmann::ordered_json line;
  line["unit_id"] = print.unit_id;
  line["label_print"] = {{"kind", print.kind},
                         {"at", print.at},
                         {"printed", print.Printed()},
                         {"fate", print.fate},
                         {"detail", print.detail},
                         {"job", print.job},
                         {"printer", print.printer},
                         {"copies", print.copies},
                         {"template_sha256", print.template_sha256},
                         {"document_sha256", Sha256Hex(print.document)}};
  return line;
}

LabelQueue::LabelQueue(LabelSpec spec, std::unique_ptr<LabelPrinter> printer, std::shared_ptr<UnitStore> store,
                       RecordFile* record, Finished finished)
    : spec_(std::move(spec)),
      printer_(std::move(printer)),
      store_(std::move(store)),
      record_(record),
      finished_(std::move(finished)) {
  // Workers start in the constructor body, after every member is initialized, and capture this.
  for (int worker = 0; worker < kLabelWorkers; ++worker) workers_.emplace_back([this] { Work(); });
}

// With zero grace, any queued or printing job sets cancelled_ at once; the workers still take each
// waiting job and record it as cancelled.
LabelQueue::~LabelQueue() { Drain(0); }

void LabelQueue::Add(LabelJob job) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void LabelQueue::Drain(int grace_ms) {
  {
    std::unique_lock lock(mutex_);
    draining_ = true;
    // Wakes idle workers so they see draining_ and leave once the deque is empty.
    changed_.notify_all();
    const bool done = changed_.wait_for(lock, std::chrono::milliseconds(grace_ms),
                                        [this] { return waiting_.empty() && printing_ == 0; });
    // Jobs left after the grace are not dropped: workers still pop each one and Print records it
    // as cancelled, while the job being printed sees the flag through its options' cancelled
    // callback.
    if (!done) cancelled_ = true;
  }
  // Joined outside the lock, since workers need the mutex to finish their last job.
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
}

void LabelQueue::Cancel() { cancelled_ = true; }

void LabelQueue::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || draining_; });
    // An empty deque here means draining_ is set, so a worker only ends after every queued job has
    // been taken.
    if (waiting_.empty()) break;
    LabelJob job = std::move(waiting_.front());
    waiting_.pop_front();
    ++printing_;
    // The lock is released while rendering, printing and keeping, so a slow printer holds up
    // neither Add nor the other workers.
    lock.unlock();
    Keep(job, Print(job));
    lock.lock();
    // printing_ counts jobs popped but not yet kept; Drain's wait needs it as well as an empty
    // deque, because a popped job no longer shows in waiting_.
    --printing_;
    changed_.notify_all();
  }
}

LabelPrintRow LabelQueue::Print(const LabelJob& job) {
  LabelPrintRow print;
  print.id = NewUuid();
  print.unit_id = job.unit_id;
  print.kind = kLabelFirst;
  print.printer = spec_.printer;
  print.copies = spec_.copies;
  print.template_sha256 = spec_.template_sha256;
  std::string error;
  // A render failure is reported as refused even for a withheld job; a withheld or cancelled job
  // never reaches the printer.
  if (!RenderLabel(spec_, job.values, &print.document, &error)) {
    print.fate = PrintFateCode(PrintFate::kRefused);
    print.detail = "the label could not be filled: " + error;
  } else if (!job.withheld.empty()) {
    print.fate = PrintFateCode(PrintFate::kCancelled);
    print.detail = job.withheld;
  } else if (cancelled_) {
    print.fate = PrintFateCode(PrintFate::kCancelled);
    print.detail = "the station ended before the label was printed";
  } else {
    PrintOptions options;
    options.title = job.sn.empty() ? job.unit_id : job.sn;
    options.copies = spec_.copies;
    options.cancelled = [this] { return cancelled_.load(); };
    const PrintOutcome outcome = printer_->Print(print.document, options);
    print.fate = PrintFateCode(outcome.fate);
    print.detail = outcome.detail;
    print.job = outcome.job;
  }
  // The time the fate was decided, after any print finished.
  print.at = IsoTimeUtc(WallClockMs());
  return print;
}

// The record first, then the store: a print the store does not take now is kept and tried again
// before the next one, in order (its unit's end may still wait in the station's queue of ends).
void LabelQueue::Keep(const LabelJob& job, const LabelPrintRow& print) {
  std::string warning;
  if (record_ != nullptr) {
    std::vector<std::string> news;
    record_->AppendLine(LabelPrintLine(print), job.unit_name, &news);
    for (const std::string& text : news) warning += (warning.empty() ? "" : "; ") + text;
  }
  if (store_) {
    std::lock_guard lock(store_mutex_);
    // The new print goes behind earlier ones the store refused, so rows reach the store in print
    // order; the loop stops at the first refusal, leaving it and those behind it for the next
    // call.
    unstored_.push_back(print);
    std::string error;
    while (!unstored_.empty() && store_->RecordLabelPrint(unstored_.front(), &error)) unstored_.pop_front();
    // error holds only the text of the last refusal.
    if (!unstored_.empty())
      warning += (warning.empty() ? "" : "; ") + std::string("the unit store could not take the label's print (") +
                 error + "): it is tried again with the next label";
  }
  // Called on the worker thread, without the queue's lock held.
  finished_(job, print, warning);
}

}  // namespace pellar

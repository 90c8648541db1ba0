#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "label/label_printer.h"
#include "label/label_spec.h"
#include "record/record_file.h"
#include "store/label_print_row.h"
#include "store/unit_store.h"

namespace pellar {

// How many labels go to the printer at once: a line whose units end together does not wait for
// their labels one after another (a printer, or CUPS, takes them in turn itself).
inline constexpr int kLabelWorkers = 4;

// A good unit's label, waiting for the printer.
struct LabelJob {
  std::string unit_id;
  std::string unit_name;  // "1-1.3 (sim:3)", for the record's news
  std::string sn;         // the job's title
  LabelValues values;
  // Why it is not to be printed at all (its pass was not durably recorded): recorded as unprinted.
  std::string withheld;
};

// Prints good units' labels on threads of its own, kLabelWorkers jobs at a time, taken in the
// order given, so that no unit's thread and no station lock waits for a printer. Each job's fate goes into the
// record (a later line naming the unit) and the store (its label_prints row, with the document),
// then to `finished`. A job ends once: printed, or recorded as not printed.
class LabelQueue {
 public:
  // Told on the queue's thread once a job's fate is recorded; `warning` is what the record or the
  // store could not take, empty when both took it.
  using Finished = std::function<void(const LabelJob& job, const LabelPrintRow& print, const std::string& warning)>;

  LabelQueue(LabelSpec spec, std::unique_ptr<LabelPrinter> printer, std::shared_ptr<UnitStore> store,
             RecordFile* record, Finished finished);
  ~LabelQueue();  // Drain(0)
  LabelQueue(const LabelQueue&) = delete;
  LabelQueue& operator=(const LabelQueue&) = delete;

  void Add(LabelJob job);
  // Waits up to `grace_ms` (real time) for the jobs given so far to be printed; then the job being
  // printed is cancelled and those still waiting are recorded as not printed. The threads end.
  void Drain(int grace_ms);
  // Cancels at once what Drain would only after its grace: for an operator who insists.
  void Cancel();

 private:
  void Work();
  LabelPrintRow Print(const LabelJob& job);
  void Keep(const LabelJob& job, const LabelPrintRow& print);

  const LabelSpec spec_;
  std::unique_ptr<LabelPrinter> printer_;
  std::shared_ptr<UnitStore> store_;
  RecordFile* record_;
  Finished finished_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LabelJob> waiting_;
  int printing_ = 0;
  bool draining_ = false;
  std::atomic<bool> cancelled_ = false;
  std::mutex store_mutex_;
  std::deque<LabelPrintRow> unstored_;  // prints the store did not take yet, tried again
  std::vector<std::thread> workers_;
};

// The record's line for a print: the unit's id and port, and the print's facts (not the document,
// which the store keeps; its SHA-256 instead).
nlohmann::ordered_json LabelPrintLine(const LabelPrintRow& print);

}  // namespace pellar

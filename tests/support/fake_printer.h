#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "label/label_printer.h"

namespace pellar::testing {

// A printer for tests: keeps what it was sent and ends each job with `fate`. With `hold` set, a
// job waits until it is cancelled (a printer that never finishes).
class FakePrinter {
 public:
  struct Job {
    std::string document;
    std::string title;
    int copies = 0;
  };

  PrintOutcome Print(const std::string& document, const PrintOptions& options) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({document, options.title, options.copies});
    }
    if (hold) {
      while (!(options.cancelled && options.cancelled())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return {PrintFate::kCancelled, "the job was cancelled", "7", 0};
    }
    if (fate == PrintFate::kPrinted) return {fate, "", "", document.size()};
    return {fate, "printer zebra is away: connection refused", "", 0};
  }
  std::vector<Job> Jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

  std::atomic<PrintFate> fate = PrintFate::kPrinted;
  std::atomic<bool> hold = false;

 private:
  std::mutex mutex_;
  std::vector<Job> jobs_;
};

class ForwardingPrinter final : public LabelPrinter {
 public:
  explicit ForwardingPrinter(std::shared_ptr<FakePrinter> printer) : printer_(std::move(printer)) {}
  PrintOutcome Print(const std::string& document, const PrintOptions& options) override {
    return printer_->Print(document, options);
  }

 private:
  std::shared_ptr<FakePrinter> printer_;
};

// The station's printer factory, every printer printing to `printer`.
inline std::function<std::unique_ptr<LabelPrinter>(const std::string&)> PrinterFactory(
    const std::shared_ptr<FakePrinter>& printer) {
  return [printer](const std::string&) { return std::make_unique<ForwardingPrinter>(printer); };
}

}  // namespace pellar::testing

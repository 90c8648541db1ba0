#pragma once

#include <string>

#include "label/label_printer.h"

namespace pellar {

// A CUPS queue, on the server CUPS_SERVER names or the system's. A PDF document is sent as
// application/pdf, anything else raw; copies are CUPS's "copies" option. The job is followed to
// its end: completed is printed; aborted, or the queue stopped while the job waits, is stopped;
// cancelled is cancelled. Away: no server, or no such queue. Refused: the queue takes no jobs.
// A job given up on (timeout, cancelled, queue stopped) is cancelled, so that a label counted as
// not printed does not come out later.
class CupsPrinter : public LabelPrinter {
 public:
  explicit CupsPrinter(std::string queue) : queue_(std::move(queue)) {}
  PrintOutcome Print(const std::string& document, const PrintOptions& options) override;

 private:
  std::string queue_;
};

}  // namespace pellar

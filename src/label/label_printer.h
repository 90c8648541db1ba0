#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pellar {

// How a print job ended: printed (CUPS: the job completed; socket: the printer took every byte),
// or why not.
enum class PrintFate { kPrinted, kAway, kRefused, kStopped, kCancelled };

// "printed", "printer-away", "printer-refused", "print-stopped", "print-cancelled".
const char* PrintFateCode(PrintFate fate);

struct PrintOutcome {
  PrintFate fate = PrintFate::kAway;
  std::string detail;    // in the station's words, e.g. "printer zebra refused the job: ..."
  std::string job;       // the CUPS job's id, empty for a socket
  std::size_t sent = 0;  // bytes the printer took
  bool Printed() const { return fate == PrintFate::kPrinted; }
};

struct PrintOptions {
  std::string title;  // the job's name, e.g. the unit's SN
  int copies = 1;
  int timeout_ms = 30'000;          // the most a job is followed before it counts as stopped
  std::function<bool()> cancelled;  // looked at while the job is followed
};

// One printer: sends a document and follows the job to its end. Safe to use from several units'
// threads at once.
class LabelPrinter {
 public:
  virtual ~LabelPrinter() = default;
  virtual PrintOutcome Print(const std::string& document, const PrintOptions& options) = 0;
};

// The printer a profile names: socket://HOST:PORT, or a CUPS queue (through libcups, on the
// server CUPS_SERVER or the system's).
std::unique_ptr<LabelPrinter> MakeLabelPrinter(const std::string& printer);

}  // namespace pellar

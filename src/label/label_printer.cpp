/*
 * Chooses the printer for a profile's printer text and gives each PrintFate its code.
 */
#include "label/label_printer.h"

#include "label/cups_printer.h"
#include "label/socket_printer.h"

namespace pellar {
namespace {

// A printer whose name could not be read: every job is away, and says why.
class UnreadablePrinter : public LabelPrinter {
 public:
  explicit UnreadablePrinter(std::string problem) : problem_(std::move(problem)) {}
  // Sends nothing and reports the stored parse problem as away on every call.
  PrintOutcome Print(const std::string&, const PrintOptions&) override { return {PrintFate::kAway, problem_, "", 0}; }

 private:
  std::string problem_;
};

}  // namespace

const char* PrintFateCode(PrintFate fate) {
  switch (fate) {
    case PrintFate::kPrinted: return "printed";
    case PrintFate::kAway: return "printer-away";
    case PrintFate::kRefused: return "printer-refused";
    case PrintFate::kStopped: return "print-stopped";
    case PrintFate::kCancelled: return "print-cancelled";
  }
  // Only a value outside the enum reaches here.
  return "printer-away";
}

std::unique_ptr<LabelPrinter> MakeLabelPrinter(const std::string& printer) {
  if (!printer.starts_with("socket://")) return std::make_unique<CupsPrinter>(printer);
  std::string host;
  std::string port;
  std::string problem;
  // A socket address that cannot be read does not fail here; the problem is reported by each later
  // print.
  if (!ParseSocketPrinter(printer, &host, &port, &problem)) return std::make_unique<UnreadablePrinter>(problem);
  return std::make_unique<SocketPrinter>(host, port);
}

}  // namespace pellar

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "label/label_printer.h"
#include "store/unit_store.h"

namespace pellar {

// `pellar-cli label reprint`: a unit's last label printed again, and who asked for it and why.
struct ReprintRequest {
  std::string sn;
  std::string reason;
  std::string printer;  // empty: the printer of its last print
  int copies = 0;       // 0: the copies of its last print
  std::string user;     // the system user who asks
};

struct ReprintResult {
  // kRefused: nothing was printed (no such unit, it did not pass, no label kept, no reason).
  enum class Outcome { kPrinted, kNotPrinted, kRefused, kStoreFailed };
  Outcome outcome = Outcome::kRefused;
  std::string message;  // in the station's words
  LabelPrintRow print;  // what was sent, and its fate, unless refused
};

using PrinterMaker = std::function<std::unique_ptr<LabelPrinter>(const std::string& printer)>;

// Prints again the document of the last label of the unit that passed with this SN (its last
// passed attempt), follows the job, and keeps the reprint in the store whatever its fate.
ReprintResult ReprintLabel(UnitStore& store, const ReprintRequest& request, const PrinterMaker& make_printer);

// The user this process runs as, by name ("uid 1000" when it has none).
std::string SystemUserName();

}  // namespace pellar

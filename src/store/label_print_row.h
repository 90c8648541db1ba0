#pragma once

#include <string>

namespace pellar {

// One print of a unit's label, the first or a reprint, as the store keeps it: enough to print the
// same label again and to say who asked for it and why.
struct LabelPrintRow {
  std::string id;       // a UUID of its own: a delivery repeated changes nothing
  std::string unit_id;  // the unit whose label it is
  std::string kind;     // kLabelFirst or kLabelReprint
  std::string at;       // ISO 8601 UTC, when the job ended
  std::string fate;     // "printed", or why not ("printer-away", "printer-refused", ...)
  std::string detail;   // in the station's words
  std::string job;      // the printer's job id, when it gives one
  std::string printer;  // a CUPS queue, or socket://HOST:PORT
  int copies = 1;
  std::string template_sha256;
  std::string document;  // the bytes sent (or that would have been)
  std::string user;      // a reprint's: the system user who asked
  std::string reason;    // a reprint's: why

  bool Printed() const { return fate == "printed"; }
};

inline constexpr const char* kLabelFirst = "first";
inline constexpr const char* kLabelReprint = "reprint";

}  // namespace pellar

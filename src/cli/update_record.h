#pragma once

#include <string>

#include "cli/cli_app.h"
#include "cli/device_choice.h"
#include "record/record_file.h"
#include "update/loaded_update.h"
#include "update/update_run.h"

namespace pellar::cli {

// `update --record FILE`: the same line for the one unit that a station writes for each of its.
// The file is opened before any device is touched, so that one that cannot be written is bad input.
class UpdateRecord {
 public:
  bool Open(const std::string& path, std::string* error) { return file_.Open(path, error); }
  // Who the chosen device is and what the list would send, just before the run.
  void Begin(CliEnvironment& environment, const DeviceChoiceOptions& choice, const std::string& list_path);
  // The same for an update held in memory (a verified bundle's).
  void Begin(CliEnvironment& environment, const DeviceChoiceOptions& choice, const LoadedUpdate& update);
  // The outcome, then the line, written and synced. The line itself, whole, when the file did not
  // take it (the reason in *problem); empty when it did.
  std::string End(UpdateOutcome outcome, const Clock& clock, std::string* problem);
  UnitRecord& record() { return record_; }

 private:
  RecordFile file_;
  UnitRecord record_;
  double wall_offset_ms_ = 0;
};

}  // namespace pellar::cli

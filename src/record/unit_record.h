#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/failure_code.h"
#include "store/unit_store.h"

namespace pellar {

// What happened to one file of a unit's update.
inline constexpr const char* kFileSent = "sent";
inline constexpr const char* kFileFailed = "failed";
inline constexpr const char* kFileCutShort = "cut short";
inline constexpr const char* kFileNotSent = "not sent";

struct RecordedFile {
  std::string filename;     // as the list gives it
  std::string device_name;  // "DevicefilePath"
  std::int64_t size = 0;
  std::string sha256;
  std::string result = kFileNotSent;
};

// A signed release as every unit flashed from it names it.
using RecordedRelease = UnitRelease;

// One unit's line in the record: where it was, what it is, what was sent and how it ended.

struct UnitRecord {
  std::string unit_id;  // a UUID of its own, given when the unit starts: no two lines share one
  // The device's first attempt (its unit_id) and this attempt's number: a retry, or a start again
  // of a device that stayed in its port, is the same device's next attempt.
  std::string device_unit;
  int attempt = 1;
  std::string path;
  std::string port;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string manufacturer;
  std::string product;
  std::map<std::string, std::string> fields;  // read before the update; a failed read is null
  std::vector<std::string> unread_fields;
  std::string list;  // the update list's absolute path
  std::vector<RecordedFile> files;
  double started_ms = 0;  // wall time, milliseconds since the epoch
  double ended_ms = 0;
  UnitResult result = UnitResult::kRunning;  // kRunning until it ends
  FailureCode code = FailureCode::kNone;     // why it did not pass; none once passed
  std::vector<std::string> messages;
  bool repeat = false;
  // The failure was the device leaving during the update (its message says so; no key of its own).
  bool unplugged = false;

  // What a profile gave the unit.
  std::string label;  // the slot's label, when its port has one
  std::string profile_name;
  std::string profile_sha256;
  std::optional<RecordedRelease> release;       // the signed release the unit was flashed from
  std::string version;                          // read after the update
  std::map<std::string, std::string> identity;  // written and read back equal
  std::string rework_of;                        // the unit whose identity it was given again
  // An identity conflict: the unit whose identity this device carries (and the port where that
  // unit runs, when it does).
  std::string conflict_with;
  std::string conflict_port;
  std::vector<Settlement> settlements;  // the claimed values' fates

  nlohmann::ordered_json ToJson() const;
};

// "2026-12-10T14:03:07.123Z".
std::string IsoTimeUtc(double epoch_ms);
// Wall time now, milliseconds since the epoch.
double WallClockMs();
// A new random (version 4) UUID, "0f8b…-…", for a unit.

}  // namespace pellar

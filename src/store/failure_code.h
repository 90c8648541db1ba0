#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace pellar {

// Why a unit did not pass, as a stable word that scripts, reports and dashboards count. The
// station decides it from what it knows (which step the device refused, whether it left, what the
// store said); the record and the store carry it beside the unit's messages. Passed and running
// units have none.
enum class FailureCode {
  kNone,
  kOpenFailed,               // the device could not be opened
  kFilesUnusable,            // the update's files or list could not be sent as they are
  kNoAnswer,                 // the device did not answer the start of the update
  kOtaStartRefused,          // it refused the start of the update seven times
  kFileTypeRefused,          // it did not take the file's name and type
  kDataRefused,              // it did not take a data packet
  kStatusRefused,            // it did not confirm the file at the end
  kUnplugged,                // the device left during the update or while its unit waited
  kUnpluggedWhileUnpacking,  // the device left while it unpacked a file
  kDeviceNotBack,            // it did not come back after restarting
  kVersionUnreadable,
  kVersionMismatch,
  kIdentityReadFailed,  // a field read before the update gave no usable answer
  kIdentityConflict,    // it carries another unit's identity, or a rework running elsewhere
  kFieldWriteRefused,
  kValueUnwritable,  // a value too long or not encodable for its field
  kReadbackFailed,   // a written field did not read back
  kReadbackMismatch,
  kValuesExhausted,    // a counter or pool had no value left
  kValuesUnusable,     // its values can never be given (a pool without the field's column)
  kStoreUnavailable,   // the store could not be asked or written
  kReleaseCapReached,  // its signed release has programmed as many units as it may
  kCancelled,
  kInterrupted,
  kUnknown,  // ended before codes were kept, and its messages do not say for certain
};

// The code's word ("data-refused"); "" for kNone.
const char* FailureCodeName(FailureCode code);
// Null for a word this program does not know; "" is kNone.
std::optional<FailureCode> ParseFailureCode(std::string_view name);
// Each code with what it means, for the manual and the reference.
struct FailureCodeMeaning {
  FailureCode code;
  const char* meaning;
};
const std::vector<FailureCodeMeaning>& FailureCodeMeanings();

}  // namespace pellar

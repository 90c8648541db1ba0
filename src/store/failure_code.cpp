/*
 * Maps each FailureCode to the stable word stored and counted for it and to a sentence for the
 * manual, all from one table, so the three lookups cannot disagree with each other.
 * FailureCodeName and ParseFailureCode both scan that table from the top, so a word turns back
 * into its code as long as each word appears in only one row. FailureCodeMeanings builds its list
 * on the first call and keeps it for the rest of the program. kNone has a row with an empty word,
 * which is how "" parses back to kNone.
 */
#include "store/failure_code.h"

#include <array>

namespace pellar {
namespace {

// One row of the table: the code, the word that is stored and counted for it, and its meaning in
// plain words.
struct CodeEntry {
  FailureCode code;
  // A string_view over a string literal, so data() ends in a null and can be handed out as a const
  // char*.
  std::string_view name;
  const char* meaning;
};

// The order of these rows is the order FailureCodeMeanings returns. A code with no row here would
// be named "unknown".
constexpr std::array<CodeEntry, 26> kCodes = {{
    {FailureCode::kNone, "", ""},
    {FailureCode::kOpenFailed, "open-failed", "the device could not be opened"},
    {FailureCode::kFilesUnusable, "files-unusable",
     "a file of the update could not be read or named to the device, or the list changed during the run"},
    {FailureCode::kNoAnswer, "no-answer", "the device did not answer the start of the update"},
    {FailureCode::kOtaStartRefused, "ota-start-refused", "the device refused the start of the update"},
    {FailureCode::kFileTypeRefused, "file-type-refused", "the device did not take a file's name and type"},
    {FailureCode::kDataRefused, "data-refused", "the device did not take a data packet in seven sendings"},
    {FailureCode::kStatusRefused, "status-refused", "the device did not confirm a file at its end"},
    {FailureCode::kUnplugged, "unplugged", "the device left during its update, or while its unit waited for values"},
    {FailureCode::kUnpluggedWhileUnpacking, "unplugged-while-unpacking",
     "the device left while it unpacked a file it had taken"},
    {FailureCode::kDeviceNotBack, "device-not-back", "the device did not come back after restarting"},
    {FailureCode::kVersionUnreadable, "version-unreadable", "the version could not be read after the update"},
    {FailureCode::kVersionMismatch, "version-mismatch", "the version read after the update is not the expected one"},
    {FailureCode::kIdentityReadFailed, "identity-read-failed",
     "a field read before the update gave no usable answer: nothing was claimed or sent"},
    {FailureCode::kIdentityConflict, "identity-conflict",
     "the device carries another unit's identity, or its rework runs in another port"},
    {FailureCode::kFieldWriteRefused, "field-write-refused", "the device did not take a field's value"},
    {FailureCode::kValueUnwritable, "value-unwritable", "a value is too long or cannot be encoded for its field"},
    {FailureCode::kReadbackFailed, "readback-failed", "a written field did not read back"},
    {FailureCode::kReadbackMismatch, "readback-mismatch", "a written field reads back otherwise"},
    {FailureCode::kValuesExhausted, "values-exhausted", "a counter or pool had no value left: not flashed"},
    {FailureCode::kValuesUnusable, "values-unusable", "the sources cannot give the unit's values: not flashed"},
    {FailureCode::kStoreUnavailable, "store-unavailable", "the store could not be asked or written: not flashed"},
    {FailureCode::kReleaseCapReached, "release-cap-reached",
     "its signed release has programmed as many units as its max_units: not flashed"},
    {FailureCode::kCancelled, "cancelled", "stopped by the operator"},
    {FailureCode::kInterrupted, "interrupted", "its station ended without ending it"},
    {FailureCode::kUnknown, "unknown", "ended before codes were kept; its messages do not say which"},
}};

}  // namespace

// Returns the word of the first row with this code. A value with no row falls back to "unknown",
// the same word kUnknown has, so that word would parse back as kUnknown.
const char* FailureCodeName(FailureCode code) {
  for (const CodeEntry& entry : kCodes)
    if (entry.code == code) return entry.name.data();
  return "unknown";
}

// Matches words exactly and with case. "" matches kNone's row; any other word not in the table
// gives nullopt, not kUnknown.
std::optional<FailureCode> ParseFailureCode(std::string_view name) {
  for (const CodeEntry& entry : kCodes)
    if (entry.name == name) return entry.code;
  return std::nullopt;
}

const std::vector<FailureCodeMeaning>& FailureCodeMeanings() {
  // The lambda runs once, on the first call. C++ makes the setup of a function-local static
  // thread-safe. Every later call returns the same vector, so references to it stay valid.
  static const std::vector<FailureCodeMeaning> meanings = [] {
    std::vector<FailureCodeMeaning> all;
    for (const CodeEntry& entry : kCodes)
      if (entry.code != FailureCode::kNone) all.push_back({entry.code, entry.meaning});
    return all;
  }();
  return meanings;
}

}  // namespace pellar

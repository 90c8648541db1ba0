/*
 * Turns a UnitRecord into one ordered JSON object for the record file. Device, fields, list,
 * files, times, result and messages come first, in a fixed order. Keys that only sometimes carry
 * something follow, then what a profile gave the unit, then the test. Wall times are written as
 * UTC text with milliseconds.
 */
#include "record/unit_record.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "store/store_json.h"

namespace pellar {

static nlohmann::ordered_json RecordedFileJson(const RecordedFile& file) {
  return {{"filename", file.filename},
          {"device_name", file.device_name},
          {"size", file.size},
          {"sha256", file.sha256},
          {"result", file.result}};
}

// An enum value not handled here falls back to "void".
static const char* FateName(ValueFate fate) {
  switch (fate) {
    case ValueFate::kBound: return "bound";
    case ValueFate::kVoid: return "void";
    case ValueFate::kFree: return "free";
  }
  return "void";
}

// What a profile gave the unit; keys only when there is something to say.
static void AddProvisioning(const UnitRecord& record, nlohmann::ordered_json& line) {
  if (!record.label.empty()) line["label"] = record.label;
  if (!record.profile_sha256.empty())
    line["profile"] = {{"name", record.profile_name}, {"sha256", record.profile_sha256}};
  if (record.release) line["release"] = ReleaseJson(record.release);
  // allowed_older is added under "release" only when it is true; otherwise the key is absent.
  if (record.release && record.release->allowed_older) line["release"]["allowed_older"] = true;
  if (!record.version.empty()) line["version"] = record.version;
  if (!record.identity.empty()) line["identity"] = record.identity;
  if (!record.rework_of.empty()) line["rework_of"] = record.rework_of;
  if (!record.conflict_with.empty()) {
    line["conflict_with"] = {{"unit", record.conflict_with}};
    // The port is nested under conflict_with only when it is known.
    if (!record.conflict_port.empty()) line["conflict_with"]["port"] = record.conflict_port;
  }
  if (record.settlements.empty()) return;
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const Settlement& settlement : record.settlements) {
    // A pool claim named P with key K gives {"pool": P, "row": K, "fate": …}; every other kind is
    // written as "counter" with "n".
    const bool pool = settlement.claim.kind == ClaimRequest::Kind::kPool;
    values.push_back({{pool ? "pool" : "counter", settlement.claim.name},
                      {pool ? "row" : "n", settlement.claim.key},
                      {"fate", FateName(settlement.fate)}});
  }
  line["values"] = values;
}

nlohmann::ordered_json UnitRecord::ToJson() const {
  // Eight bytes hold "0x", four hex digits and the terminator; a 16-bit id never needs more, e.g.
  // 0x1a2b gives "0x1a2b".
  char vid[8], pid[8];
  std::snprintf(vid, sizeof vid, "0x%04x", vendor_id);
  std::snprintf(pid, sizeof pid, "0x%04x", product_id);
  nlohmann::ordered_json read = nlohmann::ordered_json::object();
  for (const auto& [name, value] : fields) read[name] = value;
  // Unread names are written as null after the read ones; a name present in both ends up null,
  // because it is assigned later.
  for (const std::string& name : unread_fields) read[name] = nullptr;
  nlohmann::ordered_json sent = nlohmann::ordered_json::array();
  for (const RecordedFile& file : files) sent.push_back(RecordedFileJson(file));
  nlohmann::ordered_json line = {{"path", path},
                                 {"port", port},
                                 {"vid", vid},
                                 {"pid", pid},
                                 {"manufacturer", manufacturer},
                                 {"product", product},
                                 {"fields", read},
                                 {"list", list},
                                 {"files", sent},
                                 {"started", IsoTimeUtc(started_ms)},
                                 {"ended", IsoTimeUtc(ended_ms)},
                                 {"result", result == UnitResult::kRunning ? "" : UnitResultName(result)},
                                 {"message", messages}};
  if (code != FailureCode::kNone) line["code"] = FailureCodeName(code);
  if (!unit_id.empty()) line["unit_id"] = unit_id;
  // Omitted while device_unit equals unit_id, as on a device's first attempt.
  if (!device_unit.empty() && device_unit != unit_id) line["device_unit"] = device_unit;
  if (attempt > 1) line["attempt"] = attempt;
  if (repeat) line["repeat"] = true;
  AddProvisioning(*this, line);
  if (test) line["test"] = test->ToJson();
  return line;
}

std::string IsoTimeUtc(double epoch_ms) {
  // Truncates to whole milliseconds: 5123.9 gives seconds 5 and 123 ms, so
  // "1970-01-01T00:00:05.123Z".
  const auto whole = static_cast<long long>(epoch_ms);
  const std::time_t seconds = static_cast<std::time_t>(whole / 1000);
  std::tm utc{};
  // gmtime_r fills the caller's struct, so it can be called from several threads at once.
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, whole % 1000);
  return text;
}

double WallClockMs() {
  using namespace std::chrono;
  // system_clock follows the wall clock, which can be set back or forward, so two readings are not
  // a reliable duration.
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace pellar

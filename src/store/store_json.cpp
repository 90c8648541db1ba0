/*
 * Converts store records (runs, units, claims, label prints, settlements, counters) to and from
 * nlohmann JSON. The readers never throw on a missing or mistyped field: Text, Number and TextMap
 * fall back to an empty string, zero or an empty map, and enum names that do not parse fall back
 * to a fixed value. Each writer uses the keys its reader looks for, so a record reads back as
 * written, within those fallbacks. Label documents go through base64, since raw bytes need not
 * form a valid JSON string.
 */
#include "store/store_json.h"

#include <algorithm>

#include "base/base64_text.h"

namespace pellar {
namespace {

std::string Text(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  // A key that is present but holds a non-string value reads as empty, the same as a missing key.
  return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t Number(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  // A floating value such as 3.0 is not an integer to the library, so it reads as 0.
  return found != json.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

std::map<std::string, std::string> TextMap(const nlohmann::json& json, const char* key) {
  std::map<std::string, std::string> map;
  auto found = json.find(key);
  if (found == json.end() || !found->is_object()) return map;
  // Entries whose value is not a string are skipped one by one, and the rest of the map is kept.
  for (const auto& [name, value] : found->items())
    if (value.is_string()) map[name] = value.get<std::string>();
  return map;
}

ValueFate FateNamed(const std::string& name) {
  // Any unknown or empty fate reads as kVoid, so damaged text never comes back as bound or free.
  return name == "bound" ? ValueFate::kBound : name == "free" ? ValueFate::kFree : ValueFate::kVoid;
}

const char* FateName(ValueFate fate) {
  return fate == ValueFate::kBound ? "bound" : fate == ValueFate::kFree ? "free" : "void";
}

}  // namespace

// Anything but kCounter is written as "pool"; ClaimFromJson mirrors this and reads every kind
// except "pool" as a counter.
const char* KindName(ClaimRequest::Kind kind) { return kind == ClaimRequest::Kind::kCounter ? "counter" : "pool"; }

nlohmann::json ToJson(const StationRun& run) {
  return {{"run_id", run.run_id},
          {"station", run.station},
          {"host", run.host},
          {"pid", run.pid},
          {"pid_start", run.pid_start},
          {"profile_name", run.profile_name},
          {"profile_sha256", run.profile_sha256}};
}

StationRun RunFromJson(const nlohmann::json& json) {
  return {Text(json, "run_id"),        Text(json, "station"),
          Text(json, "host"),          static_cast<int>(Number(json, "pid")),
          Text(json, "pid_start"),     Text(json, "profile_name"),
          Text(json, "profile_sha256")};
}

nlohmann::ordered_json ReleaseJson(const std::optional<UnitRelease>& release) {
  // An absent release is written as JSON null, and ReleaseFromJson reads null, like any
  // non-object, as no release.
  if (!release) return nullptr;
  return {{"name", release->name},
          {"version", release->version},
          {"id", release->id},
          {"manifest_sha256", release->manifest_sha256},
          {"signers", release->signers}};
}

namespace {

std::optional<UnitRelease> ReleaseFromJson(const nlohmann::json& json) {
  const auto found = json.find("release");
  if (found == json.end() || !found->is_object()) return std::nullopt;
  UnitRelease release{
      Text(*found, "name"), Text(*found, "version"), Text(*found, "id"), Text(*found, "manifest_sha256"), {}};
  // Signers that are not strings are skipped, and the others keep their order.
  if (const auto signers = found->find("signers"); signers != found->end() && signers->is_array())
    for (const nlohmann::json& signer : *signers)
      if (signer.is_string()) release.signers.push_back(signer.get<std::string>());
  return release;
}

}  // namespace

nlohmann::json ToJson(const UnitRow& unit) {
  return {{"id", unit.id},
          {"run_id", unit.run_id},
          {"station", unit.station},
          {"port", unit.port},
          {"label", unit.label},
          {"path", unit.path},
          {"sn", unit.sn},
          {"result", UnitResultName(unit.result)},
          {"started", unit.started},
          {"ended", unit.ended},
          {"profile_sha256", unit.profile_sha256},
          {"rework_of", unit.rework_of},
          {"fields", unit.fields},
          {"record", unit.record},
          {"code", FailureCodeName(unit.code)},
          {"device_unit", unit.device_unit},
          {"attempt", unit.attempt},
          {"release", ReleaseJson(unit.release)}};
}

UnitRow UnitFromJson(const nlohmann::json& json) {
  UnitRow unit;
  unit.id = Text(json, "id");
  unit.run_id = Text(json, "run_id");
  unit.station = Text(json, "station");
  unit.port = Text(json, "port");
  unit.label = Text(json, "label");
  unit.path = Text(json, "path");
  unit.sn = Text(json, "sn");
  // An unrecognized result name reads as kRunning, and an unrecognized code as kUnknown.
  unit.result = ParseUnitResult(Text(json, "result")).value_or(UnitResult::kRunning);
  unit.started = Text(json, "started");
  unit.ended = Text(json, "ended");
  unit.profile_sha256 = Text(json, "profile_sha256");
  unit.rework_of = Text(json, "rework_of");
  unit.fields = TextMap(json, "fields");
  unit.record = Text(json, "record");
  unit.code = ParseFailureCode(Text(json, "code")).value_or(FailureCode::kUnknown);
  unit.device_unit = Text(json, "device_unit");
  // attempt is at least 1: a missing, zero or negative value such as -3 becomes max(1, -3) = 1.
  unit.attempt = static_cast<int>(std::max<std::int64_t>(1, Number(json, "attempt")));
  unit.release = ReleaseFromJson(json);
  return unit;
}

nlohmann::json ToJson(const Claim& claim) {
  return {{"kind", KindName(claim.kind)}, {"name", claim.name}, {"key", claim.key}, {"values", claim.values}};
}

// The document as base64: a PDF's bytes are no JSON string.
nlohmann::json ToJson(const LabelPrintRow& print) {
  return {{"id", print.id},
          {"unit_id", print.unit_id},
          {"kind", print.kind},
          {"at", print.at},
          {"fate", print.fate},
          {"detail", print.detail},
          {"job", print.job},
          {"printer", print.printer},
          {"copies", print.copies},
          {"template_sha256", print.template_sha256},
          {"document_base64", Base64Encode(print.document)},
          {"user", print.user},
          {"reason", print.reason}};
}

LabelPrintRow LabelPrintFromJson(const nlohmann::json& json) {
  LabelPrintRow print{Text(json, "id"),
                      Text(json, "unit_id"),
                      Text(json, "kind"),
                      Text(json, "at"),
                      Text(json, "fate"),
                      Text(json, "detail"),
                      Text(json, "job"),
                      Text(json, "printer"),
                      1,
                      Text(json, "template_sha256"),
                      {},
                      Text(json, "user"),
                      Text(json, "reason")};
  print.copies = static_cast<int>(Number(json, "copies"));
  // A document_base64 that does not decode gives an empty document instead of a failure.
  print.document = Base64Decode(Text(json, "document_base64")).value_or(std::string());
  return print;
}

Claim ClaimFromJson(const nlohmann::json& json) {
  Claim claim;
  claim.kind = Text(json, "kind") == "pool" ? ClaimRequest::Kind::kPool : ClaimRequest::Kind::kCounter;
  claim.name = Text(json, "name");
  // A missing or non-integer key reads as 0.
  claim.key = Number(json, "key");
  claim.values = TextMap(json, "values");
  return claim;
}

nlohmann::json ToJson(const std::vector<Settlement>& settlements) {
  nlohmann::json all = nlohmann::json::array();
  for (const Settlement& settlement : settlements) {
    nlohmann::json one = ToJson(settlement.claim);
    // The fate goes into the claim's own object, so each element holds kind, name, key, values and
    // fate side by side, and SettlementsFromJson reads both parts from that one object.
    one["fate"] = FateName(settlement.fate);
    all.push_back(std::move(one));
  }
  return all;
}

std::vector<Settlement> SettlementsFromJson(const nlohmann::json& json) {
  std::vector<Settlement> settlements;
  // Anything that is not an array gives no settlements.
  if (!json.is_array()) return settlements;
  for (const nlohmann::json& one : json) settlements.push_back({ClaimFromJson(one), FateNamed(Text(one, "fate"))});
  return settlements;
}

nlohmann::json ToJson(const CounterSpec& counter) {
  return {{"name", counter.name},
          {"format", counter.format},
          {"first", counter.first},
          {"last", counter.last},
          {"field", counter.field}};
}

CounterSpec CounterFromJson(const nlohmann::json& json) {
  // A missing first or last reads as 0, and missing text fields read as empty.
  return {Text(json, "name"), Text(json, "format"), Number(json, "first"), Number(json, "last"), Text(json, "field")};
}

}  // namespace pellar

/*
 * Turns a BundleManifest into JSON text and back, and parses the expiry and version strings that
 * the checks compare. ManifestText writes its keys in a fixed order through ordered_json and
 * leaves out absent optional fields. ParseManifest reads the schema number first, then the
 * required texts, the optional fields through ReadOptional, and each member through ReadMember,
 * reporting the first problem with a "manifest.json: " prefix. ExpiryMilliseconds turns a date or
 * UTC time into Unix milliseconds through DaysFromCivil. VersionOlder compares versions as lists
 * of numbers.
 */
#include "release/bundle_manifest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

namespace pellar {
namespace {

using Json = nlohmann::ordered_json;

// Always returns false, so callers can return it directly or chain it in a || as ReadText does.
bool Fail(std::string* error, const std::string& what) {
  *error = "manifest.json: " + what;
  return false;
}

bool ReadText(const Json& json, const char* key, bool required, std::string* out, std::string* error) {
  auto found = json.find(key);
  // A missing optional key returns true and leaves *out untouched. A missing required key goes
  // through Fail, so the || yields false.
  if (found == json.end()) return !required || Fail(error, std::string("no \"") + key + "\"");
  if (!found->is_string()) return Fail(error, std::string("\"") + key + "\" is not a text");
  *out = found->get<std::string>();
  return true;
}

bool ReadMember(const Json& json, BundleMember* member, std::string* error) {
  // is_number_unsigned refuses negative and fractional sizes.
  if (!json.is_object() || !json.contains("name") || !json["name"].is_string() || !json.contains("size") ||
      !json["size"].is_number_unsigned() || !json.contains("sha256") || !json["sha256"].is_string())
    return Fail(error, "a member without its name, size and sha256");
  member->name = json["name"].get<std::string>();
  member->size = json["size"].get<std::int64_t>();
  member->sha256 = json["sha256"].get<std::string>();
  // The hash must be exactly 64 lowercase hex digits; uppercase digits are refused.
  static const std::regex kHex("[0-9a-f]{64}");
  if (!std::regex_match(member->sha256, kHex)) return Fail(error, "member \"" + member->name + "\": a bad sha256");
  return true;
}

bool ReadOptional(const Json& json, BundleManifest* manifest, std::string* error) {
  std::string text;
  // Each field is read only when present, so ReadText's required flag here only turns a value that
  // is not a text into an error.
  if (json.contains("expect_version")) {
    if (!ReadText(json, "expect_version", true, &text, error)) return false;
    manifest->expect_version = text;
  }
  if (json.contains("expires")) {
    if (!ReadText(json, "expires", true, &text, error)) return false;
    // A stored "expires" has always passed ExpiryMilliseconds, which VerifyBundle relies on when
    // it dereferences the converted time.
    if (!ExpiryMilliseconds(text)) return Fail(error, "\"expires\" is no date: " + text);
    manifest->expires = text;
  }
  if (json.contains("max_units")) {
    if (!json["max_units"].is_number_unsigned()) return Fail(error, "\"max_units\" is no whole number");
    manifest->max_units = json["max_units"].get<std::int64_t>();
  }
  if (json.contains("min_signers")) {
    // Capped at 100, so the get<int> that follows stays in range.
    if (!json["min_signers"].is_number_unsigned() || json["min_signers"].get<std::int64_t>() > 100)
      return Fail(error, "\"min_signers\" is no whole number up to 100");
    manifest->min_signers = json["min_signers"].get<int>();
  }
  if (json.contains("match")) {
    if (!json["match"].is_array()) return Fail(error, "\"match\" is no list");
    for (const Json& pair : json["match"]) {
      if (!pair.is_string()) return Fail(error, "\"match\" holds something other than texts");
      manifest->match.push_back(pair.get<std::string>());
    }
  }
  return true;
}

// Counts days from 1970-01-01 to a Gregorian date. The year is shifted to begin in March so that
// the leap day falls at its end, then counted in 400-year eras of 146097 days. Example: 1970-01-01
// gives year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 584388 + 135080
// - 719468 = 0.
int DaysFromCivil(int year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int>(day_of_era) - 719468;
}

}  // namespace

std::string ManifestText(const BundleManifest& manifest) {
  Json json;
  json["schema"] = manifest.schema;
  json["name"] = manifest.name;
  json["version"] = manifest.version;
  json["id"] = manifest.id;
  json["created"] = manifest.created;
  json["min_tool_version"] = manifest.min_tool_version;
  // Absent optional fields are left out, and ParseManifest accepts them missing.
  if (!manifest.profile.empty()) json["profile"] = manifest.profile;
  json["list"] = manifest.list;
  if (!manifest.match.empty()) json["match"] = manifest.match;
  if (manifest.expect_version) json["expect_version"] = *manifest.expect_version;
  if (manifest.max_units) json["max_units"] = *manifest.max_units;
  if (manifest.expires) json["expires"] = *manifest.expires;
  json["min_signers"] = manifest.min_signers;
  json["members"] = Json::array();
  for (const BundleMember& member : manifest.members)
    json["members"].push_back({{"name", member.name}, {"size", member.size}, {"sha256", member.sha256}});
  // The result becomes manifest_text in CreateBundle, the bytes that every signature covers.
  return json.dump(2) + "\n";
}

std::optional<BundleManifest> ParseManifest(const std::string& text, std::string* error) {
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    Fail(error, "not a JSON object");
    return std::nullopt;
  }
  BundleManifest manifest;
  // The schema is checked before any other field, so a manifest of another schema is refused with
  // its number rather than with a complaint about some field.
  if (!json.contains("schema") || !json["schema"].is_number_integer()) {
    Fail(error, "no \"schema\"");
    return std::nullopt;
  }
  manifest.schema = json["schema"].get<int>();
  if (manifest.schema != kBundleSchema) {
    Fail(error, "schema " + std::to_string(manifest.schema) + " is not one this tool reads (it reads " +
                    std::to_string(kBundleSchema) + ")");
    return std::nullopt;
  }
  // Evaluated left to right and stopping at the first failure, so *error names the first bad
  // field. Only "profile" is optional among these.
  if (!ReadText(json, "name", true, &manifest.name, error) ||
      !ReadText(json, "version", true, &manifest.version, error) || !ReadText(json, "id", true, &manifest.id, error) ||
      !ReadText(json, "created", true, &manifest.created, error) ||
      !ReadText(json, "min_tool_version", true, &manifest.min_tool_version, error) ||
      !ReadText(json, "profile", false, &manifest.profile, error) ||
      !ReadText(json, "list", true, &manifest.list, error) || !ReadOptional(json, &manifest, error))
    return std::nullopt;
  if (!json.contains("members") || !json["members"].is_array()) {
    Fail(error, "no \"members\"");
    return std::nullopt;
  }
  // Members are kept in manifest order. Duplicate and unsafe names are left for MembersWhole to
  // refuse.
  for (const Json& item : json["members"]) {
    BundleMember member;
    if (!ReadMember(item, &member, error)) return std::nullopt;
    manifest.members.push_back(std::move(member));
  }
  return manifest;
}

std::optional<std::int64_t> ExpiryMilliseconds(const std::string& text) {
  static const std::regex kDate(R"((\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2})Z)?)");
  std::smatch parts;
  if (!std::regex_match(text, parts, kDate)) return std::nullopt;
  const int year = std::stoi(parts[1]);
  const int month = std::stoi(parts[2]);
  const int day = std::stoi(parts[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::int64_t seconds = std::int64_t{DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))} *
                         86400;
  // A date alone is good to the end of that day.
  if (parts[4].matched) seconds += std::stoi(parts[4]) * 3600 + std::stoi(parts[5]) * 60 + std::stoi(parts[6]);
  else seconds += 86400;
  // Example: "1970-01-01" gives day 0 plus 86400 seconds, which is 86400000 ms, the end of that
  // day. "1970-01-01T00:00:10Z" gives 10000.
  return seconds * 1000;
}

bool VersionOlder(const std::string& version, const std::string& minimum) {
  // Every run of one to nine digits counts as one number, and any other characters only separate
  // them: "v1.2-rc3" reads as 1, 2, 3.
  static const std::regex kNumber(R"(\d{1,9})");
  auto numbers = [](const std::string& text) {
    std::vector<long long> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kNumber); it != std::sregex_iterator(); ++it)
      values.push_back(std::stoll(it->str()));
    return values;
  };
  std::vector<long long> have = numbers(version);
  std::vector<long long> need = numbers(minimum);
  // "1.0" and "1.0.0" are one version.
  const std::size_t length = std::max(have.size(), need.size());
  have.resize(length, 0);
  need.resize(length, 0);
  // After zero padding, vector's < compares element by element. "1.2" against "1.10" is [1,2] <
  // [1,10], so older. "1.0" against "1" pads to equal, so not older.
  return have < need;
}

}  // namespace pellar

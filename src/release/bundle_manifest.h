#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellar {

inline constexpr int kBundleSchema = 1;

// One file a bundle carries, named relative to the bundle's root with "/" between folders.
struct BundleMember {
  std::string name;
  std::int64_t size = 0;
  std::string sha256;  // lower-case hex
};

// What a release manager signs: the signatures cover the manifest's exact bytes, and the manifest
// names every member's size and hash, so one signature covers every byte of the release.
struct BundleManifest {
  int schema = kBundleSchema;
  std::string name;
  std::string version;
  std::string id;                  // a UUID, unique to this bundle
  std::string created;             // ISO 8601, UTC
  std::string min_tool_version;    // the oldest tool that may run it
  std::string profile;             // the member holding the station profile; empty without one
  std::string list;                // the member holding the update list
  std::vector<std::string> match;  // "VID:PID" of a run without a profile
  std::optional<std::string> expect_version;
  std::optional<std::int64_t> max_units;
  std::optional<std::string> expires;  // ISO 8601 date or time, UTC
  int min_signers = 1;
  std::vector<BundleMember> members;

  // "CAM1-2.1.0": how messages and records name the release.
  std::string Label() const { return name + "-" + version; }
};

// The manifest as JSON text, keys in a fixed order.
std::string ManifestText(const BundleManifest& manifest);
// Read back; nullopt with *error naming what is missing or wrong.
std::optional<BundleManifest> ParseManifest(const std::string& text, std::string* error);

// Milliseconds since 1970 of "2027-06-30" (the end of that day, UTC) or "2027-06-30T12:00:00Z";
// nullopt for anything else.
std::optional<std::int64_t> ExpiryMilliseconds(const std::string& text);
// Whether dotted version `version` is older than `minimum` ("0.9.2" < "0.10.0").
bool VersionOlder(const std::string& version, const std::string& minimum);

}  // namespace pellar

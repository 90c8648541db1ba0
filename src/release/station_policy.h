#pragma once

#include <optional>
#include <string>

namespace pellar {

// What a station PC allows, as its administrator wrote it in /etc/pellar/policy.toml:
//   require_bundle = true   # lines run only from signed bundles, never from loose lists or profiles
// No file: everything allowed. A file that cannot be read, does not parse, or says anything
// unknown is a refusal of every run: a policy is never half-applied.
inline constexpr const char* kSystemPolicyFile = "/etc/pellar/policy.toml";
// Names another policy file (for tests, or a PC that keeps it elsewhere).
inline constexpr const char* kPolicyVariable = "PELLAR_POLICY";

struct StationPolicy {
  bool require_bundle = false;
};

// $PELLAR_POLICY when set and not empty, else kSystemPolicyFile.
std::string StationPolicyPath();

// The policy in the text; nullopt with *error naming the line or key.
std::optional<StationPolicy> ParseStationPolicy(const std::string& text, std::string* error);
// The policy at the path (none there: the default), or nullopt with *error naming the file.
std::optional<StationPolicy> LoadStationPolicy(const std::string& path, std::string* error);

// Why this PC refuses a run, or empty when it allows it: from a bundle, or from a plain list or
// profile (`loose` names it: "the update list \"a.txt\"").
std::string PolicyRefusal(bool from_bundle, const std::string& loose = {});

}  // namespace pellar

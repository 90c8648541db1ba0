/*
 * Reads the station's TOML policy and turns it into an allow or refuse decision for each run.
 * PolicyRefusal finds the path and loads the file, then returns either a refusal text or an empty
 * string. LoadStationPolicy tells a missing file, which means the defaults, apart from one that
 * cannot be read or parsed, which is a refusal. ParseStationPolicy accepts only a boolean
 * require_bundle.
 */
#include "release/station_policy.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstdlib>

#include "base/regular_file.h"

namespace pellar {

std::string StationPolicyPath() {
  const char* named = std::getenv(kPolicyVariable);
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(kSystemPolicyFile);
}

std::optional<StationPolicy> ParseStationPolicy(const std::string& text, std::string* error) {
  toml::table document;
  try {
    // A syntax error is reported with the line where the TOML parser found it.
    document = toml::parse(text);
  } catch (const toml::parse_error& problem) {
    *error = "line " + std::to_string(problem.source().begin.line) + ": " + std::string(problem.description());
    return std::nullopt;
  }
  StationPolicy policy;
  for (const auto& [key, node] : document) {
    const std::string line = "line " + std::to_string(node.source().begin.line) + ": ";
    // Any key other than require_bundle refuses the whole file rather than being ignored.
    if (key.str() != "require_bundle") {
      *error = line + "\"" + std::string(key.str()) + "\" is no setting of a policy (it knows require_bundle)";
      return std::nullopt;
    }
    // The value must be an exact boolean: "true" as a string or 1 as an integer is refused.
    const std::optional<bool> value = node.value_exact<bool>();
    if (!value) {
      *error = line + "require_bundle is true or false";
      return std::nullopt;
    }
    policy.require_bundle = *value;
  }
  return policy;
}

std::optional<StationPolicy> LoadStationPolicy(const std::string& path, std::string* error) {
  FileRead read = ReadRegularFile(path, kTextFileLimit);
  // Only a file that is not there means no policy; one that cannot be reached is refused.
  if (read.status == FileReadStatus::kMissing && (read.error == ENOENT || read.error == ENOTDIR))
    return StationPolicy{};
  std::string problem;
  // Parsing happens only when the file was read; otherwise the reading problem becomes the
  // message.
  std::optional<StationPolicy> policy = read.ok() ? ParseStationPolicy(read.bytes, &problem) : std::nullopt;
  if (!read.ok()) problem = FileReadProblem(read, kTextFileLimit);
  // The "cannot be used" wording appears only for a file that was read but not understood.
  if (!policy) *error = "the policy \"" + path + "\" " + (read.ok() ? "cannot be used: " : "") + problem;
  return policy;
}

std::string PolicyRefusal(bool from_bundle, const std::string& loose) {
  const std::string path = StationPolicyPath();
  std::string error;
  std::optional<StationPolicy> policy = LoadStationPolicy(path, &error);
  if (!policy) return error + "; nothing runs until it is mended";
  // A bundle run is never refused here once the policy loads; a loose run is refused only when
  // require_bundle is true.
  if (from_bundle || !policy->require_bundle) return {};
  return "the policy \"" + path + "\" requires a signed bundle (require_bundle = true): " +
         (loose.empty() ? std::string("a plain list or profile") : loose) + " is refused; run from --bundle FILE";
}

}  // namespace pellar

/*
 * Parses a station profile written in TOML into a StationProfile and checks it.
 * ParseStationProfile turns parse errors into "line N: ..." messages. A ProfileReader then refuses
 * unknown top-level keys, reads plain texts and numbers, resolves relative paths against the
 * profile's folder and fills in the station name and defaults. It reads match, ports, assign,
 * refuses_unset, test and label in that order and checks the update list last; the first failure
 * stops the chain, its message held in error_. The text's SHA-256 is set only on a profile that
 * passed every check.
 */
#include "provision/station_profile.h"

#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <set>

#include "base/regular_file.h"
#include "base/sha256_hex.h"
#include "provision/profile_assignments.h"
#include "provision/profile_label.h"
#include "provision/profile_test_step.h"
#include "update/update_list.h"

namespace pellar {
namespace {

// A top-level key outside this set is refused at the key's own line.
const std::set<std::string, std::less<>> kTopKeys = {"name",    "station",       "list",    "match",  "expect_version",
                                                     "store",   "record",        "ports",   "assign", "restart_wait",
                                                     "reserve", "refuses_unset", "metrics", "test",   "label"};

// The profile's folder, with a trailing "/", for relative paths.
std::string FolderOf(const std::string& path) {
  // Example: "lines/cam.toml" gives "lines/", while "cam.toml" gives "", which leaves relative
  // paths relative to the current directory.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Resolved(const std::string& folder, const std::string& path) {
  // An empty path stays empty, keeping its meaning of default or none.
  return path.empty() || path.front() == '/' ? path : folder + path;
}

std::string HostName() {
  char name[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even when
  // truncated; a failing call yields "station".
  if (gethostname(name, sizeof name - 1) != 0) return "station";
  return name;
}

// Gathers the profile into profile_ as it reads. Read moves profile_ out, so each reader serves
// one read, and codec_ is a reference, so the codec must outlive the reader.
class ProfileReader {
 public:
  ProfileReader(const std::string& path, const TextCodec& codec, ListCheck list_check, std::string steps_folder)
      : codec_(codec), list_check_(list_check), steps_folder_(std::move(steps_folder)) {
    profile_.path = path;
  }

  std::optional<StationProfile> Read(const toml::table& document, std::string* error) {
    if (!ReadTop(document)) {
      *error = error_;
      return std::nullopt;
    }
    return std::move(profile_);
  }

 private:
  bool Fail(const toml::node* node, const std::string& what) {
    error_ = "line " + std::to_string(node != nullptr ? node->source().begin.line : 1) + ": " + what;
    return false;
  }
  // Used for unknown keys, whose line comes from the key itself.
  bool Fail(const toml::key& key, const std::string& what) {
    error_ = "line " + std::to_string(key.source().begin.line) + ": " + what;
    return false;
  }

  bool Text(const toml::node* node, const char* key, std::string* out) {
    // An absent key leaves *out as it was, so any default set before the call stands.
    if (node == nullptr) return true;
    if (!node->is_string()) return Fail(node, std::string("\"") + key + "\" takes a text");
    *out = **node->as_string();
    return true;
  }

  bool Whole(const toml::node* node, const char* key, std::int64_t low, std::int64_t high, std::int64_t* out) {
    if (node == nullptr) return true;
    // Both bounds are inclusive.
    if (!node->is_integer() || **node->as_integer() < low || **node->as_integer() > high)
      return Fail(node, std::string("\"") + key + "\" takes a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
    *out = **node->as_integer();
    return true;
  }

  bool ReadTop(const toml::table& document) {
    for (auto&& [key, node] : document)
      if (!kTopKeys.contains(key.str())) return Fail(key, "unknown key \"" + std::string(key.str()) + "\"");
    const std::string folder = FolderOf(profile_.path);
    std::string list;
    std::string version;
    if (!Text(document.get("name"), "name", &profile_.name) ||
        !Text(document.get("station"), "station", &profile_.station) || !Text(document.get("list"), "list", &list) ||
        !Text(document.get("store"), "store", &profile_.store) ||
        !Text(document.get("record"), "record", &profile_.record) ||
        !Text(document.get("metrics"), "metrics", &profile_.metrics) ||
        !Text(document.get("expect_version"), "expect_version", &version))
      return false;
    // expect_version is set whenever the key is present, even as an empty text, so "" differs from
    // no key at all.
    if (document.get("expect_version") != nullptr) profile_.expect_version = version;
    if (list.empty()) return Fail(document.get("list"), "the profile names no update \"list\"");
    profile_.list_path = Resolved(folder, list);
    // A PostgreSQL connection string is left as it is; a SQLite path is anchored at the profile's
    // folder, and an empty one stays empty.
    if (!IsServerLocation(profile_.store)) profile_.store = Resolved(folder, profile_.store);
    profile_.record = Resolved(folder, profile_.record);
    // Example: host "bench3" and no name give the station "bench3/station".
    if (profile_.station.empty())
      profile_.station = HostName() + "/" + (profile_.name.empty() ? "station" : profile_.name);
    // The profile gives restart_wait in seconds, and the default is the millisecond constant
    // divided by 1000; a value of 30 becomes 30000 ms below.
    std::int64_t restart_wait_s = kDefaultRestartWaitMs / 1000;
    std::int64_t reserve = kDefaultReserve;
    if (!Whole(document.get("restart_wait"), "restart_wait", 1, 3600, &restart_wait_s) ||
        !Whole(document.get("reserve"), "reserve", 1, 10'000, &reserve))
      return false;
    profile_.restart_wait_ms = static_cast<int>(restart_wait_s * 1000);
    profile_.reserve = static_cast<int>(reserve);
    // A given steps folder replaces the profile's own folder for [test] and [label].
    const std::string& steps = steps_folder_.empty() ? folder : steps_folder_;
    // The order matters: assign is read before refuses_unset and label, which both look at
    // profile_.assign, and the list is checked only after everything else passed.
    return ReadMatch(document.get("match")) && ReadPorts(document.get("ports")) &&
           ReadAssignments(document.get("assign"), codec_, &profile_.assign, &error_) &&
           ReadRefusesUnset(document.get("refuses_unset")) &&
           ReadTestStep(document.get("test"), steps, &profile_.test, &error_) &&
           ReadLabelStep(document.get("label"), steps, KnownLabelPlaceholders(AssignedFields()), &profile_.label_step,
                         &error_) &&
           CheckList(document);
  }

  std::set<std::string> AssignedFields() const {
    std::set<std::string> fields;
    for (const FieldAssignment& assignment : profile_.assign) fields.insert(assignment.field->name);
    return fields;
  }

  // Assigned fields whose reads a product's devices refuse until they are first written.
  bool ReadRefusesUnset(const toml::node* node) {
    if (node == nullptr) return true;
    const toml::array* array = node->as_array();
    if (array == nullptr) return Fail(node, "\"refuses_unset\" takes a list of assigned fields, e.g. [\"CMEI\"]");
    for (const toml::node& item : *array) {
      // A non-text item is looked up as the empty name.
      const std::string name = item.is_string() ? **item.as_string() : std::string();
      const bool assigned = std::any_of(profile_.assign.begin(), profile_.assign.end(),
                                        [&name](const FieldAssignment& a) { return name == a.field->name; });
      if (!assigned) return Fail(&item, "\"refuses_unset\" names \"" + name + "\", which [assign] does not assign");
      // A name given twice collapses into one entry in the set.
      profile_.refuses_unset.insert(name);
    }
    return true;
  }

  bool ReadMatch(const toml::node* node) {
    if (node == nullptr) return Fail(node, "the profile names no device pair: match = [\"VID:PID\"]");
    std::vector<const toml::node*> items;
    // A single text is taken as a one-item list; an empty array is refused below.
    if (const toml::array* array = node->as_array()) {
      for (const toml::node& item : *array) items.push_back(&item);
    } else {
      items.push_back(node);
    }
    if (items.empty()) return Fail(node, "\"match\" names no device pair");
    for (const toml::node* item : items) {
      std::optional<DevicePair> pair;
      if (item->is_string()) pair = ParseDevicePair(**item->as_string());
      if (!pair) return Fail(item, "\"match\" takes \"VID:PID\" texts in hexadecimal, e.g. \"1234:5678\"");
      profile_.match.push_back(*pair);
    }
    return true;
  }

  bool ReadPorts(const toml::node* node) {
    if (node == nullptr) return true;
    const toml::table* ports = node->as_table();
    if (ports == nullptr) return Fail(node, "[ports] maps each port to its label, e.g. \"1-2.1\" = \"A1\"");
    for (auto&& [port, label] : *ports) {
      // Labels must be texts; the port names are taken as given and are not checked here.
      if (!label.is_string()) return Fail(&label, "the label of port \"" + std::string(port.str()) + "\" takes a text");
      profile_.ports.push_back({std::string(port.str()), **label.as_string()});
    }
    return true;
  }

  bool CheckList(const toml::table& document) {
    // With kElsewhere the disk check is skipped, since the caller has already checked the list.
    if (list_check_ == ListCheck::kElsewhere) return true;
    // An empty problem text means the list passed.
    std::string problem = UpdateListProblem(profile_.list_path, codec_);
    if (problem.empty()) return true;
    return Fail(document.get("list"), problem);
  }

  const TextCodec& codec_;
  ListCheck list_check_;
  std::string steps_folder_;
  StationProfile profile_;
  std::string error_;
};

}  // namespace

bool IsServerLocation(const std::string& location) {
  // Example: "host=db dbname=units" contains "=" and counts as a server, while "units.db" is a
  // SQLite file.
  return location.starts_with("postgresql://") || location.starts_with("postgres://") ||
         location.find('=') != std::string::npos;
}

std::optional<StationProfile> ParseStationProfile(const std::string& text, const std::string& path,
                                                  const TextCodec& codec, std::string* error, ListCheck list_check,
                                                  const std::string& steps_folder) {
  toml::table document;
  try {
    // Parse errors carry the line on which toml++ found them.
    document = toml::parse(text, path);
  } catch (const toml::parse_error& problem) {
    *error = "line " + std::to_string(problem.source().begin.line) + ": " + std::string(problem.description());
    return std::nullopt;
  }
  ProfileReader reader(path, codec, list_check, steps_folder);
  std::optional<StationProfile> profile = reader.Read(document, error);
  if (profile) {
    // The digest covers the text exactly as given, so changing any byte of the profile changes it.
    profile->sha256 = Sha256Hex(text);
  }
  return profile;
}

std::optional<StationProfile> LoadStationProfile(const std::string& path, const TextCodec& codec, std::string* error) {
  // A file that is not regular or is over kTextFileLimit is refused before any parsing.
  FileRead read = ReadRegularFile(path, kTextFileLimit);
  if (!read.ok()) {
    *error = "the profile \"" + path + "\" " + FileReadProblem(read, kTextFileLimit);
    return std::nullopt;
  }
  std::string problem;
  std::optional<StationProfile> profile = ParseStationProfile(read.bytes, path, codec, &problem);
  // The parse message is prefixed with the profile's path.
  if (!profile) *error = "the profile \"" + path + "\", " + problem;
  return profile;
}

}  // namespace pellar

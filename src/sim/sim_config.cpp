/*
 * Turns the JSON text of a simulated-device file into a SimConfig, or into one message saying
 * where the file goes wrong. ParseSimConfig checks the top-level object and then reads each entry
 * of "devices" through ReadDevice. ReadDevice reads its keys through ReadText, ReadNumber,
 * ReadFields, ReadRestart and ReadRule. Each helper throws a ConfigError whose text begins with a
 * place such as "devices[2].rules[0].status", and the first throw ends the whole parse. Default
 * paths are chosen only after GivenPaths has collected every path the file gives, and each device
 * is checked against the earlier ones as it is appended. LoadSimConfig reads the file first and
 * puts its path in front of any error.
 */
#include "sim/sim_config.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <set>
#include <stdexcept>

#include "base/regular_file.h"

namespace pellar {
namespace {

using nlohmann::json;

// A type of its own, so that ParseSimConfig can catch these messages apart from the JSON library's
// exceptions and pass their text on unchanged.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A number given as an integer or as a "0x" string.
std::uint64_t ReadNumber(const json& value, const std::string& where, std::uint64_t limit) {
  // Negative and fractional JSON numbers are not unsigned, so they fall to the last branch and are
  // refused.
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    std::size_t used = 0;
    // A hex string needs at least one digit after the prefix, so "0x" alone is read in base 10:
    // only "0" is used, 1 of 2 characters, and it is refused.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    try {
      number = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
      // stoull throws when there are no digits or the value overflows 64 bits; both cases become
      // the same "bad number" message.
      used = 0;
    }
    // Every character after the prefix must be used: "0x1F" uses 2 of its 2 digits and gives 31,
    // while "12ab" stops after 2 of 4 and is refused.
    if (used == 0 || used != text.size() - (hex ? 2 : 0)) throw ConfigError(where + ": bad number \"" + text + "\"");
  } else {
    throw ConfigError(where + ": bad number " + value.dump());
  }
  // The limit is inclusive and is checked before the callers narrow the value, so their casts
  // never drop bits: "0x10000" as a command is refused rather than becoming 0.
  if (number > limit) throw ConfigError(where + ": number " + std::to_string(number) + " too large");
  return number;
}

// A misspelt key ("arive") would otherwise do nothing at all, and the test built on it pass.
void CheckKeys(const json& object, std::initializer_list<const char*> known, const std::string& where) {
  // Only unknown keys are caught here; an object passes however few of the listed keys it has, so
  // each caller checks its required keys itself.
  for (const auto& item : object.items()) {
    bool listed = false;
    for (const char* key : known) listed = listed || item.key() == key;
    if (!listed) throw ConfigError(where + ": unknown key \"" + item.key() + "\"");
  }
}

std::string ReadText(const json& value, const std::string& where) {
  // Numbers, booleans and null are refused rather than turned into text.
  if (!value.is_string()) throw ConfigError(where + ": expected a text");
  return value.get<std::string>();
}

SimAnswer ReadAnswer(const json& value, const std::string& where) {
  // Matching is exact and case-sensitive, so "Refuse" is an unknown kind.
  static const std::map<std::string, SimAnswer> kinds = {
      {"refuse", SimAnswer::kRefuse}, {"silent", SimAnswer::kSilent}, {"echo", SimAnswer::kEcho},
      {"reply", SimAnswer::kReply},   {"fail", SimAnswer::kFail},     {"unplug", SimAnswer::kUnplug}};
  std::string name = ReadText(value, where);
  auto found = kinds.find(name);
  if (found == kinds.end()) throw ConfigError(where + ": unknown answer kind \"" + name + "\"");
  return found->second;
}

SimRule ReadRule(const json& object, const std::string& where) {
  if (!object.is_object()) throw ConfigError(where + ": expected an object");
  // The required keys are checked before the unknown ones, so an object lacking "command" reports
  // that first.
  if (!object.contains("command")) throw ConfigError(where + ": no \"command\"");
  if (!object.contains("answer")) throw ConfigError(where + ": no \"answer\"");
  CheckKeys(object, {"command", "answer", "status", "echo", "length", "payload", "after", "count"}, where);
  SimRule rule;
  rule.command = static_cast<std::uint16_t>(ReadNumber(object["command"], where + ".command", 0xFFFF));
  rule.answer = ReadAnswer(object["answer"], where + ".answer");
  if (object.contains("status"))
    rule.status = static_cast<std::uint32_t>(ReadNumber(object["status"], where + ".status", 0xFFFFFFFF));
  if (object.contains("echo"))
    rule.echo = static_cast<std::uint16_t>(ReadNumber(object["echo"], where + ".echo", 0xFFFF));
  if (object.contains("length"))
    rule.length = static_cast<std::uint16_t>(ReadNumber(object["length"], where + ".length", 0xFFFF));
  if (object.contains("payload")) rule.payload = ReadText(object["payload"], where + ".payload");
  // "after" and "count" are capped at 1e9 each, so RuleFor's after + count is at most 2e9 and
  // still fits an int.
  if (object.contains("after"))
    rule.after = static_cast<int>(ReadNumber(object["after"], where + ".after", 1'000'000'000));
  if (object.contains("count"))
    rule.count = static_cast<int>(ReadNumber(object["count"], where + ".count", 1'000'000'000));
  // Without "echo", an echo answer would repeat the request's own command with status 0 and look
  // like an ordinary answer.
  if (rule.answer == SimAnswer::kEcho && !rule.echo) throw ConfigError(where + ": an \"echo\" answer needs \"echo\"");
  // Without one, a refusal would answer status 0: an acceptance.
  if (rule.answer == SimAnswer::kRefuse && !object.contains("status"))
    throw ConfigError(where + ": a \"refuse\" answer needs \"status\"");
  return rule;
}

// Every value must be text: "VID": 4660 is refused, and its message names "devices[0].fields.VID".
std::map<std::string, std::string> ReadFields(const json& fields, const std::string& where) {
  if (!fields.is_object()) throw ConfigError(where + ": expected an object");
  std::map<std::string, std::string> read;
  for (const auto& [name, value] : fields.items()) {
    std::string field_where = where;
    field_where += ".";
    field_where += name;
    read[name] = ReadText(value, field_where);
  }
  return read;
}

// This must run after the device's path is set, since the default restart path is that path plus
// "+": "sim:0" comes back as "sim:0+".
void ReadRestart(const json& restart, const std::string& where, SimDeviceConfig& device) {
  if (!restart.is_object() || !restart.contains("after"))
    throw ConfigError(where + ": expected an object with \"after\"");
  CheckKeys(restart, {"after", "path"}, where);
  constexpr std::uint64_t kHourMs = 3'600'000;
  // The restart delay is capped at one hour in milliseconds.
  device.restart_after_ms = static_cast<double>(ReadNumber(restart["after"], where + ".after", kHourMs));
  device.restart_path = restart.contains("path") ? ReadText(restart["path"], where + ".path") : device.path + "+";
  if (device.restart_path == device.path)
    throw ConfigError(where + ".path: a restarted device comes back under another path");
}

SimDeviceConfig ReadDevice(const json& object, const std::string& where, const std::string& default_path) {
  if (!object.is_object()) throw ConfigError(where + ": expected an object");
  CheckKeys(object,
            {"manufacturer", "product", "path", "port", "arrive", "depart", "access", "vid", "pid", "fields",
             "after_update", "restart", "rules"},
            where);
  SimDeviceConfig device;
  // The path is set before the port and the restart are read, because both default to it.
  device.path = default_path;
  if (object.contains("manufacturer")) device.manufacturer = ReadText(object["manufacturer"], where + ".manufacturer");
  if (object.contains("product")) device.product = ReadText(object["product"], where + ".product");
  if (object.contains("path")) device.path = ReadText(object["path"], where + ".path");
  device.port = object.contains("port") ? ReadText(object["port"], where + ".port") : device.path;
  // Arrive and depart times are capped at one day in milliseconds.
  constexpr std::uint64_t kDayMs = 86'400'000;
  if (object.contains("arrive"))
    device.arrive_ms = static_cast<double>(ReadNumber(object["arrive"], where + ".arrive", kDayMs));
  if (object.contains("depart"))
    device.depart_ms = static_cast<double>(ReadNumber(object["depart"], where + ".depart", kDayMs));
  if (object.contains("access")) {
    // Only a JSON boolean is taken; the text "false" or the number 0 is refused.
    if (!object["access"].is_boolean()) throw ConfigError(where + ".access: expected true or false");
    device.may_open = object["access"].get<bool>();
  }
  if (object.contains("vid"))
    device.vendor_id = static_cast<std::uint16_t>(ReadNumber(object["vid"], where + ".vid", 0xFFFF));
  if (object.contains("pid"))
    device.product_id = static_cast<std::uint16_t>(ReadNumber(object["pid"], where + ".pid", 0xFFFF));
  if (object.contains("fields")) device.fields = ReadFields(object["fields"], where + ".fields");
  if (object.contains("after_update"))
    device.after_update = ReadFields(object["after_update"], where + ".after_update");
  if (object.contains("restart")) ReadRestart(object["restart"], where + ".restart", device);
  if (object.contains("rules")) {
    const json& rules = object["rules"];
    if (!rules.is_array()) throw ConfigError(where + ".rules: expected an array");
    // Rules keep their file order, which decides which rule answers when several match the same
    // request.
    for (std::size_t i = 0; i < rules.size(); ++i)
      device.rules.push_back(ReadRule(rules[i], where + ".rules[" + std::to_string(i) + "]"));
  }
  return device;
}

// This scan is lenient: entries that are not objects, or whose path is not text, are skipped here
// and reported by ReadDevice when it reaches them.
std::set<std::string> GivenPaths(const json& devices) {
  std::set<std::string> paths;
  for (const json& device : devices)
    if (device.is_object() && device.contains("path") && device["path"].is_string())
      paths.insert(device["path"].get<std::string>());
  return paths;
}

// Two devices under one path could not be told apart: opening the path would reach either.
void CheckPathUnused(const std::vector<SimDeviceConfig>& devices, const std::string& where) {
  // Only the newest device is compared with the earlier ones; since this runs after each append,
  // every pair is compared exactly once.
  const std::string& path = devices.back().path;
  for (std::size_t i = 0; i + 1 < devices.size(); ++i)
    if (devices[i].path == path) {
      std::string message = where;
      message += ".path: \"" + path + "\" is already the path of devices[" + std::to_string(i) + "]";
      throw ConfigError(message);
    }
}

}  // namespace

std::optional<SimConfig> ParseSimConfig(const std::string& json_text, std::string* error) {
  try {
    json document = json::parse(json_text);
    if (!document.is_object() || !document.contains("devices") || !document["devices"].is_array())
      throw ConfigError("expected an object with a \"devices\" array");
    // Unknown keys are checked only after "devices" has been found, so a file without it gets that
    // message first.
    CheckKeys(document, {"devices", "times_from"}, "the file");
    SimConfig config;
    if (document.contains("times_from")) {
      const std::string from = ReadText(document["times_from"], "times_from");
      if (from != "start" && from != "first_open")
        throw ConfigError("times_from: \"start\" or \"first_open\", not \"" + from + "\"");
      // Without "times_from", times count from the simulation's start.
      config.times_from_first_open = from == "first_open";
    }
    const json& devices = document["devices"];
    // Default paths avoid every given path: if devices[1] gives "sim:0", devices[0] without a path
    // becomes "sim:0_", and "sim:0__" if "sim:0_" is given too.
    const std::set<std::string> given = GivenPaths(devices);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string where = "devices[" + std::to_string(i) + "]";
      // A device without a path of its own never takes one that another was given.
      std::string default_path = "sim:" + std::to_string(i);
      while (given.contains(default_path)) default_path += "_";
      config.devices.push_back(ReadDevice(devices[i], where, default_path));
      // The check runs after the append, so a clash is reported at the later of the two devices.
      CheckPathUnused(config.devices, where);
    }
    return config;
  } catch (const json::exception& problem) {
    // Not only syntax: a number out of range (1e400) or a bad escape is a bad file too.
    if (error != nullptr) *error = std::string("bad JSON: ") + problem.what();
  } catch (const ConfigError& problem) {
    if (error != nullptr) *error = problem.what();
  }
  // Reached only through one of the catches, after *error has been set.
  return std::nullopt;
}

std::optional<SimConfig> LoadSimConfig(const std::string& path, std::string* error) {
  FileRead read = ReadRegularFile(path, kTextFileLimit);
  if (!read.ok()) {
    if (error != nullptr) *error = "simulated-device file \"" + path + "\": " + FileReadProblem(read, kTextFileLimit);
    return std::nullopt;
  }
  std::string problem;
  // On success *error is left untouched; on failure the parse message gets the same file prefix as
  // a read failure.
  std::optional<SimConfig> config = ParseSimConfig(read.bytes, &problem);
  if (!config && error != nullptr) *error = "simulated-device file \"" + path + "\": " + problem;
  return config;
}

}  // namespace pellar

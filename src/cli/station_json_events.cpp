#include "cli/station_json_events.h"

#include <ostream>

#include "record/unit_record.h"

namespace pellar::cli {
namespace {

// Texts as they are, JSON escapes them; bytes that are not UTF-8 become U+FFFD.
std::string Dumped(const nlohmann::ordered_json& line) {
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json OrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

}  // namespace

const char* JsonEventName(StationEvent::Kind kind) {
  switch (kind) {
    case StationEvent::Kind::kArrived: return "arrived";
    case StationEvent::Kind::kStarted: return "started";
    case StationEvent::Kind::kFileStarted: return "file";
    case StationEvent::Kind::kPausing: return "pausing";
    case StationEvent::Kind::kMessage: return "message";
    case StationEvent::Kind::kWarning: return "warning";
    case StationEvent::Kind::kEnded: return "ended";
    case StationEvent::Kind::kLeft: return "left";
    case StationEvent::Kind::kRecord: return "record";
  }
  return "unknown";
}

void StationJsonEvents::OnEvent(const StationEvent& event) {
  const UnitSnapshot& unit = event.unit;
  const bool ended = event.kind == StationEvent::Kind::kEnded;
  nlohmann::ordered_json line = {{"schema", kSchema},
                                 {"time", IsoTimeUtc(WallClockMs())},
                                 {"event", JsonEventName(event.kind)},
                                 {"unit", OrNull(unit.id)},
                                 {"port", unit.port},
                                 {"label", OrNull(unit.label)},
                                 {"path", unit.path},
                                 {"sn", OrNull(unit.sn)},
                                 {"file", OrNull(unit.file)},
                                 {"result", ended ? nlohmann::ordered_json(UnitStateName(unit.state)) : nullptr},
                                 {"messages", ended ? unit.messages : std::vector<std::string>{}}};
  if (!event.text.empty() && !ended) line["text"] = event.text;
  if (ended && !unit.version.empty()) line["version"] = unit.version;
  Write(line);
}

void StationJsonEvents::Station(const std::string& event, const nlohmann::ordered_json& details) {
  nlohmann::ordered_json line = {{"schema", kSchema}, {"time", IsoTimeUtc(WallClockMs())}, {"event", event}};
  for (const auto& [key, value] : details.items()) line[key] = value;
  Write(line);
}

void StationJsonEvents::Write(const nlohmann::ordered_json& line) {
  std::lock_guard lock(mutex_);
  out_ << Dumped(line) << '\n' << std::flush;
}

}  // namespace pellar::cli

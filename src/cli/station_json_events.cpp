/*
 * Writes each station event as one line of JSON on `out_`. Every line carries schema, time and
 * event name. A unit's line also carries its port, path, serial and file, and an ended unit adds
 * its result, messages, code, given values and release. Station() writes station-wide events from
 * a caller's details. Both paths go through Write, which serialises under the mutex and flushes,
 * so each line lands whole.
 */
#include "cli/station_json_events.h"

#include <ostream>

#include "cli/unit_listing.h"
#include "record/unit_record.h"
#include "station/given_values.h"

namespace pellar::cli {
namespace {

// Texts as they are, JSON escapes them; bytes that are not UTF-8 become U+FFFD.
std::string Dumped(const nlohmann::ordered_json& line) {
  // An indent of -1 puts the whole object on one line, which keeps one event per line for a reader
  // that splits on newlines.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json OrNull(const std::string& text) {
  // An empty text becomes JSON null, so readers see null where there is no value rather than "".
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// The result of an ended unit as the record has it: a unit whose device left failed.
const char* EndedResult(UnitState state) {
  // Every other state, including kUnplugged, counts as failed.
  switch (state) {
    case UnitState::kPassed: return "passed";
    case UnitState::kCancelled: return "cancelled";
    default: return "failed";
  }
}

nlohmann::ordered_json GivenJson(const std::vector<GivenValue>& given) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const GivenValue& value : given) {
    nlohmann::ordered_json item = {{"field", value.field}, {"value", value.value}};
    // The key is named after the value's source: for example, source "counter" yields "counter":
    // name plus "n": key, and rework yields "rework_of".
    if (value.source == "rework") item["rework_of"] = value.name;
    else item[value.source] = value.name;
    if (value.source == "counter") item["n"] = value.key;
    if (value.source == "pool") item["row"] = value.key;
    item["fate"] = value.fate;
    values.push_back(item);
  }
  return values;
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
    case StationEvent::Kind::kHeld: return "held";
    case StationEvent::Kind::kLabel: return "label";
  }
  // Reached only for a value outside the listed kinds.
  return "unknown";
}

void StationJsonEvents::OnEvent(const StationEvent& event) {
  const UnitSnapshot& unit = event.unit;
  const bool ended = event.kind == StationEvent::Kind::kEnded;
  // The serial it was given, kept or not: a void value may be on this unit's device all the same.
  const std::string sn = unit.sn.empty() ? GivenSerial(unit.given) : unit.sn;
  // The keys come out in this order. For events other than ended, "result" is null and "messages"
  // is an empty array, so every line has the same shape.
  nlohmann::ordered_json line = {{"schema", kSchema},
                                 {"time", IsoTimeUtc(WallClockMs())},
                                 {"event", JsonEventName(event.kind)},
                                 {"unit", OrNull(unit.id)},
                                 {"port", unit.port},
                                 {"label", OrNull(unit.label)},
                                 {"path", unit.path},
                                 {"sn", OrNull(sn)},
                                 {"file", OrNull(unit.file)},
                                 {"result", ended ? nlohmann::ordered_json(EndedResult(unit.state)) : nullptr},
                                 {"messages", ended ? unit.messages : std::vector<std::string>{}}};
  // Ended events carry their text in the result and messages instead.
  if (!event.text.empty() && !ended) line["text"] = event.text;
  if (ended && unit.code != FailureCode::kNone) line["code"] = FailureCodeName(unit.code);
  if (ended && unit.state == UnitState::kUnplugged) line["unplugged"] = true;
  if (ended && !unit.version.empty()) line["version"] = unit.version;
  if (ended && !unit.given.empty()) line["values"] = GivenJson(unit.given);
  if (ended && release_) line["release"] = ReleaseJson(release_);
  if (event.kind == StationEvent::Kind::kLabel) {
    line["printed"] = unit.label_print == LabelPrintState::kPrinted;
    // The fate is the text before the first colon; with no colon, the whole text is used.
    line["fate"] = event.text.substr(0, event.text.find(':'));
  }
  Write(line);
}

void StationJsonEvents::Station(const std::string& event, const nlohmann::ordered_json& details) {
  nlohmann::ordered_json line = {{"schema", kSchema}, {"time", IsoTimeUtc(WallClockMs())}, {"event", event}};
  // Details are appended in their order; a detail named schema, time or event replaces that field.
  for (const auto& [key, value] : details.items()) line[key] = value;
  Write(line);
}

void StationJsonEvents::Write(const nlohmann::ordered_json& line) {
  // Lines from OnEvent and Station may come from different threads; the lock keeps each one whole,
  // and the flush hands it to the reader at once.
  std::lock_guard lock(mutex_);
  out_ << Dumped(line) << '\n' << std::flush;
}

}  // namespace pellar::cli

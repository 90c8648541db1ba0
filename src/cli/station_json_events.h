#pragma once

#include <iosfwd>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "station/station.h"

namespace pellar::cli {

// `pellar-cli station --json`: one JSON object a line on stdout for every event, for a journal or
// a program that watches the line. Each object carries the schema's version, so a reader can tell
// the shape it reads.
class StationJsonEvents final : public StationObserver {
 public:
  static constexpr int kSchema = 1;

  explicit StationJsonEvents(std::ostream& out) : out_(out) {}
  // The release every unit of this run is flashed from, named in each "ended" line; set before
  // the station starts.
  void UseRelease(std::optional<UnitRelease> release) { release_ = std::move(release); }
  void OnEvent(const StationEvent& event) override;
  // The station's own news: "began" (with the profile and store), "held" (no new unit starts and
  // why), "summary" at the end.
  void Station(const std::string& event, const nlohmann::ordered_json& details);

 private:
  void Write(const nlohmann::ordered_json& line);
  std::ostream& out_;
  std::mutex mutex_;
  std::optional<UnitRelease> release_;
};

// The event's name in the stream: "arrived", "started", "file", "pausing", "message", "warning",
// "ended", "left", "record", "held", "label" (a good unit's label printed or not: "printed", "fate").
const char* JsonEventName(StationEvent::Kind kind);

}  // namespace pellar::cli

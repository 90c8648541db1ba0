#pragma once

#include <set>
#include <string>

#include "cli/station_display.h"
#include "cli/station_json_events.h"
#include "provision/store_watch.h"
#include "station/station.h"

namespace pellar::cli {

// What `pellar-cli station` says of the station as a whole, once and again when it changes: why
// no new unit starts, the factory's database coming and going, a counter or pool running low. On a
// terminal the store's state also stays under the live lines. A slot the last day's report flags,
// and one it no longer flags, is news too; its line says "check socket" while it is flagged.
class StationNotices {
 public:
  // `json`: the event stream, when the station writes one; otherwise lines through `display`.
  StationNotices(StationDisplay& display, StationJsonEvents* json) : display_(display), json_(json) {}
  // `view`: the store as last read; null when nothing watches it.
  void Look(const Station& station, const StoreView* view);

 private:
  void Tell(const std::string& event, const std::string& text, const nlohmann::ordered_json& details);
  void LookAtStore(const StoreView& view);
  void LookAtSockets(const std::vector<FlaggedSlot>& flagged);

  StationDisplay& display_;
  StationJsonEvents* json_;
  std::string told_hold_;
  std::string told_database_;
  std::set<std::string> told_low_;
  std::vector<FlaggedSlot> told_sockets_;
};

// The store's state as the event stream carries it.
nlohmann::ordered_json StoreJson(const StoreView& view);

}  // namespace pellar::cli

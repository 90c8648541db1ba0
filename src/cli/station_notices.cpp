/*
 * Tells each change in the station's state once: Look checks the hold reason and, when a store
 * view is given, LookAtStore and LookAtSockets compare the view with what was last told. The told_
 * members hold that memory, so Look can be called on every drawing without repeating itself. Every
 * notice goes through Tell, as a JSON event or as a display line.
 */
#include "cli/station_notices.h"

namespace pellar::cli {
namespace {

// Connected or not, units waiting or not: the news; the number of waiting records is not.
std::string DatabaseHeadline(const StationStoreState& state) {
  // Without a factory the headline is empty, which matches an untold one, so nothing is said.
  if (!state.factory) return {};
  return std::string(state.connected ? "database connected" : "database not reachable") +
         (state.claim_waiting ? "; units wait for the database" : "");
}

// The sources first: a narrow terminal cuts the store's name, not which source is low.
std::string StoreFooter(const StoreView& view) {
  const std::string sources = SourcesText(view);
  return sources.empty() ? "store " + view.store : sources + " \u00b7 store " + view.store;
}

// "A1 (1-2.1)", or the port alone.
std::string SlotText(const FlaggedSlot& slot) {
  return slot.label.empty() ? slot.port : slot.label + " (" + slot.port + ")";
}

// The "why" key is only set for a flagged socket; an unflag event carries check false and no
// reason.
nlohmann::ordered_json SocketJson(const FlaggedSlot& slot, bool check) {
  nlohmann::ordered_json json = {
      {"port", slot.port},
      {"label", slot.label.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(slot.label)},
      {"check", check}};
  if (check) json["why"] = slot.why;
  return json;
}

}  // namespace

nlohmann::ordered_json StoreJson(const StoreView& view) {
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const SourceLeft& source : view.sources)
    sources.push_back({{"kind", source.source.kind},
                       {"name", source.source.name},
                       {"total", source.total},
                       {"left", source.left},
                       {"low", RunningLow(source)}});
  nlohmann::ordered_json sockets = nlohmann::ordered_json::array();
  for (const FlaggedSlot& slot : view.sockets_to_check) sockets.push_back(SocketJson(slot, true));
  nlohmann::ordered_json json = {{"store", view.store}, {"sources", sources}, {"check_sockets", sockets}};
  // The database keys appear only for a factory store, and a problem is only sent while
  // disconnected and when there is one.
  if (view.state.factory) {
    json["connected"] = view.state.connected;
    json["records_waiting"] = view.state.records_waiting;
    json["reserve_left"] = view.state.reserve_left;
    json["claim_waiting"] = view.state.claim_waiting;
    if (!view.state.connected && !view.state.problem.empty()) json["problem"] = view.state.problem;
  }
  return json;
}

// With a JSON stream the text is dropped and only the event and its details are written; otherwise
// only the text is shown.
void StationNotices::Tell(const std::string& event, const std::string& text, const nlohmann::ordered_json& details) {
  if (json_ != nullptr) json_->Station(event, details);
  else display_.Say("pellar-cli: " + text);
}

void StationNotices::Look(const Station& station, const StoreView* view) {
  if (view != nullptr) LookAtStore(*view);
  const std::string reason = station.Counters().hold_reason;
  // An unchanged reason says nothing; a reason that clears is remembered silently, so the next
  // hold is told again.
  if (reason == told_hold_) return;
  told_hold_ = reason;
  if (!reason.empty()) Tell("held", reason, {{"reason", reason}});
}

void StationNotices::LookAtStore(const StoreView& view) {
  // A station that hands out no values and has no factory behind it has nothing to show here.
  std::vector<std::string> footer;
  if (!view.sources.empty() || view.state.factory) footer.push_back(StoreFooter(view));
  if (const std::string database = DatabaseText(view.state); !database.empty()) footer.push_back(database);
  display_.SetFooter(std::move(footer));
  LookAtSockets(view.sockets_to_check);
  if (const std::string headline = DatabaseHeadline(view.state); headline != told_database_) {
    // A station's first look at a connected database is no news.
    const bool news = !(told_database_.empty() && headline == "database connected");
    told_database_ = headline;
    if (news) Tell("store", DatabaseText(view.state), StoreJson(view));
  }
  for (const SourceLeft& source : view.sources) {
    const std::string key = source.source.kind + " " + source.source.name;
    // A source that recovers leaves the set, so running low again later is told again.
    if (!RunningLow(source)) {
      told_low_.erase(key);
      continue;
    }
    // insert fails for a key already in the set, so each source is told once per stretch of
    // running low.
    if (!told_low_.insert(key).second) continue;
    // A count at or below zero reads "no values left", 1 reads "1 value left", and 5 reads "5
    // values left".
    const std::string left = source.left <= 0   ? "no values left"
                             : source.left == 1 ? "1 value left"
                                                : std::to_string(source.left) + " values left";
    std::string text = key;
    text += ": ";
    text += left;
    Tell("store", text, StoreJson(view));
  }
}

}  // namespace pellar::cli

namespace pellar::cli {

void StationNotices::LookAtSockets(const std::vector<FlaggedSlot>& flagged) {
  display_.SetSocketsToCheck(flagged);
  // A port flagged now that SocketToCheck does not find among the told ones is new; a port told
  // before and not found among the flagged ones is cleared.
  for (const FlaggedSlot& slot : flagged)
    if (SocketToCheck(told_sockets_, slot.port) == nullptr)
      Tell("socket", "check socket " + SlotText(slot) + ": " + slot.why, SocketJson(slot, true));
  for (const FlaggedSlot& slot : told_sockets_)
    if (SocketToCheck(flagged, slot.port) == nullptr)
      Tell("socket", "socket " + SlotText(slot) + " no longer flagged", SocketJson(slot, false));
  told_sockets_ = flagged;
}

}  // namespace pellar::cli

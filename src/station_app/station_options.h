#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "link/link_factory.h"
#include "station/station.h"

namespace CLI {
class App;
}

namespace pellar {

inline constexpr int kStationExitOk = exit_status::kOk;
inline constexpr int kStationExitFailed = exit_status::kFailed;
inline constexpr int kStationExitUsage = exit_status::kUsage;
inline constexpr int kStationExitRecordIncomplete = exit_status::kRecordIncomplete;

// What `pellar-station` is started with. The list and the match may also be chosen in the window.
struct StationWindowOptions {
  LinkOptions link;
  std::string list_path;             // empty: chosen in the window
  std::vector<std::string> matches;  // "VID:PID" each; the combo offers only these; empty: any
  std::vector<std::string> ports;    // "PORT" or "PORT=LABEL" each; empty: any port
  std::string record_path;           // empty: the day's file in the user's data folder
  std::string profile_path;          // a station profile: list, pairs, ports and identities; fixed
  std::string store;                 // the unit database; empty: the profile's, else the default
  std::string bundle_path;           // a signed release: profile or pairs, list and files; fixed
  std::string keys_folder;           // the trusted public keys; empty: /etc/pellar/keys.d
  bool allow_older = false;          // a bundle older than a version the store knows runs all the same
  std::string metrics;               // [HOST:]PORT for live metrics; empty: the profile's, else none
};

// Every option of `pellar-station` on `app`, filled into `options` when `app` is parsed. Runs
// nothing, so that the manual can be generated from the same definitions.
void DefineStationOptions(CLI::App& app, StationWindowOptions& options);

// Parses `arguments` (without the program's name). Nullopt when the program must end before any
// window shows: *status is then 0 after --help or --version, or 2 after a bad option, whose message
// went to `err`.
std::optional<StationWindowOptions> ParseStationOptions(const std::vector<std::string>& arguments, std::ostream& out,
                                                        std::ostream& err, int* status);

// The given pairs and ports, checked: false, with *error naming the problem, when one is bad.
bool ParseChoices(const StationWindowOptions& options, std::vector<DevicePair>* matches,
                  std::vector<StationPort>* ports, std::string* error);

}  // namespace pellar

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "base/clock.h"
#include "provision/provision_plan.h"
#include "provision/station_profile.h"
#include "store/station_store.h"
#include "store/store_file.h"
#include "store/unit_store.h"

namespace pellar {

// What a station records in and, with a profile, provisions from: opened and checked before any
// device is touched.
struct StationSetup {
  std::shared_ptr<UnitStore> store;
  std::string location;                        // where `store` was opened: a file or a connection string
  const StationStoreStatus* status = nullptr;  // what the fronts show of it; lives with `store`
  StationRun run;
  std::shared_ptr<const ProvisionPlan> plan;    // null without a profile
  std::shared_ptr<const StoreFile> store_file;  // the SQLite store's file as opened; null for a server
};

// Why a station could not be prepared: its profile or options (a file or usage to mend), or its
// store (away, read-only, unreadable), which is no fault of what the user wrote.
enum class SetupFailure { kProfile, kStore };

// Told why while a factory's store does not answer a station that has not yet learnt its
// profile's counters and pools from it; it pauses a while and returns true to ask again, false to
// give up (the operator stopped the station).
using StoreAwayWait = std::function<bool(const std::string& why)>;

// The wait both fronts use: says why on `out` once per reason (after `prefix`, with `hint`), then
// waits a few seconds on `clock` unless `stopped`; gives up once `stopped`.
StoreAwayWait SayAndWaitForStore(std::ostream& out, std::string prefix, std::string hint, Clock& clock,
                                 std::function<bool()> stopped);

// Opens the store at `location` (empty: the profile's, else the default store) and checks the
// profile against it: each counter defined as the store knows it, each pool there with its column.
// A factory's store that is away is waited for through `wait_away` (none: not waited for).
// Nullopt with *error (naming the profile's line where one is to blame) and *failure otherwise.
std::optional<StationSetup> PrepareStation(const StationProfile* profile, const std::string& location,
                                           std::string* error, SetupFailure* failure = nullptr,
                                           const StoreAwayWait& wait_away = {});

// This process as a run of the named station.
StationRun RunOfThisProcess(const std::string& station, const StationProfile* profile);

// The station's name when no profile gives one: this host's.
std::string DefaultStationName();

}  // namespace pellar

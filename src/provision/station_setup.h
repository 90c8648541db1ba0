#pragma once

#include <memory>
#include <optional>
#include <string>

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
  const StationStoreStatus* status = nullptr;  // what the fronts show of it; lives with `store`
  StationRun run;
  std::shared_ptr<const ProvisionPlan> plan;    // null without a profile
  std::shared_ptr<const StoreFile> store_file;  // the SQLite store's file as opened; null for a server
};

// Why a station could not be prepared: its profile or options (a file or usage to mend), or its
// store (away, read-only, unreadable), which is no fault of what the user wrote.
enum class SetupFailure { kProfile, kStore };

// Opens the store at `location` (empty: the profile's, else the default store) and checks the
// profile against it: each counter defined as the store knows it, each pool there with its column.
// Nullopt with *error (naming the profile's line where one is to blame) and *failure otherwise.
std::optional<StationSetup> PrepareStation(const StationProfile* profile, const std::string& location,
                                           std::string* error, SetupFailure* failure = nullptr);

// This process as a run of the named station.
StationRun RunOfThisProcess(const std::string& station, const StationProfile* profile);

// The station's name when no profile gives one: this host's.
std::string DefaultStationName();

}  // namespace pellar

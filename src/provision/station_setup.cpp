#include "provision/station_setup.h"

#include <unistd.h>

#include <algorithm>

#include "base/process_identity.h"

namespace pellar {
namespace {

std::string AtLine(const FieldAssignment& assignment) { return "line " + std::to_string(assignment.line) + ": "; }

bool CheckAssignment(const FieldAssignment& assignment, UnitStore& store, std::string* error) {
  std::string problem;
  if (assignment.source == FieldAssignment::Source::kCounter) {
    if (store.DefineCounter(assignment.counter, &problem)) return true;
    *error = AtLine(assignment) + problem;
    return false;
  }
  if (assignment.source != FieldAssignment::Source::kPool) return true;
  std::optional<std::vector<std::string>> columns = store.PoolColumns(assignment.pool, &problem);
  if (!columns) {
    *error = AtLine(assignment) + "pool \"" + assignment.pool + "\" is not in the store " + store.Describe() +
             (problem.empty() ? "" : " (" + problem + ")") + "; import it with: pellar-cli pool import " +
             assignment.pool + " FILE.csv";
    return false;
  }
  if (std::find(columns->begin(), columns->end(), assignment.column) != columns->end()) return true;
  *error = AtLine(assignment) + "pool \"" + assignment.pool + "\" has no column \"" + assignment.column + "\"";
  return false;
}

}  // namespace

std::optional<StationSetup> PrepareStation(const StationProfile* profile, const std::string& location,
                                           std::string* error) {
  std::string where = location;
  if (where.empty() && profile != nullptr) where = profile->store;
  if (where.empty()) where = DefaultStoreLocation();
  StationSetup setup;
  std::string problem;
  const std::string station = profile != nullptr ? profile->station : DefaultStationName();
  StationStore opened = OpenStationStore(where, station, profile != nullptr ? profile->reserve : kDefaultReserve,
                                         &problem);
  if (!opened.units) {
    *error = "the unit store " + DescribeStoreLocation(where) + " cannot be opened: " + problem;
    return std::nullopt;
  }
  setup.store = std::move(opened.units);
  setup.status = opened.status;
  setup.run = RunOfThisProcess(station, profile);
  if (profile == nullptr) return setup;
  for (const FieldAssignment& assignment : profile->assign) {
    if (!CheckAssignment(assignment, *setup.store, error)) {
      *error = "the profile \"" + profile->path + "\", " + *error;
      return std::nullopt;
    }
  }
  auto plan = std::make_shared<ProvisionPlan>();
  plan->assign = profile->assign;
  plan->expect_version = profile->expect_version;
  plan->restart_wait_ms = profile->restart_wait_ms;
  setup.plan = plan;
  return setup;
}

StationRun RunOfThisProcess(const std::string& station, const StationProfile* profile) {
  StationRun run;
  run.run_id = NewUuid();
  run.station = station;
  run.host = ThisHost();
  run.pid = static_cast<int>(getpid());
  run.pid_start = ProcessStartTime(run.pid);
  if (profile != nullptr) {
    run.profile_name = profile->name;
    run.profile_sha256 = profile->sha256;
  }
  return run;
}

std::string DefaultStationName() { return ThisHost() + "/station"; }

}  // namespace pellar

/*
 * Opens the unit store a station writes to and, given a profile, checks each of the profile's
 * counter and pool sources against that store before building the provisioning plan.
 * PrepareStation picks the location, opens the store and fills a StationSetup. It then reruns
 * CheckSources until every source passes or the failure cannot be waited out. CheckSources charges
 * each failure to the profile or to the store by asking the store status whether a factory store
 * is disconnected. SayAndWaitForStore builds the wait callback that loop calls, and
 * RunOfThisProcess stamps the run with this process's identity.
 */
#include "provision/station_setup.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/process_identity.h"
#include "base/terminal_text.h"
#include "store/store_choice.h"

namespace pellar {
namespace {

std::string AtLine(const FieldAssignment& assignment) { return "line " + std::to_string(assignment.line) + ": "; }

// " --store LOCATION" for a command that is to reach the same store as the station; empty for the
// default store. A password stays out of it.
std::string StoreArgument(const StoreChoice& choice) {
  // An unnamed choice is the default store, which a follow-up command reaches with no flag, so
  // nothing is added.
  if (!choice.named) return {};
  const std::string shown = DescribeStoreLocation(choice.location);
  // The location is wrapped in single quotes when it holds a space or a quote character, so the
  // suggested command pastes into a shell as one argument: "my store" gives " --store 'my store'".
  return " --store " + (shown.find_first_of(" \"'") == std::string::npos ? shown : "'" + shown + "'");
}

// Checks one field's source against the store. On failure *error says what is wrong; the
// profile's line is the culprit unless the store itself failed (away, read-only), which the
// caller tells apart.
bool CheckAssignment(const FieldAssignment& assignment, UnitStore& store, const std::string& store_argument,
                     std::string* error) {
  std::string problem;
  if (assignment.source == FieldAssignment::Source::kCounter) {
    // The store's own problem text becomes the error as it is, with nothing added.
    if (store.DefineCounter(assignment.counter, &problem)) return true;
    *error = problem;
    return false;
  }
  // Text sources take nothing from the store, so they always pass.
  if (assignment.source != FieldAssignment::Source::kPool) return true;
  // Nullopt means the pool is not there. The store's detail is added in parentheses only when it
  // gave one.
  std::optional<std::vector<std::string>> columns = store.PoolColumns(assignment.pool, &problem);
  if (!columns) {
    *error = "pool \"" + assignment.pool + "\" is not in the store " + store.Describe() +
             (problem.empty() ? "" : " (" + problem + ")") + "; import it with: pellar-cli pool import " +
             assignment.pool + " FILE.csv" + store_argument;
    return false;
  }
  // The pool exists, but the assignment passes only if its column is among the pool's columns.
  if (std::find(columns->begin(), columns->end(), assignment.column) != columns->end()) return true;
  *error = "pool \"" + assignment.pool + "\" has no column \"" + assignment.column + "\"";
  return false;
}

// A factory's store that did not answer while the profile was checked: the profile is not to blame.
std::optional<std::string> StoreAwayProblem(const StationSetup& setup) {
  // Without a status there is no way to see that the store is away, so every failure is charged to
  // the profile.
  if (setup.status == nullptr) return std::nullopt;
  const StationStoreState state = setup.status->State();
  // Only a factory store that is not connected counts as away; a station's own store, or a
  // connected server, gives nullopt.
  if (!state.factory || state.connected) return std::nullopt;
  return state.problem;
}

// A server that answered and refused this station (its login, its database) does not change its
// mind by itself: that is said at once, never waited for.
bool ServerRefused(const std::string& problem) {
  // Plain substring matches against the server's message. Any match makes PrepareStation give up
  // at once instead of calling wait_away.
  constexpr std::array<std::string_view, 4> kRefusals = {"authentication failed", "does not exist",
                                                         "no pg_hba.conf entry", "permission denied"};
  return std::ranges::any_of(kRefusals,
                             [&](std::string_view refusal) { return problem.find(refusal) != std::string::npos; });
}

// Each of the profile's sources against the store; false with *error and *failure at the first
// that fails.
bool CheckSources(const StationProfile& profile, const StationSetup& setup, const std::string& store_argument,
                  std::string* error, SetupFailure* failure) {
  for (const FieldAssignment& assignment : profile.assign) {
    // Stops at the first failing assignment; the ones after it are not checked on this pass.
    if (CheckAssignment(assignment, *setup.store, store_argument, error)) continue;
    if (std::optional<std::string> away = StoreAwayProblem(setup)) {
      // The away reason is added only if it says something new; an empty reason, or one already
      // inside the error text, is left out.
      const bool said = away->empty() || error->find(*away) != std::string::npos;
      *error = "the factory's store " + setup.store->Describe() + " does not answer" +
               (said ? "" : " (" + *away + ")") +
               ", and this station has not yet learnt its profile's counters and pools from it: " + *error;
      *failure = SetupFailure::kStore;
    } else {
      *error = "the profile \"" + profile.path + "\", " + AtLine(assignment) + *error;
      *failure = SetupFailure::kProfile;
    }
    return false;
  }
  return true;
}

}  // namespace

std::optional<StationSetup> PrepareStation(const StationProfile* profile, const std::string& location,
                                           std::string* error, SetupFailure* failure, const StoreAwayWait& wait_away) {
  // Callers may pass null for failure; it then points at a local, so the code below writes through
  // it without checks.
  SetupFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = SetupFailure::kProfile;
  // An explicit location wins. An empty one falls back to the profile's store, or is passed on
  // empty when there is no profile.
  const StoreChoice choice = ChooseStore(location.empty() && profile != nullptr ? profile->store : location);
  StationSetup setup;
  std::string problem;
  std::optional<StoreCreation> creation = CreationFor(choice, StoreUse::kWrite, error);
  if (!creation) return std::nullopt;
  // A store that cannot be written is the store's fault, not the profile's.
  if (!StoreWritable(choice, error)) {
    *failure = SetupFailure::kStore;
    return std::nullopt;
  }
  const std::string station = profile != nullptr ? profile->station : DefaultStationName();
  StationStore opened = OpenStationStore(choice.location, station,
                                         profile != nullptr ? profile->reserve : kDefaultReserve, &problem, *creation);
  if (!opened.units) {
    *error = "the unit store " + DescribeStoreLocation(choice.location) + " cannot be opened: " + problem;
    return std::nullopt;
  }
  StoreOpened(choice);
  setup.store = std::move(opened.units);
  setup.location = choice.location;
  setup.store_file = StoreFile::At(choice.location);
  setup.status = opened.status;
  setup.run = RunOfThisProcess(station, profile);
  // Without a profile there is nothing to check, and plan stays null.
  if (profile == nullptr) return setup;
  // Each failed pass rechecks from the first assignment. It only loops on a store failure that is
  // not a refusal, and only while a wait_away exists and returns true.
  while (!CheckSources(*profile, setup, StoreArgument(choice), error, failure)) {
    if (*failure != SetupFailure::kStore || ServerRefused(*error) || !wait_away || !wait_away(*error))
      return std::nullopt;
  }
  auto plan = std::make_shared<ProvisionPlan>();
  plan->assign = profile->assign;
  plan->expect_version = profile->expect_version;
  plan->restart_wait_ms = profile->restart_wait_ms;
  plan->refuses_unset = profile->refuses_unset;
  plan->test = profile->test;
  plan->label_step = profile->label_step;
  setup.plan = plan;
  return setup;
}

StoreAwayWait SayAndWaitForStore(std::ostream& out, std::string prefix, std::string hint, Clock& clock,
                                 std::function<bool()> stopped) {
  constexpr int kRetryMs = 3000;
  // Shared by every copy of the returned function, so a reason is printed only when it changes.
  // Ten retries with the same reason print one line.
  auto said = std::make_shared<std::string>();
  return [&out, prefix = std::move(prefix), hint = std::move(hint), &clock, stopped = std::move(stopped),
          said](const std::string& why) {
    if (why != *said) {
      out << prefix << "waiting: " << EscapeForTerminal(why) << " (" << hint << ")\n";
      *said = why;
    }
    clock.SleepUnless(kRetryMs, stopped);
    // True asks PrepareStation to check again; once stopped, false makes it give up.
    return !stopped();
  };
}

StationRun RunOfThisProcess(const std::string& station, const StationProfile* profile) {
  StationRun run;
  run.run_id = NewUuid();
  run.station = station;
  run.host = ThisHost();
  run.pid = static_cast<int>(getpid());
  // The pid and its start time are recorded together as the process's identity.
  run.pid_start = ProcessStartTime(run.pid);
  if (profile != nullptr) {
    run.profile_name = profile->name;
    run.profile_sha256 = profile->sha256;
  }
  return run;
}

// A host named "bench3" gives "bench3/station".
std::string DefaultStationName() { return ThisHost() + "/station"; }

}  // namespace pellar

/*
 * Tests, run against both SQLite and PostgreSQL stores, of the unit rows a station writes.
 * StartUnit writes a running row and EndUnit completes it once, settling the unit's claimed values
 * as bound or void. Units lists rows oldest first under filters that all must match,
 * FindBoundSerial finds the unit a serial is bound to, and BeginRun interrupts the units of a
 * station that is gone and voids their values. The gone-station cases use forked children to get a
 * PID that has ended or that is still an unreaped zombie. The global zombie holds one such PID
 * from ZombieRun until CollectZombie reaps it.
 */
#include <sys/wait.h>

#include "store/store_fixture.h"
#include "store/store_json.h"

namespace pellar::testing {
namespace {

using UnitRowsTest = StoreTest;

// Lists every unit with an empty filter and returns the one with this id. A failed query or a
// missing id records a test failure and returns a default row, so the caller's checks fail as well
// instead of crashing.
UnitRow Only(UnitStore& store, const std::string& id) {
  std::string error;
  auto units = store.Units({}, &error);
  EXPECT_TRUE(units) << error;
  for (const UnitRow& unit : units.value_or(std::vector<UnitRow>{}))
    if (unit.id == id) return unit;
  ADD_FAILURE() << "no unit " << id;
  return {};
}

TEST_P(UnitRowsTest, AUnitIsWrittenWhenItStartsAndCompletedOnceWhenItEnds) {
  auto store = Open();
  DefineSources(*store, 100, 2);
  StationRun run = ThisRun("line3");
  std::string error;
  ASSERT_TRUE(store->BeginRun(run, &error)) << error;
  UnitRow unit = RunningUnit("u1", run.run_id);
  ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
  ASSERT_TRUE(store->StartUnit(unit, &error)) << error;  // delivered twice: one row
  EXPECT_EQ(Only(*store, "u1").result, UnitResult::kRunning);
  // Claims a serial and a CMEI pool row for u1. Only the serial is given a fate when the unit
  // ends.
  ClaimResult claimed = store->Claim("u1", {kSerial, kCmei});
  UnitRow passed = Ended(unit, "passed", "SN-0001");
  passed.fields["CMEI"] = "C1";
  passed.record = R"({"result":"passed"})";
  // The pool row is not settled: a unit that ends without saying voids it.
  ASSERT_TRUE(store->EndUnit(passed, {{claimed.claims[0], ValueFate::kBound}}, &error)) << error;
  UnitRow stored = Only(*store, "u1");
  EXPECT_EQ(stored.result, UnitResult::kPassed);
  EXPECT_EQ(stored.sn, "SN-0001");
  EXPECT_EQ(stored.fields, passed.fields);
  EXPECT_EQ(stored.record, passed.record);
  EXPECT_EQ(stored.ended, passed.ended);
  EXPECT_EQ(StatusOf(*store, "sn").bound, 1);
  EXPECT_EQ(StatusOf(*store, "cmei").void_count, 1);
  // A repeated delivery of the end changes nothing; a different ending does not rewrite it.
  ASSERT_TRUE(store->EndUnit(passed, {}, &error)) << error;
  // Ending again as failed still returns true, but the row keeps its first ending.
  ASSERT_TRUE(store->EndUnit(Ended(unit, "failed"), {}, &error)) << error;
  EXPECT_EQ(Only(*store, "u1").result, UnitResult::kPassed);
  // EndUnit for an id that StartUnit never wrote fails and names the unit.
  EXPECT_FALSE(store->EndUnit(Ended(RunningUnit("u9", run.run_id), "passed"), {}, &error));
  EXPECT_EQ(error, "there is no unit u9 in the store");
}

// The ids are joined into one string, so "abc" checks both which units match and their order by
// start time.
TEST_P(UnitRowsTest, UnitsAreFoundByFilterOldestFirst) {
  auto store = Open();
  std::string error;
  const std::vector<std::tuple<const char*, const char*, const char*, const char*>> rows = {
      {"a", "1-1", "2026-01-01T08:00:00.000Z", "passed"},
      {"b", "1-2", "2026-01-02T08:00:00.000Z", "failed"},
      {"c", "1-1", "2026-01-03T08:00:00.000Z", "passed"},
  };
  for (const auto& [id, port, started, result] : rows) {
    UnitRow unit = RunningUnit(id, "r", port);
    unit.started = started;
    ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
    ASSERT_TRUE(store->EndUnit(Ended(unit, result, std::string("SN-") + id), {}, &error)) << error;
  }
  auto ids = [&](const UnitFilter& filter) {
    std::string found;
    for (const UnitRow& unit : store->Units(filter, &error).value_or(std::vector<UnitRow>{})) found += unit.id;
    return found;
  };
  // Builds a filter with just one optional member set, chosen through a pointer to member.
  auto by = [](std::optional<std::string> UnitFilter::*member, const std::string& value) {
    UnitFilter filter;
    filter.*member = value;
    return filter;
  };
  EXPECT_EQ(ids({}), "abc");
  EXPECT_EQ(ids(by(&UnitFilter::port, "1-1")), "ac");
  // The since filter keeps units started at or after the given time: b and c, not a.
  EXPECT_EQ(ids(by(&UnitFilter::since, "2026-01-02T00:00:00.000Z")), "bc");
  EXPECT_EQ(ids(by(&UnitFilter::result, "passed")), "ac");
  // Each unit ended with serial "SN-" plus its id, so only b matches.
  EXPECT_EQ(ids(by(&UnitFilter::sn, "SN-b")), "b");
  EXPECT_EQ(ids(by(&UnitFilter::sn, "nothing")), "");
  UnitFilter both = by(&UnitFilter::port, "1-1");
  both.since = "2026-01-02T00:00:00.000Z";
  // Filters combine: port 1-1 gives a and c, since gives b and c, and only c is in both.
  EXPECT_EQ(ids(both), "c");
}

TEST_P(UnitRowsTest, AUnitNamesItsReleaseAndIsFoundByItsName) {
  auto store = Open();
  std::string error;
  // Name, version, id, manifest hash and signers, all compared after the round trip.
  const UnitRelease cam{"CAM1", "2.1.0", "id-1", "ab12", {"fp-a", "fp-b"}};
  const std::vector<std::pair<const char*, std::optional<UnitRelease>>> rows = {
      {"a", cam}, {"b", std::nullopt}, {"c", UnitRelease{"CAM2", "1", "id-2", "cd34", {"fp-a"}}}};
  for (const auto& [id, release] : rows) {
    UnitRow unit = RunningUnit(id, "r");
    unit.release = release;
    ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
    ASSERT_TRUE(store->EndUnit(Ended(unit, "passed", std::string("SN-") + id), {}, &error)) << error;
  }
  UnitFilter filter;
  filter.release = "CAM1";
  auto found = store->Units(filter, &error);
  ASSERT_TRUE(found) << error;
  ASSERT_EQ(found->size(), 1U);
  ASSERT_TRUE(found->front().release);
  const UnitRelease& stored = *found->front().release;
  EXPECT_EQ(std::tie(stored.name, stored.version, stored.id, stored.manifest_sha256, stored.signers),
            std::tie(cam.name, cam.version, cam.id, cam.manifest_sha256, cam.signers));
  EXPECT_FALSE(Only(*store, "b").release) << "a unit from loose files names no release";
  filter.release = "CAM";  // a name, not a prefix
  // The fallback holds one row, so a failed query is not taken for an empty result.
  EXPECT_TRUE(store->Units(filter, &error).value_or(std::vector<UnitRow>{{}}).empty());
  // A station's outbox carries the release as the store does.
  const UnitRow carried = UnitFromJson(ToJson(found->front()));
  ASSERT_TRUE(carried.release);
  EXPECT_EQ(carried.release->signers, cam.signers);
  EXPECT_EQ(carried.release->manifest_sha256, cam.manifest_sha256);
}

TEST_P(UnitRowsTest, ASerialBoundToAnEarlierUnitGivesItsIdentityForRework) {
  auto store = Open();
  DefineSources(*store, 100, 3);
  std::string error;
  // u1 is bound; u2 failed and its values are void; u3 carried a serial the store never issued.
  UnitRow first = RunningUnit("u1", "r");
  // StartUnit results are not checked in this test. Only the EndUnit calls and the lookups are
  // checked.
  store->StartUnit(first, &error);
  ClaimResult claimed = store->Claim("u1", {kSerial, kCmei});
  UnitRow bound = Ended(first, "passed", "SN-0001");
  bound.fields["CMEI"] = "C1";
  ASSERT_TRUE(
      store->EndUnit(bound, {{claimed.claims[0], ValueFate::kBound}, {claimed.claims[1], ValueFate::kBound}}, &error));
  UnitRow second = RunningUnit("u2", "r");
  store->StartUnit(second, &error);
  ClaimResult lost = store->Claim("u2", {kSerial});
  // u2's serial is voided, so SN-0002 is never bound and the lookup below finds nothing.
  ASSERT_TRUE(store->EndUnit(Ended(second, "failed", "SN-0002"), {{lost.claims[0], ValueFate::kVoid}}, &error));
  UnitRow third = RunningUnit("u3", "r");
  store->StartUnit(third, &error);
  ASSERT_TRUE(store->EndUnit(Ended(third, "passed", "FOREIGN-1"), {}, &error));

  std::optional<BoundIdentity> found = store->FindBoundSerial("SN-0001", &error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(found->unit_id, "u1");
  EXPECT_EQ(found->fields, bound.fields);
  EXPECT_FALSE(store->FindBoundSerial("SN-0002", &error));
  EXPECT_FALSE(store->FindBoundSerial("FOREIGN-1", &error));
  // A serial that is not bound, including an empty one, gives no result and leaves error empty, so
  // a miss is not an error.
  EXPECT_FALSE(store->FindBoundSerial("", &error));
  EXPECT_EQ(error, "");

  // The rework keeps the identity and points at the unit that was given it.
  UnitRow rework = RunningUnit("u4", "r");
  rework.rework_of = "u1";
  store->StartUnit(rework, &error);
  // A passed rework that ends with SN-0001 does not move the binding: the lookup still gives u1.
  ASSERT_TRUE(store->EndUnit(Ended(rework, "passed", "SN-0001"), {}, &error));
  found = store->FindBoundSerial("SN-0001", &error);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->unit_id, "u1");

  // A rework that failed halfway ended with part of the identity: the next one still gets all of it.
  UnitRow failed_rework = RunningUnit("u5", "r");
  failed_rework.rework_of = "u1";
  store->StartUnit(failed_rework, &error);
  ASSERT_TRUE(store->EndUnit(Ended(failed_rework, "failed", "SN-0001"), {}, &error));
  found = store->FindBoundSerial("SN-0001", &error);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->unit_id, "u1");
  EXPECT_EQ(found->fields, bound.fields);
}

// Forks a child that exits at once and reaps it, giving a PID whose process has ended.
int DeadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A child that has ended and that nobody collects yet: a zombie, as a killed station stays for
// a while under a PID 1 slow to reap. Collected by CollectZombie.
pid_t zombie = 0;
// Forks a child that exits and takes its start time before anything reaps it. waitid with WNOWAIT
// waits for the exit but leaves the child unreaped. The PID is kept in zombie so that
// CollectZombie can reap it later.
StationRun ZombieRun() {
  zombie = fork();
  if (zombie == 0) _exit(0);
  const std::string start = ProcessStartTime(zombie);
  siginfo_t ended{};
  waitid(P_PID, static_cast<id_t>(zombie), &ended, WEXITED | WNOWAIT);  // ended, left uncollected
  return StationRun{NewUuid(), "other", ThisHost(), zombie, start, "", ""};
}
// Reaps the zombie if there is one and clears the PID, so cases that made no zombie do nothing
// here.
void CollectZombie() {
  if (zombie > 0) waitpid(zombie, nullptr, 0);
  zombie = 0;
}

// One gone-station case: how to make the run the first store begins, and whether the checker's
// BeginRun must interrupt it.
struct GoneCase {
  const char* what;
  // Builds the StationRun that the first store begins with.
  StationRun (*run)();
  const char* age_lease;  // SQL run before the check, or empty
  bool interrupted;
};

// The checker runs as ThisRun("checker"). A run with another name counts as gone only if its
// process on this host has ended or its lease on another host has run out. A run named "checker"
// counts as gone unless the parent process, which is still alive, holds it, because a station of
// that name that starts again replaces its earlier run.
const GoneCase kGoneCases[] = {
    {"a live station on this host", [] { return ThisRun("other"); }, "", false},
    {"a station on another host within its lease",
     [] { return StationRun{NewUuid(), "other", "elsewhere", 1, "1", "", ""}; }, "", false},
    {"a process that ended", [] { return StationRun{NewUuid(), "other", ThisHost(), DeadPid(), "12345", "", ""}; }, "",
     true},
    {"a process that ended and is not yet collected by its parent", ZombieRun, "", true},
    {"a station of the same name that still runs on this host",
     [] { return StationRun{NewUuid(), "checker", ThisHost(), getppid(), ProcessStartTime(getppid()), "", ""}; }, "",
     false},
    {"an earlier run of this very process under the same name", [] { return ThisRun("checker"); }, "", true},
    {"the same station started again, here, after running elsewhere",
     [] { return StationRun{NewUuid(), "checker", "elsewhere", 1, "1", "", ""}; }, "", true},
    {"a station on another host past its lease",
     [] { return StationRun{NewUuid(), "other", "elsewhere", 1, "1", "", ""}; }, "UPDATE runs SET lease_until = 0",
     true},
};

// Each case calls SetUp itself and opens its stores afresh, so no state carries over from the case
// before.
TEST_P(UnitRowsTest, UnitsOfAStationThatIsGoneAreInterruptedAndTheirValuesVoid) {
  for (const GoneCase& test : kGoneCases) {
    SetUp();
    auto station = Open();
    DefineSources(*station, 100, 5);
    std::string error;
    StationRun run = test.run();
    ASSERT_TRUE(station->BeginRun(run, &error)) << error;
    ASSERT_TRUE(station->StartUnit(RunningUnit("u1", run.run_id), &error)) << error;
    ASSERT_EQ(station->Claim("u1", {kSerial, kCmei}).outcome, ClaimOutcome::kClaimed);
    // Runs the lease SQL straight on the store after the claim, so the run looks expired to the
    // checker.
    if (*test.age_lease != '\0') {
      ASSERT_TRUE(ExecuteSql(location_, test.age_lease));
    }

    auto checker = Open();
    // The checker's BeginRun is where the gone run is detected and its units and values are
    // settled.
    ASSERT_TRUE(checker->BeginRun(ThisRun("checker"), &error)) << error;
    UnitRow unit = Only(*checker, "u1");
    EXPECT_EQ(unit.result, test.interrupted ? UnitResult::kInterrupted : UnitResult::kRunning) << test.what;
    EXPECT_EQ(unit.ended.empty(), !test.interrupted) << test.what;
    EXPECT_EQ(StatusOf(*checker, "sn").void_count, test.interrupted ? 1 : 0) << test.what;
    EXPECT_EQ(StatusOf(*checker, "cmei").claimed, test.interrupted ? 0 : 1) << test.what;
    // What the new station is to say it found.
    CollectZombie();
    // Taken after the zombie is reaped, so the checker's report does not depend on the zombie
    // still existing.
    const std::vector<GoneRun> gone = checker->GoneRunsEnded();
    ASSERT_EQ(gone.size(), test.interrupted ? 1U : 0U) << test.what;
    if (!test.interrupted) continue;
    EXPECT_EQ(gone[0].station, run.station) << test.what;
    EXPECT_EQ(gone[0].pid, run.pid) << test.what;
    EXPECT_FALSE(gone[0].started.empty()) << test.what;
    EXPECT_FALSE(gone[0].reason.empty()) << test.what;
    EXPECT_EQ(gone[0].interrupted, 1) << test.what;
    EXPECT_EQ(gone[0].voided, 2) << test.what;  // the serial and the pool row
  }
}

// A serial written to a unit that then failed or was killed is void, never bound to it; asked
// for years later (it may be on that device), the store still names the unit it went to.
TEST_P(UnitRowsTest, ASerialAUnitWasGivenButDidNotKeepLeadsToThatUnit) {
  struct Case {
    const char* what;
    bool ended;  // false: its station ended with it still running
    const char* result;
  };
  // A unit that failed and voided its serial, and a unit still running when EndRun cut it off.
  for (const Case& test : {Case{"a unit that failed", true, "failed"}, Case{"a unit cut off", false, "interrupted"}}) {
    SCOPED_TRACE(test.what);
    SetUp();
    auto store = Open();
    DefineSources(*store, 100, 5);
    std::string error;
    StationRun run = ThisRun("line3");
    ASSERT_TRUE(store->BeginRun(run, &error)) << error;
    UnitRow unit = RunningUnit("u1", run.run_id);
    ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
    ClaimResult claimed = store->Claim("u1", {kSerial});
    ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed);
    // Kept so the unit can be looked up by this serial after the value was voided.
    const std::string serial = claimed.claims[0].values.at("");
    if (test.ended) {
      ASSERT_TRUE(store->EndUnit(Ended(unit, "failed"), {{claimed.claims[0], ValueFate::kVoid}}, &error)) << error;
    }
    // In the cut-off case the unit is still running here, and EndRun marks it interrupted.
    ASSERT_TRUE(store->EndRun(&error)) << error;
    UnitFilter filter;
    filter.sn = serial;
    std::optional<std::vector<UnitRow>> found = store->Units(filter, &error);
    ASSERT_TRUE(found) << error;
    ASSERT_EQ(found->size(), 1U);
    EXPECT_EQ(found->front().id, "u1");
    // Even though the serial was voided, the serial filter finds u1 with its own result.
    EXPECT_STREQ(UnitResultName(found->front().result), test.result);
  }
}

// EndRun is the normal end, yet u1 is still running, so it becomes interrupted and its unsettled
// CMEI claim is voided.
TEST_P(UnitRowsTest, ANormalEndReturnsNothingClaimedButInterruptsWhatStillRuns) {
  auto store = Open();
  DefineSources(*store, 100, 5);
  std::string error;
  StationRun run = ThisRun("line3");
  ASSERT_TRUE(store->BeginRun(run, &error));
  ASSERT_TRUE(store->StartUnit(RunningUnit("u1", run.run_id), &error));
  store->Claim("u1", {kCmei});
  ASSERT_TRUE(store->EndRun(&error)) << error;
  EXPECT_EQ(Only(*store, "u1").result, UnitResult::kInterrupted);
  EXPECT_EQ(StatusOf(*store, "cmei").void_count, 1);
}

// Each TEST_P runs once per backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Stores, UnitRowsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

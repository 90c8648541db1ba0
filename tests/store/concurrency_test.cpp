/*
 * Checks that claims made at once never bind a value twice, whether they come from threads, forked
 * processes, or the units of one station run. Each worker opens its own store at the fixture's
 * location and runs ClaimMany, which frees every third claim and binds the rest.
 * ExpectNoValueTwice then compares the values the workers report with the store's bound counts.
 * Forked children pass their values back through one file per worker, read after waitpid.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

using ConcurrencyTest = StoreTest;

// 4 × 30 = 120 claims, with a third freed, still means 80 to bind. That is more than the 60
// serials or 70 rows defined below, so workers stop on exhaustion.
constexpr int kWorkers = 4;
constexpr int kClaimsEach = 30;

// Claims until the sources run out or its share is done; gives every third claim back and binds
// the rest. Returns the values it bound.
std::vector<std::string> ClaimMany(const std::string& location, const std::string& name) {
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(location, &error);
  std::vector<std::string> values;
  // An error comes back as a one-element vector containing "failed", which ExpectNoValueTwice
  // asserts no value contains.
  if (store == nullptr) return {"open failed: " + error};
  for (int i = 0; i < kClaimsEach; ++i) {
    const std::string unit = name + "-" + std::to_string(i);
    ClaimResult result = store->Claim(unit, {kSerial, kCmei});
    if (result.outcome == ClaimOutcome::kExhausted) break;
    if (result.outcome != ClaimOutcome::kClaimed) return {"claim failed: " + result.message};
    // Claims with i = 0, 3, 6, … settle free, so those values may go to another worker and are not
    // recorded here.
    const ValueFate fate = i % 3 == 0 ? ValueFate::kFree : ValueFate::kBound;
    if (!store->Settle(unit, {{result.claims[0], fate}, {result.claims[1], fate}}, &error))
      return {"settle failed: " + error};
    if (fate == ValueFate::kFree) continue;
    values.push_back(result.claims[0].values.at(""));
    values.push_back(result.claims[1].values.at("CMEI"));
  }
  return values;
}

// No value bound twice, and the store counts as bound exactly what the workers bound.
void ExpectNoValueTwice(UnitStore& store, const std::vector<std::vector<std::string>>& bound) {
  std::set<std::string> distinct;
  std::size_t count = 0;
  for (const auto& values : bound) {
    for (const std::string& value : values) {
      ASSERT_EQ(value.find("failed"), std::string::npos) << value;
      EXPECT_TRUE(distinct.insert(value).second) << value << " was bound twice";
      ++count;
    }
  }
  SourceStatus serials = StatusOf(store, "sn");
  SourceStatus rows = StatusOf(store, "cmei");
  // Each bound claim adds one serial and one CMEI string, so the count equals the sum of both
  // sources, and the two sources bind equally.
  EXPECT_EQ(static_cast<std::int64_t>(count), serials.bound + rows.bound);
  EXPECT_EQ(serials.bound, rows.bound);
  for (const SourceStatus& source : {serials, rows})
    EXPECT_EQ(source.free + source.claimed + source.reserved + source.bound + source.void_count, source.total);
}

TEST_P(ConcurrencyTest, ThreadsClaimingAtOnceNeverBindOneValueTwice) {
  auto store = Open();
  DefineSources(*store, 60, 80);  // the counter runs out before the pool
  std::vector<std::vector<std::string>> claimed(kWorkers);
  std::vector<std::thread> threads;
  for (int worker = 0; worker < kWorkers; ++worker)
    threads.emplace_back([&, worker] { claimed[worker] = ClaimMany(location_, "t" + std::to_string(worker)); });
  for (std::thread& thread : threads) thread.join();
  ExpectNoValueTwice(*store, claimed);
  // Freed serials are reissued, so every serial ends bound or free, and none stays claimed or
  // void.
  EXPECT_EQ(StatusOf(*store, "sn").bound + StatusOf(*store, "sn").free, 60);
}

TEST_P(ConcurrencyTest, ProcessesClaimingAtOnceNeverBindOneValueTwice) {
  auto store = Open();
  DefineSources(*store, 200, 70);  // the pool runs out first
  std::vector<pid_t> children;
  for (int worker = 0; worker < kWorkers; ++worker) {
    pid_t child = fork();
    if (child == 0) {
      // A forked child shares no memory with the parent, so it reports through a file. _exit skips
      // the atexit handlers the child inherited.
      std::ofstream out(folder_.Path("claims" + std::to_string(worker)));
      for (const std::string& value : ClaimMany(location_, "p" + std::to_string(worker))) out << value << '\n';
      out.close();
      _exit(0);
    }
    children.push_back(child);
  }
  std::vector<std::vector<std::string>> claimed(kWorkers);
  for (int worker = 0; worker < kWorkers; ++worker) {
    int status = 0;
    waitpid(children[worker], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(folder_.Path("claims" + std::to_string(worker)));
    for (std::string line; std::getline(in, line);) claimed[worker].push_back(line);
  }
  ExpectNoValueTwice(*store, claimed);
  EXPECT_EQ(StatusOf(*store, "cmei").bound + StatusOf(*store, "cmei").free, 70);
}

// A station's units share one store: the calls that meet commit together, and a claim that finds
// the counter empty after it took a pool row undoes only its own work, in a group of others.
TEST_P(ConcurrencyTest, UnitsOfOneStationAtOnceCommitTogetherAndAFailedClaimUndoesOnlyItself) {
  auto store = Open();
  // 20 serials and 40 rows for 32 units. The pool is asked first, so 12 units take a row and then
  // find the counter empty.
  DefineSources(*store, 20, 40);
  std::string error;
  const StationRun run = ThisRun("line3");
  ASSERT_TRUE(store->BeginRun(run, &error)) << error;
  constexpr int kUnits = 32;
  std::vector<std::string> bound(kUnits);
  std::vector<ClaimOutcome> outcomes(kUnits);
  std::vector<std::thread> units;
  for (int unit = 0; unit < kUnits; ++unit) {
    units.emplace_back([&, unit] {
      std::string problem;
      const UnitRow row = RunningUnit("u" + std::to_string(unit), run.run_id);
      if (!store->StartUnit(row, &problem)) return;
      ClaimResult claimed = store->Claim(row.id, {kCmei, kSerial});
      outcomes[unit] = claimed.outcome;
      std::vector<Settlement> settlements;
      for (const Claim& claim : claimed.claims) settlements.push_back({claim, ValueFate::kBound});
      // claims[1] is the serial because the request puts kCmei first.
      if (claimed.outcome == ClaimOutcome::kClaimed) bound[unit] = claimed.claims[1].values.at("");
      store->EndUnit(Ended(row, claimed.outcome == ClaimOutcome::kClaimed ? "passed" : "failed", bound[unit]),
                     settlements, &problem);
    });
  }
  for (std::thread& unit : units) unit.join();
  // Exactly 20 succeed, matching the counter's 20 values, since no unit frees anything.
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ClaimOutcome::kClaimed), 20);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ClaimOutcome::kExhausted), kUnits - 20);
  std::set<std::string> serials(bound.begin(), bound.end());
  serials.erase("");
  EXPECT_EQ(serials.size(), 20U);
  const SourceStatus rows = StatusOf(*store, "cmei");
  EXPECT_EQ(rows.bound, 20);
  EXPECT_EQ(rows.free, 20);  // the exhausted claims' rows went back with their savepoints
  EXPECT_EQ(rows.claimed + rows.void_count, 0);
  std::optional<std::vector<UnitRow>> ended = store->Units({}, &error);
  ASSERT_TRUE(ended) << error;
  EXPECT_EQ(ended->size(), static_cast<std::size_t>(kUnits));
  // Every thread ends its unit whether or not its claim succeeded, so none stays running.
  for (const UnitRow& unit : *ended) EXPECT_NE(unit.result, UnitResult::kRunning) << unit.id;
}

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrencyTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

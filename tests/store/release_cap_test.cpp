/*
 * Tests, run once on SQLite and once on Postgres, how the store records each unit's release
 * versions and how it limits the number of release slots. ClaimReleaseSlot(unit, release, cap)
 * returns an outcome and the count already programmed. Ending a unit as failed returns its slot,
 * while ending it as passed keeps it. A last test forks processes that claim against one store at
 * the same time and checks that their claims add up to exactly the cap.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

using ReleaseCapTest = StoreTest;

const UnitRelease kCam{"CAM1", "2.1.0", "id-1", "ab12", {"fp"}};

TEST_P(ReleaseCapTest, TheStoreKnowsEachVersionOfAReleaseOnce) {
  auto store = Open();
  std::string error;
  // The repeated "2.1.0" checks that recording the same version twice still succeeds but leaves
  // one entry.
  for (const char* version : {"2.1.0", "2.1.0", "1.9.0"}) {
    UnitRelease release = kCam;
    release.version = version;
    ASSERT_TRUE(store->RecordRelease(release, &error)) << error;
  }
  auto versions = store->ReleaseVersions("CAM1", &error);
  ASSERT_TRUE(versions) << error;
  std::sort(versions->begin(), versions->end());
  EXPECT_EQ(*versions, (std::vector<std::string>{"1.9.0", "2.1.0"}));
  // An unknown release must give an empty list; value_or's {"x"} makes a missing result fail this
  // check instead of passing.
  EXPECT_TRUE(store->ReleaseVersions("CAM2", &error).value_or(std::vector<std::string>{"x"}).empty());
}

TEST_P(ReleaseCapTest, AUnitPastTheCapGetsNoSlotAndAUnitThatWasNotProgrammedGivesItsSlotBack) {
  auto store = Open();
  std::string error;
  StationRun run = ThisRun("line3");
  ASSERT_TRUE(store->BeginRun(run, &error)) << error;
  auto claim = [&](const std::string& id) { return store->ClaimReleaseSlot(id, kCam, 2); };
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(store->StartUnit(RunningUnit(id, run.run_id), &error)) << error;
  EXPECT_EQ(claim("a").outcome, SlotOutcome::kClaimed);
  // Still 1, not 2: a unit that already holds a slot gets the same slot back.
  EXPECT_EQ(claim("a").programmed, 1) << "a repeated claim keeps the unit's one slot";
  EXPECT_EQ(claim("b").outcome, SlotOutcome::kClaimed);
  const SlotResult past = claim("c");
  EXPECT_EQ(past.outcome, SlotOutcome::kCapReached);
  EXPECT_EQ(past.programmed, 2);
  // A passed unit keeps its slot; a failed one was not programmed and gives it back.
  ASSERT_TRUE(store->EndUnit(Ended(RunningUnit("a", run.run_id), "passed"), {}, &error)) << error;
  // "a" passed and keeps its slot, so "a" and "b" still fill the cap of 2.
  EXPECT_EQ(claim("c").outcome, SlotOutcome::kCapReached);
  ASSERT_TRUE(store->EndUnit(Ended(RunningUnit("b", run.run_id), "failed"), {}, &error)) << error;
  // Ending "b" as failed a second time must not free a second slot. If it did, "c" would see
  // programmed 1 below instead of 2 ("a" plus "c").
  ASSERT_TRUE(store->EndUnit(Ended(RunningUnit("b", run.run_id), "failed"), {}, &error)) << error;  // again
  EXPECT_EQ(claim("c").outcome, SlotOutcome::kClaimed);
  EXPECT_EQ(claim("c").programmed, 2);
}

// Stations on one store claim at once: together they never pass the cap.
TEST_P(ReleaseCapTest, ProcessesClaimingAtOnceNeverPassTheCap) {
  constexpr int kProcesses = 4;
  constexpr int kTries = 25;
  constexpr std::int64_t kCap = 37;
  // Each child opens its own store at location_, so the store is created here once. Otherwise the
  // children would race to set it up.
  Open();  // made ready before the children share it
  std::vector<pid_t> children;
  for (int worker = 0; worker < kProcesses; ++worker) {
    const pid_t child = fork();
    if (child == 0) {
      std::string error;
      std::unique_ptr<UnitStore> store = OpenUnitStore(location_, &error);
      std::ofstream out(folder_.Path("slots" + std::to_string(worker)));
      // If the store failed to open, the child writes no lines and exits with 1, which the parent
      // reports.
      for (int i = 0; store != nullptr && i < kTries; ++i) {
        const SlotResult slot = store->ClaimReleaseSlot("w" + std::to_string(worker) + "-" + std::to_string(i), kCam,
                                                        kCap);
        out << (slot.outcome == SlotOutcome::kClaimed      ? "claimed"
                : slot.outcome == SlotOutcome::kCapReached ? "cap"
                                                           : "error " + slot.message)
            << '\n';
      }
      out.close();
      // _exit ends the child without running the parent's test teardown or exit handlers, which it
      // inherited through fork.
      _exit(store != nullptr ? 0 : 1);
    }
    children.push_back(child);
  }
  int claimed = 0;
  for (int worker = 0; worker < kProcesses; ++worker) {
    int status = 0;
    waitpid(children[static_cast<std::size_t>(worker)], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(folder_.Path("slots" + std::to_string(worker)));
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(line == "claimed" || line == "cap") << line;
      claimed += line == "claimed" ? 1 : 0;
    }
  }
  // 4 processes × 25 tries = 100 claims against a cap of 37, so exactly 37 lines must read
  // "claimed" and the other 63 "cap".
  EXPECT_EQ(claimed, kCap);
  // A claim from a fresh connection afterwards must see the 37 slots the children took.
  EXPECT_EQ(Open()->ClaimReleaseSlot("late", kCam, kCap).programmed, kCap);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReleaseCapTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

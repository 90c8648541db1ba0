// What the station tells the operator of its unit database: values left per counter and pool,
// when that runs low or out, and the factory's database coming and going.
#include <gtest/gtest.h>
#include <unistd.h>

#include "provision/store_watch.h"
#include "support/temp_dir.h"

namespace pellar::testing {
namespace {

// Builds a pool source. SourceLeft takes the total before the count left, while Left takes the
// count left first.
SourceLeft Left(const char* name, std::int64_t left, std::int64_t total) { return {{"pool", name}, total, left}; }

// A source is low below 100 left or below 5% of its total. Thus 99 of 1000 is low by count, 40,000
// of 999,999 is below 5% (about 49,999), and 150 of 1000 and 999,978 of 999,999 are neither.
// Counts print with thousands separators. A source with none left holds units, and every low
// source needs attention.
TEST(StoreWatchText, SaysHowManyValuesAreLeftAndWhenFew) {
  struct Case {
    SourceLeft source;
    bool low;
    std::string text;
  };
  const Case cases[] = {
      {Left("cmei", 150, 1000), false, "cmei 150 left"},
      {Left("cmei", 99, 1000), true, "cmei 99 left (low)"},       // fewer than 100
      {Left("sn", 40000, 999999), true, "sn 40,000 left (low)"},  // fewer than 5%
      {Left("sn", 999978, 999999), false, "sn 999,978 left"},
      {Left("cmei", 0, 2), true, "cmei: none left"},
  };
  for (const Case& c : cases) {
    StoreView view;
    view.sources = {c.source};
    EXPECT_EQ(RunningLow(c.source), c.low) << c.text;
    EXPECT_EQ(SourcesText(view), c.text);
    EXPECT_EQ(StoreHoldsUnits(view), c.source.left == 0) << c.text;
    EXPECT_EQ(StoreNeedsAttention(view), c.low) << c.text;
  }
  // A factory's database away: what is left to give is the station's reserve, and says so.
  StoreView away;
  // With a factory database away, "left" reads "in reserve". Sources print sorted by name and
  // joined by a middle dot, so cmei comes first even though sn is given first.
  away.sources = {Left("sn", 7, 999999), Left("cmei", 0, 50)};
  away.state.factory = true;
  away.state.connected = false;
  EXPECT_EQ(SourcesText(away), "cmei: none in reserve \u00b7 sn 7 in reserve (low)");
}

TEST(StoreWatchText, TellsTheFactorysDatabaseState) {
  struct Case {
    StationStoreState state;
    std::string text;
    bool attention;
  };
  // In the order used here: factory, connected, records waiting, reserve per source, the flag set
  // below as claim_waiting, and the server's reason for the failure.
  StationStoreState away{true, false, 3, {{"counter sn", 6}, {"pool cmei", 0}}, false, "no connection"};
  StationStoreState waiting = away;
  waiting.claim_waiting = true;
  // Only an unreachable database needs attention, and units are held only while a claim waits for
  // it. Reserve names drop their kind, so "pool cmei" shows as "cmei", and a count of one takes
  // the singular "record".
  const Case cases[] = {
      {{}, "", false},  // a station's own file: nothing to say
      {{true, true, 0, {{"pool cmei", 8}}, false, ""}, "database connected: reserve cmei 8", false},
      {{true, true, 1, {}, false, ""}, "database connected: 1 record waiting", false},
      // The server's own reason: without it a station would say "units wait" and never why.
      {away, "database not reachable (no connection): 3 records waiting, reserve sn 6, cmei 0", true},
      {waiting,
       "database not reachable (no connection): 3 records waiting, reserve sn 6, cmei 0; units wait for the database",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DatabaseText(c.state), c.text);
    StoreView view;
    view.state = c.state;
    EXPECT_EQ(StoreNeedsAttention(view), c.attention) << c.text;
    EXPECT_EQ(StoreHoldsUnits(view), c.state.claim_waiting) << c.text;
  }
}

TEST(StoreWatch, ReadsWhatIsLeftOfEachSourceThePlanTakesFrom) {
  TempDir folder;
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(folder.Path("units.db"), &error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->BeginRun({"run-1", "test", "host", static_cast<int>(getpid()), "", "", ""}, &error)) << error;
  ASSERT_TRUE(store->DefineCounter({"sn", "SN-{n:04}", 1, 120}, &error)) << error;
  ASSERT_TRUE(store->ImportPool("cmei", {"CMEI", "AppKey"}, {{"1", "a"}, {"2", "b"}}, &error)) << error;
  ASSERT_TRUE(store->ImportPool("other", {"X"}, {{"1"}}, &error)) << error;

  ProvisionPlan plan;
  FieldAssignment sn;
  sn.source = FieldAssignment::Source::kCounter;
  sn.counter = {"sn", "SN-{n:04}", 1, 120};
  FieldAssignment cmei;
  cmei.source = FieldAssignment::Source::kPool;
  cmei.pool = "cmei";
  FieldAssignment model;  // a fixed text spends nothing
  plan.assign = {sn, cmei, cmei, model};
  // SourcesOf lists each counter or pool once, in order of first use, and skips the fixed text.
  // Thus sn, cmei twice and the model give two sources. Pool "other" exists in the store but not
  // in the plan, so the watch never reports it.
  const std::vector<ValueSource> sources = SourcesOf(plan);
  ASSERT_EQ(sources, (std::vector<ValueSource>{{"counter", "sn"}, {"pool", "cmei"}}));

  // The watch reads only the sources it is given. LookNow reads at once, so View holds counts
  // before the watch's thread is started.
  StoreWatch watch(*store, nullptr, sources, 50);
  watch.LookNow();
  // The two cmei rows are under 100, so cmei is low. The 120 sn values are neither under 100 nor
  // under 5% of 120.
  EXPECT_EQ(SourcesText(watch.View()), "cmei 2 left (low) \u00b7 sn 120 left");
  EXPECT_FALSE(StoreHoldsUnits(watch.View()));

  for (const char* id : {"unit-1", "unit-2"}) {
    UnitRow row;
    row.id = id;
    row.run_id = "run-1";
    row.port = "1-1";
    row.path = "sim:0";
    row.result = UnitResult::kRunning;
    row.started = "2026-12-13T10:00:00.000Z";
    ASSERT_TRUE(store->StartUnit(row, &error)) << error;
  }
  // A claim names a unit that has started, hence the two rows above. Unit-1 takes one sn and one
  // cmei, and unit-2 the last cmei, leaving 119 sn and no cmei.
  ClaimResult claimed = store->Claim("unit-1",
                                     {{ClaimRequest::Kind::kCounter, "sn"}, {ClaimRequest::Kind::kPool, "cmei"}});
  ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed) << claimed.message;
  claimed = store->Claim("unit-2", {{ClaimRequest::Kind::kPool, "cmei"}});
  ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed) << claimed.message;
  watch.Start();  // its own thread finds what the claims left
  // Polls every 10 ms, up to 200 times, until the watch's own thread has read the counts the
  // claims left.
  for (int look = 0; look < 200 && SourcesText(watch.View()) != "cmei: none left \u00b7 sn 119 left"; ++look)
    usleep(10'000);
  EXPECT_EQ(SourcesText(watch.View()), "cmei: none left \u00b7 sn 119 left");
  EXPECT_TRUE(StoreHoldsUnits(watch.View()));
  // The view names its store with the store's own description.
  EXPECT_EQ(watch.View().store, store->Describe());
}

}  // namespace
}  // namespace pellar::testing

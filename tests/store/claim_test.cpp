/*
 * Checks the store's claim and settle cycle on each backend. Claim hands out one value per
 * request, from a counter or an imported pool, and commits before it returns. Settle then marks
 * each claimed value bound, void or free, and that fate decides whether the value may be issued
 * again. Counter definitions are checked for format, range and growth. Exhaustion and unknown
 * sources are told apart by outcome and message. Status reports per-source counts that must add up
 * to the total.
 */
#include <limits>
#include <set>

#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

using ClaimTest = StoreTest;

// A counter claim carries its single string under the empty key, and its key is the number, so key
// 1 formats as SN-0001. A pool claim maps each imported column name to that row's value.
TEST_P(ClaimTest, ClaimsOneValueOfEachRequestInTheirOrder) {
  auto store = Open();
  DefineSources(*store, 9999, 2);
  ClaimResult result = store->Claim("u1", {kSerial, kCmei});
  ASSERT_EQ(result.outcome, ClaimOutcome::kClaimed) << result.message;
  ASSERT_EQ(result.claims.size(), 2U);
  EXPECT_EQ(result.claims[0].name, "sn");
  EXPECT_EQ(result.claims[0].key, 1);
  EXPECT_EQ(result.claims[0].values.at(""), "SN-0001");
  EXPECT_EQ(result.claims[1].name, "cmei");
  EXPECT_EQ(result.claims[1].values, (std::map<std::string, std::string>{{"AppKey", "K1"}, {"CMEI", "C1"}}));
  // This request lists the pool first, and the claims come back in request order. Each source
  // continues from where the first claim left it, giving C2 and SN-0002.
  ClaimResult second = store->Claim("u2", {kCmei, kSerial});
  ASSERT_EQ(second.outcome, ClaimOutcome::kClaimed);
  EXPECT_EQ(second.claims[0].values.at("CMEI"), "C2");
  EXPECT_EQ(second.claims[1].values.at(""), "SN-0002");
  // Committed before it returned: another connection sees the values claimed.
  EXPECT_EQ(StatusOf(*Open(), "sn").claimed, 2);
}

// The counter runs from 1 to 2 and the pool has one row. The second combined claim fails on the
// pool and spends nothing, so u3 still gets the second serial and only u4 finds the counter empty.
TEST_P(ClaimTest, AnExhaustedSourceClaimsNothingAndIsNamed) {
  auto store = Open();
  DefineSources(*store, 2, 1);
  ASSERT_EQ(store->Claim("u1", {kSerial, kCmei}).outcome, ClaimOutcome::kClaimed);
  ClaimResult pool_empty = store->Claim("u2", {kSerial, kCmei});
  EXPECT_EQ(pool_empty.outcome, ClaimOutcome::kExhausted);
  EXPECT_EQ(pool_empty.message, "pool \"cmei\" is exhausted: every row was issued; import more");
  EXPECT_EQ(StatusOf(*store, "sn").claimed, 1);  // the serial of the failed claim was not spent
  ASSERT_EQ(store->Claim("u3", {kSerial}).outcome, ClaimOutcome::kClaimed);
  ClaimResult counter_empty = store->Claim("u4", {kSerial});
  EXPECT_EQ(counter_empty.outcome, ClaimOutcome::kExhausted);
  EXPECT_EQ(counter_empty.message, "counter \"sn\" is exhausted: every value of its range was issued");
  // A larger range lets the counter go on where it stopped.
  std::string error;
  // Same format and first, with last raised from 2 to 3, is accepted because last may only grow.
  // The counter then resumes after its last issued number instead of starting over.
  ASSERT_TRUE(store->DefineCounter({"sn", "SN-{n:04}", 1, 3}, &error)) << error;
  ClaimResult grown = store->Claim("u5", {kSerial});
  ASSERT_EQ(grown.outcome, ClaimOutcome::kClaimed) << grown.message;
  EXPECT_EQ(grown.claims[0].values.at(""), "SN-0003");
}

// A name with no definition yields kError with its own message, so a missing source is never
// mistaken for one that ran dry.
TEST_P(ClaimTest, UnknownSourcesAreErrorsNotExhaustion) {
  auto store = Open();
  ClaimResult counter = store->Claim("u1", {{ClaimRequest::Kind::kCounter, "nope"}});
  EXPECT_EQ(counter.outcome, ClaimOutcome::kError);
  EXPECT_EQ(counter.message, "there is no counter \"nope\" in the store");
  ClaimResult pool = store->Claim("u1", {{ClaimRequest::Kind::kPool, "nope"}});
  EXPECT_EQ(pool.outcome, ClaimOutcome::kError);
  EXPECT_EQ(pool.message, "there is no pool \"nope\" in the store");
}

// A counter definition that DefineCounter must refuse, with text used in the expected error. The
// first test below uses it as the asked-for part of the error; the range test uses it as the whole
// error.
struct RefusedCounter {
  CounterSpec counter;
  const char* asked;
};

// An identical definition is accepted again, and last may grow from 100 to 200. The stored
// definition is then the 200 one, which is why every refusal below quotes last 200. A new format,
// a new first, or a shrink to 150 is refused.
TEST_P(ClaimTest, ACounterKeepsItsFormatAndFirstAndMayOnlyGrow) {
  auto store = Open();
  std::string error;
  ASSERT_TRUE(store->DefineCounter({"sn", "SN-{n:04}", 1, 100}, &error)) << error;
  ASSERT_TRUE(store->DefineCounter({"sn", "SN-{n:04}", 1, 100}, &error)) << error;
  ASSERT_TRUE(store->DefineCounter({"sn", "SN-{n:04}", 1, 200}, &error)) << error;
  const RefusedCounter cases[] = {
      {{"sn", "SN{n:04}", 1, 200}, "format \"SN{n:04}\", first 1, last 200"},
      {{"sn", "SN-{n:04}", 0, 200}, "format \"SN-{n:04}\", first 0, last 200"},
      {{"sn", "SN-{n:04}", 1, 150}, "format \"SN-{n:04}\", first 1, last 150"},
  };
  for (const RefusedCounter& test : cases) {
    EXPECT_FALSE(store->DefineCounter(test.counter, &error)) << test.asked;
    // The error quotes the stored definition first and the refused one after it, so every case
    // shares the same prefix.
    EXPECT_EQ(error, std::string("counter \"sn\" is defined in the store with format \"SN-{n:04}\", first 1, "
                                 "last 200; asked for ") +
                         test.asked + " (format and first never change; last may only grow)");
  }
  // Format and range checks also apply to a name the store does not hold yet.
  EXPECT_FALSE(store->DefineCounter({"bad", "SN-{x}", 1, 10}, &error));
  EXPECT_EQ(error, "counter format \"SN-{x}\": \"{x}\" is not {n} or {n:0W} with W from 1 to 19");
  EXPECT_FALSE(store->DefineCounter({"bad", "SN-{n}", 10, 9}, &error));
  EXPECT_EQ(error, "counter \"bad\" needs 0 <= first <= last, not first 10 and last 9");
}

// The range runs from top - 7 to top, eight numbers, and width 19 is the number of digits in
// INT64_MAX, so every value is exactly as wide.
TEST_P(ClaimTest, ACounterAtTheTopOfTheRangeIssuesEachNumberOnceAndNeverCountsBelowZero) {
  auto store = Open();
  std::string error;
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(store->DefineCounter({"top", "X{n:019}", top - 7, top}, &error)) << error;
  std::set<std::string> values;
  for (int unit = 0; unit < 8; ++unit) {
    ClaimResult claimed = store->Claim("u" + std::to_string(unit), {{ClaimRequest::Kind::kCounter, "top"}});
    ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed) << unit << ": " << claimed.message;
    values.insert(claimed.claims[0].values.at(""));
  }
  // Eight distinct strings mean no number was issued twice. The largest is the top of the range,
  // so INT64_MAX itself was reached and formatted.
  EXPECT_EQ(values.size(), 8U);
  EXPECT_EQ(*values.rbegin(), "X9223372036854775807");
  // The ninth claim must be reported as exhausted, and free must read 0 rather than a wrapped or
  // negative count.
  EXPECT_EQ(store->Claim("u9", {{ClaimRequest::Kind::kCounter, "top"}}).outcome, ClaimOutcome::kExhausted);
  SourceStatus status = StatusOf(*store, "top");
  EXPECT_EQ(status.total, 8);
  EXPECT_EQ(status.claimed, 8);
  EXPECT_EQ(status.free, 0);
  EXPECT_EQ(status.void_count, 0);
}

// Width 3 cannot hold 1000. A range from 0 to INT64_MAX has INT64_MAX + 1 values, one more than an
// int64 count holds, hence the advice to start at 1.
TEST_P(ClaimTest, ARangeWhoseValuesDoNotFitTheFormatIsRefused) {
  auto store = Open();
  const RefusedCounter cases[] = {
      {{"sn", "SN-{n:03}", 1, 1000},
       "counter \"sn\": its last value 1000 does not fit the 3 digits of SN-{n:03} (its values would not all be as "
       "wide)"},
      {{"sn", "SN-{n}", 0, std::numeric_limits<std::int64_t>::max()},
       "counter \"sn\" has more values than can be counted: start it at 1"},
  };
  for (const RefusedCounter& test : cases) {
    std::string error;
    EXPECT_FALSE(store->DefineCounter(test.counter, &error)) << test.asked;
    EXPECT_EQ(error, test.asked);
  }
}

// A settlement fate, whether the same key should come back on the next claim, and a label for
// failure messages.
struct FateCase {
  ValueFate fate;
  bool issued_again;
  const char* state;  // where the value ends
};

TEST_P(ClaimTest, SettlementsDecideWhetherAValueIsIssuedAgain) {
  const FateCase cases[] = {
      {ValueFate::kBound, false, "bound"},
      {ValueFate::kVoid, false, "void"},
      {ValueFate::kFree, true, "free"},
  };
  // Each case reruns the fixture's SetUp and defines its sources again, so an earlier fate does
  // not carry into the next case.
  for (const FateCase& test : cases) {
    SetUp();
    auto store = Open();
    DefineSources(*store, 100, 3);
    ClaimResult claimed = store->Claim("u1", {kSerial, kCmei});
    ASSERT_EQ(claimed.outcome, ClaimOutcome::kClaimed);
    std::string error;
    ASSERT_TRUE(store->Settle("u1", {{claimed.claims[0], test.fate}, {claimed.claims[1], test.fate}}, &error)) << error;
    ClaimResult next = store->Claim("u2", {kSerial, kCmei});
    ASSERT_EQ(next.outcome, ClaimOutcome::kClaimed);
    // Only kFree puts the value back, and the next claim then gets the same key. Bound and void
    // keep the value out, so the next key differs.
    EXPECT_EQ(next.claims[0].key == claimed.claims[0].key, test.issued_again) << test.state;
    EXPECT_EQ(next.claims[1].key == claimed.claims[1].key, test.issued_again) << test.state;
    SourceStatus pool = StatusOf(*store, "cmei");
    EXPECT_EQ(pool.bound, test.fate == ValueFate::kBound ? 1 : 0);
    EXPECT_EQ(pool.void_count, test.fate == ValueFate::kVoid ? 1 : 0);
  }
}

// Settling a unit's values twice: a void value may later become bound, but a later kFree leaves it
// void.
TEST_P(ClaimTest, AVoidValueMayStillBeBoundButNeverFreed) {
  auto store = Open();
  DefineSources(*store, 100, 2);
  ClaimResult claimed = store->Claim("u1", {kSerial, kCmei});
  std::string error;
  // The write went unanswered: void at once.
  ASSERT_TRUE(
      store->Settle("u1", {{claimed.claims[0], ValueFate::kVoid}, {claimed.claims[1], ValueFate::kVoid}}, &error));
  // The serial read back after all; the pool row is said to be free, which a void value never is.
  ASSERT_TRUE(
      store->Settle("u1", {{claimed.claims[0], ValueFate::kBound}, {claimed.claims[1], ValueFate::kFree}}, &error));
  EXPECT_EQ(StatusOf(*store, "sn").bound, 1);
  EXPECT_EQ(StatusOf(*store, "cmei").void_count, 1);
  EXPECT_EQ(StatusOf(*store, "cmei").free, 1);
  // Another unit cannot settle values that are not its own.
  ClaimResult other = store->Claim("u2", {kCmei});
  // Settling another unit's value still returns true, but u2's row stays claimed, so a settlement
  // only takes effect for the unit that made the claim.
  ASSERT_TRUE(store->Settle("u1", {{other.claims[0], ValueFate::kFree}}, &error));
  EXPECT_EQ(StatusOf(*store, "cmei").claimed, 1);
}

// Four units settle bound, bound, void and free, and a fifth keeps its claim. Each source should
// therefore end with bound 2, void 1 and claimed 1, with the five states summing to the total.
TEST_P(ClaimTest, StatusAddsUpToTheTotal) {
  auto store = Open();
  DefineSources(*store, 50, 10);
  std::string error;
  std::vector<ValueFate> fates = {ValueFate::kBound, ValueFate::kBound, ValueFate::kVoid, ValueFate::kFree};
  for (std::size_t i = 0; i < fates.size(); ++i) {
    ClaimResult claimed = store->Claim("u" + std::to_string(i), {kSerial, kCmei});
    ASSERT_TRUE(
        store->Settle("u" + std::to_string(i), {{claimed.claims[0], fates[i]}, {claimed.claims[1], fates[i]}}, &error));
  }
  store->Claim("u9", {kSerial, kCmei});  // left claimed
  // std::nullopt asks for every source, and the index checks below expect the counter before the
  // pool.
  auto all = store->Status(std::nullopt, &error);
  ASSERT_TRUE(all) << error;
  ASSERT_EQ(all->size(), 2U);
  for (const SourceStatus& source : *all) {
    EXPECT_EQ(source.bound, 2) << source.name;
    EXPECT_EQ(source.void_count, 1) << source.name;
    EXPECT_EQ(source.claimed, 1) << source.name;
    EXPECT_EQ(source.free + source.claimed + source.reserved + source.bound + source.void_count, source.total);
  }
  EXPECT_EQ((*all)[0].kind, "counter");
  EXPECT_EQ((*all)[0].total, 50);
  EXPECT_EQ((*all)[1].kind, "pool");
  EXPECT_EQ((*all)[1].total, 10);
  // A name matching neither kind gives an empty result and sets error.
  EXPECT_FALSE(store->Status("nothing", &error));
  EXPECT_EQ(error, "there is no counter or pool \"nothing\" in the store");
}

// Each test runs once against SQLite and once against PostgreSQL, with BackendName naming the
// instantiations.
INSTANTIATE_TEST_SUITE_P(Stores, ClaimTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

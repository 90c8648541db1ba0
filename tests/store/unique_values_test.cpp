/*
 * Tests, run against both SQLite and PostgreSQL stores, that a value stays unique per field across
 * the whole store, whatever counter or pool gives it. Each test opens a fresh store, defines
 * counters or imports pools, then feeds cases through DefineCounter, ImportPool or Claim and
 * compares the exact error text. Refusals name both sources that would meet. A counter's whole
 * range counts, not only the values it has already issued. A clash that only shows at claim time
 * is skipped, reported and voided, and the schema also refuses a second row for the same value.
 */
#include "store_fixture.h"

namespace pellar::testing {
namespace {

// One value, one unit: a value is unique per field across the whole store, whichever counter or
// pool it comes from.
using UniqueValuesTest = StoreTest;

// Builds a counter for the SN field from a name, a format and an inclusive range of n.
CounterSpec SerialCounter(const std::string& name, const std::string& format, std::int64_t first, std::int64_t last) {
  return {name, format, first, last, "SN"};
}

// One DefineCounter attempt, with the exact error it must give.
struct CounterCase {
  const char* what;
  CounterSpec counter;
  const char* error;  // empty: accepted
};

// The cases run in order against a single store, so each accepted counter stays defined and later
// cases are checked against it: sn-e clashes with sn-d, which an earlier case added.
TEST_P(UniqueValuesTest, ACounterThatCanMeetAnotherSourceOfItsFieldIsRefusedNamingBoth) {
  auto store = Open();
  std::string error;
  ASSERT_TRUE(store->DefineCounter(SerialCounter("sn-a", "CAM1-{n:06}", 1, 1000), &error)) << error;
  // The pool value is imported in lower case, yet the third case reports it as "CAM1-005000", so a
  // counter value and a pool value that differ only in case count as the same value.
  ASSERT_TRUE(store->ImportPool("serials", {"SN"}, {{"cam1-005000"}}, &error)) << error;
  const CounterCase cases[] = {
      {"the same format and range", SerialCounter("sn-b", "CAM1-{n:06}", 1, 999999),
       "counter \"sn-b\" (CAM1-{n:06}, 1 to 999999) would give SN values that counter \"sn-a\" (CAM1-{n:06}, 1 "
       "to 1000) gives too (n 1 to 1000): give the counters ranges that do not meet, or another format"},
      {"a format that differs only in letter case", SerialCounter("sn-b", "cam1-{n:06}", 900, 1100),
       "counter \"sn-b\" (cam1-{n:06}, 900 to 1100) would give SN values that counter \"sn-a\" (CAM1-{n:06}, 1 "
       "to 1000) gives too (n 900 to 1000): give the counters ranges that do not meet, or another format"},
      {"a range over a pool's value", SerialCounter("sn-b", "CAM1-{n:06}", 4001, 6000),
       "counter \"sn-b\" (CAM1-{n:06}, 4001 to 6000) would give SN \"CAM1-005000\" (n 5000), which pool "
       "\"serials\" holds"},
      {"a disjoint range of the same format", SerialCounter("sn-c", "CAM1-{n:06}", 1001, 2000), ""},
      {"the same format for another field", {"cmei-n", "CAM1-{n:06}", 1, 1000, "CMEI"}, ""},
      {"a plain number that fills the width only past the padded range", SerialCounter("sn-d", "CAM1-{n}", 1, 200000),
       ""},
      {"a padded range where the plain number fills the width", SerialCounter("sn-e", "CAM1-{n:06}", 150000, 160000),
       "counter \"sn-e\" (CAM1-{n:06}, 150000 to 160000) would give SN values that counter \"sn-d\" (CAM1-{n}, 1 "
       "to 200000) gives too (n 150000 to 160000): give the counters ranges that do not meet, or another format"},
  };
  // An empty expected error means DefineCounter must succeed; any other text means it must fail
  // with exactly that text.
  for (const CounterCase& test : cases) {
    error.clear();
    EXPECT_EQ(store->DefineCounter(test.counter, &error), *test.error == '\0') << test.what;
    EXPECT_EQ(error, test.error) << test.what;
  }
  // Growing a counter into another's range is refused the same way.
  EXPECT_FALSE(store->DefineCounter(SerialCounter("sn-a", "CAM1-{n:06}", 1, 1500), &error));
  // sn-a grown to 1 to 1500 would now meet sn-c's 1001 to 2000 at n 1001 to 1500, so the error
  // names sn-c.
  EXPECT_NE(error.find("counter \"sn-c\""), std::string::npos) << error;
  // A counter that already gives SN values cannot be moved to another field under the same name.
  EXPECT_FALSE(store->DefineCounter({"sn-a", "CAM1-{n:06}", 1, 1000, "CMEI"}, &error));
  EXPECT_EQ(error, "counter \"sn-a\" gives SN values in the store; a counter feeds one field, not CMEI");
}

struct ImportCase {
  const char* what;
  const char* pool;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  const char* error;
};

TEST_P(UniqueValuesTest, APoolImportRefusesAValueTheStoreKnowsForItsField) {
  auto store = Open();
  std::string error;
  ASSERT_TRUE(store->DefineCounter(SerialCounter("sn", "T1-{n:05}", 1, 100), &error)) << error;
  // Two CMEI rows, each with an AppKey, so that later imports can clash on either column.
  ASSERT_TRUE(store->ImportPool("cmei", {"CMEI", "AppKey"}, {{"868001", "5F3A"}, {"868002", "5F3B"}}, &error));
  // Issues T1-00001, so that the cases can check both an issued counter value and one the counter
  // has not yet given.
  ClaimResult first = store->Claim("u1", {{ClaimRequest::Kind::kCounter, "sn"}});
  ASSERT_EQ(first.outcome, ClaimOutcome::kClaimed) << first.message;
  const ImportCase cases[] = {
      {"the same file into another pool",
       "cmei-b",
       {"CMEI", "AppKey"},
       {{"868001", "5F3A"}},
       "line 1: \"868001\" (CMEI) is already in pool \"cmei\""},
      {"a value differing in case and blanks",
       "cmei-b",
       {"CMEI", "AppKey"},
       {{"868009", "5F3X"}, {"868010", " 5f3b"}},
       "line 2: \" 5f3b\" (AppKey) is already in pool \"cmei\""},
      {"a value a counter issued",
       "serials",
       {"SN"},
       {{"t1-00001"}},
       "line 1: \"t1-00001\" (SN) is a value of counter \"sn\" (T1-{n:05}, 1 to 100)"},
      {"a value a counter may still give",
       "serials",
       {"SN"},
       {{"T1-00050"}},
       "line 1: \"T1-00050\" (SN) is a value of counter \"sn\" (T1-{n:05}, 1 to 100)"},
      {"twice in the file but for case",
       "cmei-b",
       {"CMEI", "AppKey"},
       {{"A1", "k1"}, {"a1", "k2"}},
       "line 2: \"a1\" (CMEI) is also on line 1"},
  };
  // Every case must fail, because each has a row that clashes with the store or with an earlier
  // row of the same file.
  for (const ImportCase& test : cases) {
    EXPECT_FALSE(store->ImportPool(test.pool, test.columns, test.rows, &error)) << test.what;
    EXPECT_EQ(error, test.error) << test.what;
  }
  // Values of another field, or outside every counter of the field, are fine.
  EXPECT_TRUE(store->ImportPool("serials", {"SN"}, {{"T1-00101"}, {"868001"}}, &error)) << error;
  // None of the refused imports left a "cmei-b" pool behind, so a failed import adds no rows at
  // all.
  std::string none;
  EXPECT_FALSE(store->Status(std::string("cmei-b"), &none));
}

TEST_P(UniqueValuesTest, AClaimThatMeetsATakenValueSkipsItLoudlyAndNeverIssuesIt) {
  auto store = Open();
  std::string error;
  // Two formats that make the same text another way: "1{n:02}" gives 105 for n 5, "{n:03}" for n 105.
  ASSERT_TRUE(store->DefineCounter(SerialCounter("short", "1{n:02}", 5, 5), &error)) << error;
  // The ranges meet only on the text "105": short gives it for n 5 and long gives it for n 105.
  ASSERT_TRUE(store->DefineCounter(SerialCounter("long", "{n:03}", 105, 107), &error)) << error;
  ClaimResult made = store->Claim("u1", {{ClaimRequest::Kind::kCounter, "short"}});
  ASSERT_EQ(made.outcome, ClaimOutcome::kClaimed) << made.message;
  EXPECT_EQ(made.claims[0].values.at(""), "105");
  // Long's first value, "105", is already held, so the claim skips to n 106 and reports the skip
  // instead of failing.
  ClaimResult other = store->Claim("u2", {{ClaimRequest::Kind::kCounter, "long"}});
  ASSERT_EQ(other.outcome, ClaimOutcome::kClaimed) << other.message;
  EXPECT_EQ(other.claims[0].values.at(""), "106");
  EXPECT_EQ(other.skipped, std::vector<std::string>{"counter \"long\" skipped SN \"105\" (n 105): counter \"short\" "
                                                    "(n 5) has it already; it is never issued"});
  // Long's three values 105 to 107 split into 105 voided, 106 claimed and 107 still free.
  SourceStatus status = StatusOf(*store, "long");
  EXPECT_EQ(status.void_count, 1);
  EXPECT_EQ(status.claimed, 1);
  EXPECT_EQ(status.free, 1);
  // The schema holds it too, whatever the code above it does.
  EXPECT_FALSE(ExecuteSqlQuietly(location_, "INSERT INTO issued_values VALUES ('SN', '106', 'pool', 'p', 1)"));
}

// Each TEST_P runs once per backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Stores, UniqueValuesTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace pellar::testing

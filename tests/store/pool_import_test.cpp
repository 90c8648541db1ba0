#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

using PoolImportTest = StoreTest;

struct ImportCase {
  const char* what;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // The exact message expected for the refused import.
  const char* error;
};

TEST_P(PoolImportTest, AnyBadRowRefusesTheWholeImportNamingItsLine) {
  const ImportCase cases[] = {
      {"a value already in the pool",
       {"CMEI", "AppKey"},
       {{"N1", "NK1"}, {"C2", "NK2"}},
       "line 3: \"C2\" (CMEI) is already in pool \"cmei\""},
      {"a value twice in the file",
       {"CMEI", "AppKey"},
       {{"N1", "NK1"}, {"N2", "NK1"}},
       "line 3: \"NK1\" (AppKey) is also on line 2"},
      {"a short row", {"CMEI", "AppKey"}, {{"N1", "NK1"}, {"N2"}}, "line 3: 1 values for 2 columns"},
      {"an empty value", {"CMEI", "AppKey"}, {{"N1", ""}}, "line 2: the value of AppKey is empty"},
      {"other columns", {"CMEI"}, {{"N1"}}, "pool \"cmei\" has the columns [\"CMEI\",\"AppKey\"], the file [\"CMEI\"]"},
      {"a column twice", {"CMEI", "CMEI"}, {{"N1", "N2"}}, "the header names \"CMEI\" twice"},
      {"no columns", {}, {}, "the header names no columns"},
  };
  auto store = Open();
  // After this, pool cmei has the columns CMEI and AppKey and 3 rows; those rows hold the values
  // the cases collide with.
  DefineSources(*store, 10, 3);
  for (const ImportCase& test : cases) {
    std::vector<std::size_t> lines;
    for (std::size_t row = 0; row < test.rows.size(); ++row) lines.push_back(row + 2);  // after the header
    std::string error;
    EXPECT_FALSE(store->ImportPoolWithLines("cmei", test.columns, test.rows, lines, &error)) << test.what;
    EXPECT_EQ(error, test.error) << test.what;
    // The total stays 3 after each case: even the good rows before the bad one were not kept.
    EXPECT_EQ(StatusOf(*store, "cmei").total, 3) << test.what;
  }
  // The same value under another column is another value.
  std::string error;
  // Each of these values is new to its own column, so the row is accepted and free rises from 3 to
  // 4.
  EXPECT_TRUE(store->ImportPool("cmei", {"CMEI", "AppKey"}, {{"K1", "C1"}}, &error)) << error;
  EXPECT_EQ(StatusOf(*store, "cmei").free, 4);
}

TEST_P(PoolImportTest, LargeImportsGoInBatchesAndRowsAreClaimedInFileOrder) {
  auto store = Open();
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < 1000; ++row) rows.push_back({"V" + std::to_string(row)});
  std::string error;
  ASSERT_TRUE(store->ImportPool("big", {"CMEI"}, rows, &error)) << error;
  rows.push_back({"V999"});
  EXPECT_FALSE(store->ImportPool("big", {"CMEI"}, {{"W1"}, {"V999"}}, &error));
  EXPECT_EQ(error, "line 2: \"V999\" (CMEI) is already in pool \"big\"");
  EXPECT_EQ(StatusOf(*store, "big").total, 1000);
  ClaimResult first = store->Claim("u1", {{ClaimRequest::Kind::kPool, "big"}});
  ASSERT_EQ(first.outcome, ClaimOutcome::kClaimed);
  // The first claim gets V0, the file's first row.
  EXPECT_EQ(first.claims[0].values.at("CMEI"), "V0");
  auto columns = store->PoolColumns("big", &error);
  ASSERT_TRUE(columns);
  EXPECT_EQ(*columns, std::vector<std::string>{"CMEI"});
  EXPECT_FALSE(store->PoolColumns("none", &error));
  EXPECT_EQ(error, "there is no pool \"none\" in the store");
}

INSTANTIATE_TEST_SUITE_P(Stores, PoolImportTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

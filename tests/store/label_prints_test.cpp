// Each print of a unit's label, the first and every reprint, on both stores.
#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

using LabelPrintsTest = StoreTest;

// Builds a row with fixed defaults: fate "printed", no detail, job "12", printer "zebra", one
// copy, template hash "5ha", and an empty document, user and reason; each test overrides only the
// fields it checks.
LabelPrintRow Print(const std::string& id, const std::string& unit_id, const std::string& kind, const std::string& at) {
  return {id, unit_id, kind, at, "printed", "", "12", "zebra", 1, "5ha", "", "", ""};
}

// Two prints of one unit come back in the order of their times. A second delivery of the same row
// (same id) adds nothing.
TEST_P(LabelPrintsTest, EveryPrintIsKeptWithItsDocumentAndAReprintWithWhoAndWhy) {
  auto store = Open();
  std::string error;
  UnitRow unit = RunningUnit("u1", "r1");
  ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
  ASSERT_TRUE(store->EndUnit(Ended(unit, "passed", "SN-0001"), {}, &error)) << error;

  LabelPrintRow first = Print("p1", "u1", kLabelFirst, "2026-12-14T10:00:00.000Z");
  first.fate = "printer-away";
  first.detail = "printer zebra is away";
  // A PDF's bytes: a NUL, bytes that are no UTF-8.
  first.document = std::string("%PDF-1.4\n\0\xff\xfe end", 16);
  // The document is built with an explicit length of 16 so that it keeps everything after the
  // embedded NUL; the stores must return these bytes unchanged.
  ASSERT_TRUE(store->RecordLabelPrint(first, &error)) << error;
  ASSERT_TRUE(store->RecordLabelPrint(first, &error)) << error;  // delivered twice: one row
  LabelPrintRow again = Print("p2", "u1", kLabelReprint, "2026-12-14T10:05:00.000Z");
  again.document = first.document;
  again.copies = 3;
  again.user = "quality";
  again.reason = "the first one did not print";
  ASSERT_TRUE(store->RecordLabelPrint(again, &error)) << error;

  auto prints = store->LabelPrints("u1", &error);
  ASSERT_TRUE(prints) << error;
  // Two rows, not three: the duplicate delivery of p1 was absorbed.
  ASSERT_EQ(prints->size(), 2U);
  const LabelPrintRow& kept = prints->at(0);
  EXPECT_EQ(kept.kind, kLabelFirst);
  EXPECT_EQ(kept.fate, "printer-away");
  EXPECT_EQ(kept.detail, "printer zebra is away");
  EXPECT_EQ(kept.document, first.document);
  EXPECT_EQ(kept.job, "12");
  EXPECT_EQ(kept.template_sha256, "5ha");
  const LabelPrintRow& reprint = prints->at(1);
  EXPECT_EQ(reprint.kind, kLabelReprint);
  EXPECT_EQ(reprint.copies, 3);
  EXPECT_EQ(reprint.user, "quality");
  EXPECT_EQ(reprint.reason, "the first one did not print");
  EXPECT_EQ(reprint.at, "2026-12-14T10:05:00.000Z");
  // The default holds one empty row, so a failed call gives a non-empty vector and fails the
  // check; only a successful empty answer passes.
  EXPECT_TRUE(store->LabelPrints("u9", &error).value_or(std::vector<LabelPrintRow>{{}}).empty());
}

TEST_P(LabelPrintsTest, APrintOfAnUnknownUnitOrAReprintWithoutItsReasonIsRefused) {
  auto store = Open();
  std::string error;
  // A print for a unit that was never started is refused, with a message naming it.
  EXPECT_FALSE(store->RecordLabelPrint(Print("p1", "u9", kLabelFirst, "2026-12-14T10:00:00.000Z"), &error));
  EXPECT_EQ(error, "there is no unit u9 in the store");
  UnitRow unit = RunningUnit("u1", "r1");
  ASSERT_TRUE(store->StartUnit(unit, &error)) << error;
  LabelPrintRow reprint = Print("p2", "u1", kLabelReprint, "2026-12-14T10:00:00.000Z");
  reprint.user = "quality";
  // A reprint with a user but no reason is refused.
  EXPECT_FALSE(store->RecordLabelPrint(reprint, &error));
  // The refused reprint left no row behind.
  EXPECT_TRUE(store->LabelPrints("u1", &error).value().empty());
}

// Every test here runs once on SQLite and once on Postgres.
INSTANTIATE_TEST_SUITE_P(Stores, LabelPrintsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pellar::testing

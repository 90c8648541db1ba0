// A good unit's label printed again: the same document, who asked and why kept in the store, on
// both stores; refused for a unit that is not known, did not pass or has no label, and without a
// reason.
#include "station/label_reprint.h"
#include <algorithm>

#include "cli/cli_run.h"
#include "store/store_fixture.h"
#include "support/fake_printer.h"

namespace pellar::testing {
namespace {

class LabelReprintTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store_ = Open();
    // SN-1 passed and its label did not print; SN-2 failed; SN-3 passed on a station without labels.
    Unit("u1", "passed", "SN-1");
    Unit("u2", "failed", "SN-2");
    Unit("u3", "passed", "SN-3");
    std::string error;
    LabelPrintRow first{"p1",
                        "u1",
                        kLabelFirst,
                        "2026-01-01T10:00:00.000Z",
                        "printer-away",
                        "away",
                        "",
                        "q1",
                        2,
                        "5ha",
                        "^XA^FDSN-1^FS^XZ",
                        "",
                        ""};
    EXPECT_TRUE(store_->RecordLabelPrint(first, &error)) << error;
  }
  void Unit(const std::string& id, const std::string& result, const std::string& sn) {
    std::string error;
    UnitRow unit = RunningUnit(id, "r1");
    EXPECT_TRUE(store_->StartUnit(unit, &error)) << error;
    EXPECT_TRUE(store_->EndUnit(Ended(unit, result, sn), {}, &error)) << error;
  }
  ReprintResult Reprint(const ReprintRequest& request) {
    return ReprintLabel(*store_, request, PrinterFactory(printer_));
  }
  std::vector<LabelPrintRow> Prints(const std::string& unit) {
    std::string error;
    return store_->LabelPrints(unit, &error).value_or(std::vector<LabelPrintRow>{});
  }

  std::unique_ptr<UnitStore> store_;
  std::shared_ptr<FakePrinter> printer_ = std::make_shared<FakePrinter>();
};

TEST_P(LabelReprintTest, TheSameLabelIsPrintedAgainAndWhoWhenAndWhyAreKept) {
  const ReprintResult result = Reprint({"SN-1", "the first one did not print", "", 0, "quality"});
  EXPECT_EQ(result.outcome, ReprintResult::Outcome::kPrinted) << result.message;
  EXPECT_EQ(result.message, "label of SN-1 printed again on q1 (2 copies)");
  ASSERT_EQ(printer_->Jobs().size(), 1U);
  EXPECT_EQ(printer_->Jobs()[0].document, "^XA^FDSN-1^FS^XZ");
  EXPECT_EQ(printer_->Jobs()[0].copies, 2);
  std::vector<LabelPrintRow> prints = Prints("u1");
  ASSERT_EQ(prints.size(), 2U);
  const LabelPrintRow& reprint = prints[1];  // the first print is from the day before
  EXPECT_EQ(reprint.kind, kLabelReprint);
  EXPECT_EQ(reprint.fate, "printed");
  EXPECT_EQ(reprint.user, "quality");
  EXPECT_EQ(reprint.reason, "the first one did not print");
  EXPECT_EQ(reprint.document, "^XA^FDSN-1^FS^XZ");
  EXPECT_EQ(reprint.template_sha256, "5ha");
  EXPECT_FALSE(reprint.at.empty());

  // Another printer, one copy: a reprint that does not print is kept as well.
  printer_->fate = PrintFate::kAway;
  const ReprintResult away = Reprint({"SN-1", "label damaged", "socket://127.0.0.1:9", 1, "quality"});
  EXPECT_EQ(away.outcome, ReprintResult::Outcome::kNotPrinted);
  EXPECT_EQ(away.message,
            "label of SN-1 not printed on socket://127.0.0.1:9: printer zebra is away: connection refused");
  prints = Prints("u1");
  ASSERT_EQ(prints.size(), 3U);
  // Two reprints in one millisecond may come in either order: the one sent elsewhere is found by it.
  auto elsewhere = std::find_if(prints.begin(), prints.end(),
                                [](const LabelPrintRow& print) { return print.printer == "socket://127.0.0.1:9"; });
  ASSERT_NE(elsewhere, prints.end());
  EXPECT_EQ(elsewhere->copies, 1);
  EXPECT_EQ(elsewhere->fate, "printer-away");
}

TEST_P(LabelReprintTest, WhatCannotBeReprintedIsRefusedAndNothingPrinted) {
  const std::pair<ReprintRequest, std::string> cases[] = {
      {{"SN-9", "why", "", 0, "quality"}, "no unit in " + store_->Describe() + " has the serial number SN-9"},
      {{"SN-2", "why", "", 0, "quality"}, "unit SN-2 did not pass (failed): it gets no label"},
      {{"SN-3", "why", "", 0, "quality"}, "unit SN-3 (u3) has no label in the store: its station printed none"},
      {{"SN-1", " ", "", 0, "quality"}, "a reprint needs its reason: --reason TEXT"},
  };
  for (const auto& [request, message] : cases) {
    const ReprintResult result = Reprint(request);
    EXPECT_EQ(result.outcome, ReprintResult::Outcome::kRefused) << request.sn;
    EXPECT_EQ(result.message, message);
  }
  EXPECT_TRUE(printer_->Jobs().empty());
  EXPECT_EQ(Prints("u1").size(), 1U);
}

// The command: its exit statuses and messages; the system user is who asked.
TEST_P(LabelReprintTest, TheCommandSaysWhatBecameOfTheReprint) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // what it starts with
  };
  const Case cases[] = {
      {{"label", "reprint", "SN-9", "--reason", "why"}, 1, "pellar-cli: no unit in "},
      {{"label", "reprint", "SN-2", "--reason", "why"}, 1, "pellar-cli: unit SN-2 did not pass (failed)"},
      {{"label", "reprint", "SN-1"}, 2, "--reason is required"},
      {{"label", "reprint", "SN-1", "--reason", ""}, 2, "--reason: takes a reason, not \"\""},
      {{"label", "reprint", "SN-1", "--reason", "why", "--copies", "0"}, 2, "--copies"},
      // The printer nobody listens on: the reprint is kept, not printed.
      {{"label", "reprint", "SN-1", "--reason", "why", "--printer", "socket://127.0.0.1:9"},
       1,
       "pellar-cli: label of SN-1 not printed on socket://127.0.0.1:9: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--store", location_});
    const CliRun run = RunPellarCli(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  std::vector<LabelPrintRow> prints = Prints("u1");
  ASSERT_EQ(prints.size(), 2U);
  EXPECT_EQ(prints[1].user, SystemUserName());
  EXPECT_EQ(prints[1].reason, "why");
  EXPECT_EQ(prints[1].kind, kLabelReprint);
}

INSTANTIATE_TEST_SUITE_P(Stores, LabelReprintTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace pellar::testing

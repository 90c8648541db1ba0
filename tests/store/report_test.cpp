// The report's figures on a small store made through the store's own interface, on both back
// ends, with answers known beforehand: a bad socket flagged, a poor but small slot and a slightly
// lower one not, a hub port with two bad sockets under it, and a device's attempts counted once.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "base/process_identity.h"
#include "record/unit_record.h"
#include "report/report_figures.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "store/store_fixture.h"

namespace pellar::testing {
namespace {

// A slot's units for the store: `failing` of `units` fail their first (and only) attempt.
struct SlotPlan {
  const char* port;
  const char* label;
  int units;
  int failing;
};

constexpr SlotPlan kSlots[] = {
    {"1-1.1", "A1", 40, 0},  {"1-1.2", "A2", 10, 10},                           // too few units to be tested
    {"1-1.3", "A3", 30, 2},  {"1-1.4", "A4", 40, 0},  {"1-2.1", "B1", 30, 15},  // a bad socket
    {"1-2.2", "B2", 40, 1},  {"1-2.3", "B3", 40, 1},  {"1-2.4", "B4", 40, 0},
    {"1-3.1", "C1", 25, 12}, {"1-3.2", "C2", 25, 12},  // two bad sockets on one hub port
    {"1-3.3", "C3", 40, 1},
};

class ReportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store_ = Open();
    std::string error;
    ASSERT_TRUE(store_->BeginRun(run_, &error)) << error;
  }

  // An attempt, started a second after the one before, ended 30 s after its start.
  UnitRow Attempt(const std::string& port, const std::string& label, const std::string& device_unit, int attempt) {
    UnitRow unit = RunningUnit(NewUuid(), run_.run_id, port);
    unit.station = run_.station;
    unit.label = label;
    unit.device_unit = device_unit.empty() ? unit.id : device_unit;
    unit.attempt = attempt;
    unit.started = IsoTimeUtc(clock_ms_);
    unit.ended = IsoTimeUtc(clock_ms_ + 30000);
    clock_ms_ += 1000;
    return unit;
  }

  void Store(UnitRow unit, UnitResult result, const std::string& sn = "", const std::string& rework_of = "") {
    std::string error;
    const std::string ended = unit.ended;
    unit.ended.clear();
    ASSERT_TRUE(store_->StartUnit(unit, &error)) << error;
    unit.ended = ended;
    unit.result = result;
    unit.code = result == UnitResult::kPassed ? FailureCode::kNone : FailureCode::kDataRefused;
    unit.sn = sn;
    unit.rework_of = rework_of;
    ASSERT_TRUE(store_->EndUnit(unit, {}, &error)) << error;
  }

  void StoreSlots() {
    for (const SlotPlan& slot : kSlots)
      for (int unit = 0; unit < slot.units; ++unit)
        Store(Attempt(slot.port, slot.label, "", 1), unit < slot.failing ? UnitResult::kFailed : UnitResult::kPassed);
  }

  ReportFigures Figures(const ReportFilter& filter = {}) {
    std::string error;
    std::optional<ReportRows> rows = store_->Report(filter, &error);
    EXPECT_TRUE(rows) << error;
    auto sources = store_->Status(std::nullopt, &error);
    EXPECT_TRUE(sources) << error;
    return MakeReportFigures(rows.value_or(ReportRows{}), sources.value_or(std::vector<SourceStatus>{}), filter);
  }

  StationRun run_ = ThisRun("line3");
  std::unique_ptr<UnitStore> store_;
  double clock_ms_ = 1'796'000'000'000.0;  // 2026-11-29
};

const SlotFigures& SlotAt(const ReportFigures& report, const std::string& port) {
  auto slot = std::find_if(report.slots.begin(), report.slots.end(),
                           [&port](const SlotFigures& figures) { return figures.port == port; });
  EXPECT_NE(slot, report.slots.end()) << port;
  return *slot;
}

TEST_P(ReportTest, ABadSocketAndTheHubPortUnderTwoOfThemAreFlaggedAndNoOtherSlot) {
  StoreSlots();
  const ReportFigures report = Figures();
  ASSERT_EQ(report.slots.size(), std::size(kSlots));
  for (const SlotPlan& plan : kSlots) {
    const SlotFigures& slot = SlotAt(report, plan.port);
    const bool bad = plan.failing * 4 > plan.units && plan.units >= kFlagMinUnits;
    EXPECT_EQ(slot.flagged, bad) << plan.port << " p " << slot.p.value_or(-1);
    EXPECT_EQ(slot.label, plan.label);
    EXPECT_EQ(slot.yields.units, plan.units);
    EXPECT_EQ(slot.hub, std::string(plan.port).substr(0, 3));
  }
  EXPECT_FALSE(SlotAt(report, "1-1.2").p) << "a slot of fewer than 20 units is not tested";
  EXPECT_NE(SlotAt(report, "1-2.1").why.find("first-pass yield 50.0% of 30 units"), std::string::npos)
      << SlotAt(report, "1-2.1").why;
  ASSERT_EQ(report.hubs.size(), 1U);
  EXPECT_EQ(report.hubs[0].hub, "1-3");
  EXPECT_EQ(report.hubs[0].slots, (std::vector<std::string>{"C1", "C2"}));
  ASSERT_FALSE(report.failures.empty());
  EXPECT_EQ(report.failures[0].code, "data-refused");
  EXPECT_EQ(report.failures[0].count, 54);
  EXPECT_DOUBLE_EQ(report.failures.back().cumulative, 1.0);
  ASSERT_TRUE(report.cycle_p50_seconds);
  EXPECT_NEAR(*report.cycle_p50_seconds, 30.0, 0.01);
}

// A retry on the same device, and a rework that comes back with its SN in another slot, are
// attempts of one unit: counted once, its first attempt for first pass and its last for final.
TEST_P(ReportTest, AttemptsOfOneDeviceAreOneUnit) {
  UnitRow first = Attempt("1-1.1", "A1", "", 1);
  const std::string device = first.id;
  Store(first, UnitResult::kFailed);
  Store(Attempt("1-1.1", "A1", device, 2), UnitResult::kPassed, "SN-7");
  Store(Attempt("1-1.2", "A2", "", 1), UnitResult::kPassed, "SN-7", device);  // a rework, days later
  Store(Attempt("1-1.2", "A2", "", 1), UnitResult::kPassed, "SN-8");

  std::string error;
  auto units = store_->Units({}, &error);
  ASSERT_TRUE(units) << error;
  EXPECT_EQ(units->at(2).device_unit, device);
  EXPECT_EQ(units->at(2).attempt, 3);

  const ReportFigures report = Figures();
  EXPECT_EQ(report.yields.units, 2);
  EXPECT_EQ(report.yields.attempts, 4);
  EXPECT_EQ(report.yields.first_passed, 1);
  EXPECT_EQ(report.yields.final_passed, 2);
  EXPECT_EQ(report.yields.reworks, 1);
  EXPECT_EQ(SlotAt(report, "1-1.1").yields.units, 1) << "a unit belongs to the slot of its first attempt";
}

TEST_P(ReportTest, TheWindowAndTheStationLimitWhatIsCounted) {
  StoreSlots();
  ReportFilter shift;
  shift.since = IsoTimeUtc(1'796'000'000'000.0 + 40'000);  // after A1's 40 units
  shift.until = IsoTimeUtc(1'796'000'000'000.0 + 50'000);  // A2's 10 failing units
  const ReportFigures report = Figures(shift);
  EXPECT_EQ(report.yields.units, 10);
  EXPECT_EQ(report.yields.first_passed, 0);
  ReportFilter other;
  other.station = "line4";
  EXPECT_EQ(Figures(other).yields.units, 0);
  const nlohmann::ordered_json json = ReportJson(report);
  for (const char* key : {"schema", "since", "until", "units", "attempts", "first_pass_yield", "final_yield",
                          "stations", "slots", "failures", "hours", "profiles", "sources"})
    EXPECT_TRUE(json.contains(key)) << key;
  EXPECT_EQ(json["slots"][0]["label"], "A2");
}

// A window or a station that takes only some of a device's attempts counts the device by those:
// the first of them for first pass, the last for final. Devices retried across the window's
// edges or on two stations are counted from their attempts, the rest from their summary rows.
TEST_P(ReportTest, AWindowOrStationThatCutsADevicesAttemptsCountsOnlyThose) {
  const double start = clock_ms_;
  UnitRow x = Attempt("1-1.1", "A1", "", 1);  // at 0 s: fails, passes on its retry at 1 s
  Store(x, UnitResult::kFailed);
  Store(Attempt("1-1.1", "A1", x.id, 2), UnitResult::kPassed);
  Store(Attempt("1-1.2", "A2", "", 1), UnitResult::kPassed);  // at 2 s
  UnitRow z = Attempt("1-1.3", "A3", "", 1);                  // at 3 s on line3, at 4 s on line4
  Store(z, UnitResult::kFailed);
  UnitRow moved = Attempt("1-2.1", "B1", z.id, 2);
  moved.station = "line4";
  Store(moved, UnitResult::kPassed);

  struct Case {
    const char* what;
    std::optional<double> since_s, until_s;
    std::optional<std::string> station;
    std::int64_t units, attempts, first_passed, final_passed, reworks;
  };
  const Case cases[] = {
      {"everything", {}, {}, {}, 3, 5, 1, 3, 2},           {"from the first retry on", 1, {}, {}, 3, 4, 2, 3, 1},
      {"up to the first retry", {}, 1, {}, 1, 1, 0, 0, 0}, {"line4 alone", {}, {}, "line4", 1, 1, 1, 1, 0},
      {"line3 alone", {}, {}, "line3", 3, 4, 1, 2, 1},
  };
  for (const Case& c : cases) {
    ReportFilter filter;
    if (c.since_s) filter.since = IsoTimeUtc(start + *c.since_s * 1000);
    if (c.until_s) filter.until = IsoTimeUtc(start + *c.until_s * 1000);
    filter.station = c.station;
    const ReportFigures report = Figures(filter);
    EXPECT_EQ(report.yields.units, c.units) << c.what;
    EXPECT_EQ(report.yields.attempts, c.attempts) << c.what;
    EXPECT_EQ(report.yields.first_passed, c.first_passed) << c.what;
    EXPECT_EQ(report.yields.final_passed, c.final_passed) << c.what;
    EXPECT_EQ(report.yields.reworks, c.reworks) << c.what;
    ASSERT_EQ(report.profiles.size(), 1U) << c.what;
    EXPECT_EQ(report.profiles[0].units, c.units) << c.what;
    EXPECT_EQ(report.profiles[0].attempts, c.attempts) << c.what;
  }
}

// Every figure the page shows is marked with where --json has it; each must read as the JSON's
// value (percentages to their one decimal), the page's main figures must all be marked, and the page
// must fetch nothing: no script, no stylesheet or import, no address of another place.
TEST_P(ReportTest, TheHtmlShowsTheJsonsFiguresAndFetchesNothing) {
  StoreSlots();
  const ReportFigures report = Figures();
  const std::string html = ReportHtml(report);
  const nlohmann::ordered_json json = ReportJson(report);
  std::set<std::string> marked;
  const std::regex mark(R"re(data-json="([^"]*)"[^>]*>([^<]*)<)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), mark); it != std::sregex_iterator(); ++it) {
    const std::string pointer = (*it)[1], shown = (*it)[2];
    marked.insert(pointer);
    const nlohmann::ordered_json& value = json.at(nlohmann::ordered_json::json_pointer(pointer));
    ASSERT_TRUE(value.is_number()) << pointer;
    const bool percent = !shown.empty() && shown.back() == '%';
    const double read = std::stod(shown) / (percent ? 100.0 : 1.0);
    EXPECT_NEAR(read, value.get<double>(), percent ? 0.0005 + 1e-9 : 0.05 + 1e-9) << pointer << " shows " << shown;
    if (!percent && value.is_number_integer()) {
      EXPECT_EQ(shown, value.dump()) << pointer;
    }
  }
  std::vector<std::string> expected = {"/units",
                                       "/attempts",
                                       "/first_pass_yield",
                                       "/final_yield",
                                       "/reworks",
                                       "/stations/0/units",
                                       "/stations/0/first_pass_yield",
                                       "/cycle_seconds/p50",
                                       "/cycle_seconds/p95"};
  for (std::size_t i = 0; i < json["slots"].size(); ++i)
    expected.push_back("/slots/" + std::to_string(i) + "/first_pass_yield");
  for (std::size_t i = 0; i < json["failures"].size(); ++i)
    for (const char* key : {"/count", "/share", "/cumulative"})
      expected.push_back("/failures/" + std::to_string(i) + key);
  for (const std::string& pointer : expected) EXPECT_TRUE(marked.count(pointer)) << pointer << " is not marked";

  for (const char* fetches : {"<script", "<link", "@import", "<iframe", "<object", "<embed"})
    EXPECT_EQ(html.find(fetches), std::string::npos) << fetches;
  const std::regex address(R"re((src|href)\s*=\s*["']?\s*(https?:)?//|url\(\s*["']?\s*(https?:)?//)re",
                           std::regex::icase);
  EXPECT_FALSE(std::regex_search(html, address));
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

// The one-sided Fisher exact test against values worked by hand.
TEST(FisherTest, TheUpperTailOfTheHypergeometric) {
  struct Case {
    std::int64_t total, failures, drawn, failed;
    double p;
  };
  const Case cases[] = {
      {10, 5, 5, 5, 1.0 / 252},   // every failure in the slot: one way of C(10,5)
      {10, 5, 5, 0, 1.0},         // no failure: certain
      {10, 5, 5, 4, 26.0 / 252},  // 4 or 5: (C(5,4)C(5,1) + 1) / 252
      {20, 0, 10, 0, 1.0},        // a station without failures
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FisherUpperTail(c.total, c.failures, c.drawn, c.failed), c.p, 1e-12)
        << c.total << " " << c.failures << " " << c.drawn << " " << c.failed;
}

// The reason a slot is flagged names its p; one too small for a double is not "p = 0".
TEST(FlagReasonTest, NamesThePOrItsBoundWhenItUnderflows) {
  struct Case {
    std::int64_t slot_units, slot_failed, rest_units;
    std::string p_text;
  };
  const Case cases[] = {
      {30, 15, 300, "p = 4.7e-18"},
      {2000, 2000, 20000, "p < 1e-300"},  // 1 / C(22000, 2000): far below a double's range
  };
  for (const Case& c : cases) {
    ReportRows rows;
    rows.slot_counts = {{"line3", "1-1.1", "A1", c.slot_units, c.slot_units, c.slot_units - c.slot_failed,
                         c.slot_units - c.slot_failed, 0},
                        {"line3", "1-1.2", "A2", c.rest_units, c.rest_units, c.rest_units, c.rest_units, 0}};
    const ReportFigures report = MakeReportFigures(rows, {}, {});
    ASSERT_TRUE(report.slots[0].flagged) << c.p_text;
    EXPECT_NE(report.slots[0].why.find("(one-sided Fisher exact test, " + c.p_text + ")"), std::string::npos)
        << report.slots[0].why;
  }
}

TEST(HubTest, APortHangsOnItsParent) {
  EXPECT_EQ(HubOf("1-1.3"), "1-1");
  EXPECT_EQ(HubOf("1-2.4.1"), "1-2.4");
  EXPECT_EQ(HubOf("1-2"), "1");
  EXPECT_EQ(HubOf("sim:0"), "sim:0");
}

}  // namespace
}  // namespace pellar::testing

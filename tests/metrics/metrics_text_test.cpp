/*
 * Checks the text that the metrics endpoint serves. A MetricsBoard takes StationEvents and slot
 * snapshots and yields Figures, which MetricsText writes as OpenMetrics or as Prometheus text.
 * FormatFor chooses between the two formats from an Accept header. Ended units are counted in
 * pellar_units_total by slot, port, result and code, and they feed a cumulative duration
 * histogram; Look records slot states and figures for the store and the sources. Other tests cover
 * escaping of label values, parsing of the listen address, and the start error when the port is
 * taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/metrics_board.h"
#include "metrics/metrics_server.h"
#include "metrics/metrics_text.h"

namespace pellar {
namespace {

// Slot and port are both set to port. The board is expected to show a non-empty label as the slot
// instead, as in slot="A1" with port="1-1.1".
StationEvent Ended(const std::string& port, const std::string& label, UnitState state, FailureCode code,
                   double seconds) {
  StationEvent event{StationEvent::Kind::kEnded, {}, ""};
  event.unit.slot = port;
  event.unit.port = port;
  event.unit.label = label;
  event.unit.state = state;
  event.unit.code = code;
  event.unit.elapsed_seconds = seconds;
  return event;
}

// Matching up to the newline keeps a count of 1 from matching a line whose count is 12.
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

struct ExpositionCase {
  const char* name;
  std::vector<StationEvent> ended;
  std::vector<std::string> lines;  // each must be in the OpenMetrics text
};

TEST(MetricsTextTest, EndedUnitsAreCountedPerSlotResultAndCode) {
  // The third case has durations 4, 4, 7 and 700, which give the sum 715.0 and the count 4.
  const std::vector<ExpositionCase> cases = {
      {"nothing yet",
       {},
       {"# TYPE pellar_units counter", "pellar_unit_duration_seconds_bucket{station=\"s1\",le=\"+Inf\"} 0",
        "pellar_unit_duration_seconds_count{station=\"s1\"} 0"}},
      {"a label names the slot, a passed unit has code none",
       {Ended("1-1.1", "A1", UnitState::kPassed, FailureCode::kNone, 12)},
       {"pellar_units_total{station=\"s1\",slot=\"A1\",port=\"1-1.1\",result=\"passed\",code=\"none\"} 1"}},
      {"each attempt counts once; codes apart",
       {Ended("1-2", "", UnitState::kFailed, FailureCode::kDataRefused, 4),
        Ended("1-2", "", UnitState::kFailed, FailureCode::kDataRefused, 4),
        Ended("1-2", "", UnitState::kUnplugged, FailureCode::kUnplugged, 7),
        Ended("1-2", "", UnitState::kCancelled, FailureCode::kCancelled, 700)},
       {"pellar_units_total{station=\"s1\",slot=\"1-2\",port=\"1-2\",result=\"failed\",code=\"data-refused\"} 2",
        "pellar_units_total{station=\"s1\",slot=\"1-2\",port=\"1-2\",result=\"unplugged\",code=\"unplugged\"} 1",
        "pellar_units_total{station=\"s1\",slot=\"1-2\",port=\"1-2\",result=\"cancelled\",code=\"cancelled\"} 1",
        // Buckets are cumulative; 700 s is beyond the last bound, in +Inf only; 5 s is in le=5.
        "pellar_unit_duration_seconds_bucket{station=\"s1\",le=\"5.0\"} 2",
        "pellar_unit_duration_seconds_bucket{station=\"s1\",le=\"10.0\"} 3",
        "pellar_unit_duration_seconds_bucket{station=\"s1\",le=\"600.0\"} 3",
        "pellar_unit_duration_seconds_bucket{station=\"s1\",le=\"+Inf\"} 4",
        "pellar_unit_duration_seconds_sum{station=\"s1\"} 715.0",
        "pellar_unit_duration_seconds_count{station=\"s1\"} 4"}},
      {"a unit of exactly a bound's seconds is in that bucket",
       {Ended("1-3", "", UnitState::kPassed, FailureCode::kNone, 5)},
       {"pellar_unit_duration_seconds_bucket{station=\"s1\",le=\"5.0\"} 1"}},
  };
  for (const ExpositionCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets a new board, so counts do not carry over from one case to the next.
    MetricsBoard board("s1", nullptr);
    for (const StationEvent& event : test.ended) board.OnEvent(event);
    const std::string text = MetricsText(board.Figures(), MetricsFormat::kOpenMetrics);
    for (const std::string& line : test.lines) EXPECT_TRUE(Has(text, line)) << line << "\nin:\n" << text;
  }
}

TEST(MetricsTextTest, TheTwoFormatsDifferWhereTheyMust) {
  MetricsBoard board("s1", nullptr);
  board.OnEvent(Ended("1-1", "", UnitState::kPassed, FailureCode::kNone, 1));
  const std::string open = MetricsText(board.Figures(), MetricsFormat::kOpenMetrics);
  const std::string plain = MetricsText(board.Figures(), MetricsFormat::kPrometheus);
  EXPECT_TRUE(open.ends_with("# EOF\n"));
  EXPECT_EQ(plain.find("# EOF"), std::string::npos);
  // A counter's family drops "_total" in OpenMetrics only; a unit line is OpenMetrics' own.
  EXPECT_TRUE(Has(open, "# TYPE pellar_units counter"));
  EXPECT_TRUE(Has(plain, "# TYPE pellar_units_total counter"));
  EXPECT_TRUE(Has(open, "# UNIT pellar_unit_duration_seconds seconds"));
  EXPECT_EQ(plain.find("# UNIT"), std::string::npos);

  // The first header puts OpenMetrics first; the second ranks plain text highest; an empty header
  // falls back to Prometheus text.
  const std::pair<const char*, MetricsFormat> accepts[] = {
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
       "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       MetricsFormat::kOpenMetrics},
      {"text/plain;version=0.0.4;q=1,*/*;q=0.1", MetricsFormat::kPrometheus},
      {"", MetricsFormat::kPrometheus}};
  for (const auto& [accept, format] : accepts) EXPECT_EQ(FormatFor(accept), format) << accept;
}

TEST(MetricsTextTest, LabelValuesAreEscaped) {
  // Quote, backslash and newline are escaped with a backslash, and other characters, non-ASCII
  // ones included, pass through unchanged.
  const std::pair<const char*, const char*> values[] = {
      {"plain", "plain"}, {"a\"b", "a\\\"b"}, {"c:\\d", "c:\\\\d"}, {"two\nlines", "two\\nlines"}, {"插座", "插座"}};
  for (const auto& [value, escaped] : values) EXPECT_EQ(EscapeLabelValue(value), escaped) << value;

  // The station name goes through the same escaping as every other label value.
  MetricsBoard board("line \"2\"\n", nullptr);
  board.OnEvent(Ended("1-1", "A\\1", UnitState::kPassed, FailureCode::kNone, 1));
  const std::string text = MetricsText(board.Figures(), MetricsFormat::kOpenMetrics);
  EXPECT_TRUE(
      Has(text, R"(pellar_units_total{station="line \"2\"\n",slot="A\\1",port="1-1",result="passed",code="none"} 1)"))
      << text;
}

TEST(MetricsTextTest, SlotsStoreAndRecordFollowWhatTheFrontSaw) {
  MetricsBoard board("s1", nullptr);
  std::vector<UnitSnapshot> slots(3);
  slots[0].state = UnitState::kRunning;
  slots[1].state = UnitState::kRunning;
  slots[2].state = UnitState::kEmpty;
  StoreView view;
  view.state.factory = true;
  view.state.connected = false;
  // The source figures 1000 and 990 should print as 990 left and 10 used, their difference.
  view.sources = {{{"counter", "sn"}, 1000, 990}};
  board.Look(slots, false, &view);
  const std::string text = MetricsText(board.Figures(), MetricsFormat::kPrometheus);
  // A state with no slots in it, passed here, still prints with a count of 0.
  for (const char* line :
       {"pellar_slots{station=\"s1\",state=\"running\"} 2", "pellar_slots{station=\"s1\",state=\"empty\"} 1",
        "pellar_slots{station=\"s1\",state=\"passed\"} 0",
        "pellar_source_values{station=\"s1\",source=\"sn\",state=\"left\"} 990",
        "pellar_source_values{station=\"s1\",source=\"sn\",state=\"used\"} 10", "pellar_store_up{station=\"s1\"} 0",
        "pellar_record_writable{station=\"s1\"} 0"})
    EXPECT_TRUE(Has(text, line)) << line << "\nin:\n" << text;
}

TEST(MetricsAddressTest, HostDefaultsToLoopbackAndBadAddressesAreRefused) {
  struct Case {
    const char* text;
    const char* host;  // null: refused
    int port;
  };
  const Case cases[] = {{"9464", "127.0.0.1", 9464},   {":9464", "127.0.0.1", 9464},
                        {"0.0.0.0:80", "0.0.0.0", 80}, {"[::1]:9464", "::1", 9464},
                        {"host:0", nullptr, 0},        {"host:65536", nullptr, 0},
                        {"host:", nullptr, 0},         {"host:9x", nullptr, 0},
                        {"[::1]9464", nullptr, 0},     {"", nullptr, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    std::string error;
    const std::optional<MetricsAddress> address = ParseMetricsAddress(test.text, &error);
    ASSERT_EQ(address.has_value(), test.host != nullptr) << error;
    if (!address) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(address->host, test.host);
    EXPECT_EQ(address->port, test.port);
  }
}

TEST(MetricsServerTest, APortTakenIsAClearStartError) {
  MetricsBoard board("s1", nullptr);
  MetricsServer first(board);
  std::string error;
  // Port 0 lets the first server take a free port, which port() reads back. The second server asks
  // for that same port and must fail with "taken" in its error.
  ASSERT_TRUE(first.Start({"127.0.0.1", 0}, &error)) << error;
  MetricsServer second(board);
  EXPECT_FALSE(second.Start({"127.0.0.1", first.port()}, &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
}

}  // namespace
}  // namespace pellar

// A good unit's label on the station: printed once its pass is kept, never for a unit that did
// not pass, its fate in the slot, the record and the store, and none lost when the station ends.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/base64_text.h"
#include "station/label_queue.h"
#include "station/provisioning_station_fixture.h"
#include "support/fake_printer.h"
#include "support/print_listener.h"
#include "support/sqlite_query.h"

namespace pellar::testing {
namespace {

constexpr const char* kTemplate = "^XA^FD{SN}|{CMEI}|{AppKey}|{unit_id}|{label}|{release}|{date}^FS^XZ";

class StationLabel : public ProvisioningStationTest {
 protected:
  // The profile's options with a label of two copies, printed on `printer_`.
  StationOptions LabelOptions(SimBench& bench) {
    StationOptions options = ProfileOptions(bench);
    auto plan = std::make_shared<ProvisionPlan>(*options.plan);
    LabelSpec spec;
    spec.template_path = folder_.Path("label.zpl");
    spec.template_text = kTemplate;
    spec.template_sha256 = "5ha";
    spec.printer = "socket://127.0.0.1:9100";
    spec.copies = 2;
    plan->label_step = spec;
    options.plan = plan;
    options.label_printer = PrinterFactory(printer_);
    return options;
  }

  // The record's label lines by unit, and its unit lines by port.
  std::map<std::string, std::vector<nlohmann::json>> LabelLines() {
    std::map<std::string, std::vector<nlohmann::json>> by_unit;
    for (const auto& line : ReadJsonLines(folder_.Path("record.jsonl")))
      if (line.contains("label_print")) by_unit[line["unit_id"]].push_back(line["label_print"]);
    return by_unit;
  }
  std::map<std::string, nlohmann::json> UnitLines() {
    std::map<std::string, nlohmann::json> by_port;
    for (const auto& line : ReadJsonLines(folder_.Path("record.jsonl")))
      if (line.contains("port")) by_port[line["port"]] = line;
    return by_port;
  }
  std::vector<std::string> StoredPrints(const std::string& columns) {
    return Query(folder_.Path("units.db"), "SELECT " + columns + " FROM label_prints ORDER BY unit_id");
  }

  std::shared_ptr<FakePrinter> printer_ = std::make_shared<FakePrinter>();
};

std::string Rule(const char* command, const char* answer, const char* more = "") {
  return std::string(R"(,"rules":[{"command":")") + command + R"(","answer":")" + answer + "\"" + more + "}]";
}

// One unit passes; the others fail their update, their identity or their test: one label, the
// template filled with the good unit's values, its fate everywhere.
TEST_F(StationLabel, OnlyTheGoodUnitGetsALabel) {
  chmod(folder_.Write("check", "#!/bin/sh\n[ \"$PELLAR_PORT\" = 1-1.3 ] && exit 1\nexit 0\n").c_str(), 0755);
  profile_more_ = "[test]\ncommand = [\"./check\"]\ntimeout = 5\nparallel = 4\n";
  SimBench bench(Devices({Device(0, kNew), Device(1, kNew + Rule("0x3000", "refuse", R"(,"status":5)")),
                          Device(2, kNew + Rule("0x2011", "refuse", R"(,"status":1)")), Device(3, kNew)}));
  RunOnce(bench, LabelOptions(bench), 4);

  std::map<std::string, nlohmann::json> units = UnitLines();
  ASSERT_EQ(units["1-1.0"]["result"], "passed");
  for (const char* port : {"1-1.1", "1-1.2", "1-1.3"}) EXPECT_EQ(units[port]["result"], "failed") << port;
  const nlohmann::json& good = units["1-1.0"];
  const std::string id = good["unit_id"];
  const std::string date = std::string(good["ended"]).substr(0, 10);
  const nlohmann::json& identity = good["identity"];
  const std::string sn = identity["SN"];
  const std::string document = "^XA^FD" + sn + "|" + std::string(identity["CMEI"]) + "|" +
                               std::string(identity["AppKey"]) + "|" + id + "|||" + date + "^FS^XZ";

  std::vector<FakePrinter::Job> jobs = printer_->Jobs();
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].document, document);
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].title, sn);

  std::map<std::string, std::vector<nlohmann::json>> lines = LabelLines();
  ASSERT_EQ(lines.size(), 1U);
  ASSERT_EQ(lines[id].size(), 1U);
  EXPECT_EQ(lines[id][0]["fate"], "printed");
  EXPECT_EQ(lines[id][0]["copies"], 2);
  EXPECT_EQ(lines[id][0]["template_sha256"], "5ha");
  EXPECT_EQ(
      StoredPrints("unit_id, kind, fate, printer, copies, template_sha256, document_base64, os_user, reason"),
      std::vector<std::string>{id + "|first|printed|socket://127.0.0.1:9100|2|5ha|" + Base64Encode(document) + "||"});
  EXPECT_EQ(last_counters_.passed, 1);
}

// The real raw socket printer: the bytes that reach it are the filled-in template, once.
TEST_F(StationLabel, ARawPrinterReceivesTheFilledInLabel) {
  PrintListener printer;
  SimBench bench(Devices({Device(0, kNew)}));
  StationOptions options = LabelOptions(bench);
  auto plan = std::make_shared<ProvisionPlan>(*options.plan);
  plan->label_step->printer = printer.Address();
  plan->label_step->copies = 1;
  plan->label_step->template_text = "^XA^FD{SN}^FS^XZ";
  options.plan = plan;
  options.label_printer = nullptr;  // the printer the plan names
  RunOnce(bench, options, 1);

  const std::string sn = UnitLines()["1-1.0"]["identity"]["SN"];
  EXPECT_EQ(printer.Received(), "^XA^FD" + sn + "^FS^XZ");
  EXPECT_EQ(printer.Connections(), 1);
  EXPECT_EQ(last_counters_.passed, 1);
  EXPECT_EQ(StoredPrints("fate, printer"), std::vector<std::string>{"printed|" + printer.Address()});
}

// A printer that is away: the unit still passed; its slot, the counters, the record and the
// store say that its label did not print.
TEST_F(StationLabel, ALabelThatDidNotPrintLeavesThePassAndSaysSo) {
  printer_->fate = PrintFate::kAway;
  SimBench bench(Devices({Device(0, kNew)}));
  EventLog events;
  auto station = MakeStation(bench, LabelOptions(bench), &events);
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 1);
  station->WaitUntilIdle();
  station->End();

  const UnitSnapshot unit = station->Snapshot().at(0);
  EXPECT_EQ(unit.state, UnitState::kPassed);
  EXPECT_EQ(unit.label_print, LabelPrintState::kUnprinted);
  EXPECT_EQ(unit.label_problem, "printer zebra is away: connection refused");
  EXPECT_EQ(station->Counters().labels_unprinted, 1);
  EXPECT_EQ(station->Counters().labels_printed, 0);
  ASSERT_EQ(events.Of(StationEvent::Kind::kLabel).size(), 1U);
  EXPECT_EQ(events.Of(StationEvent::Kind::kLabel)[0].text, "printer-away: printer zebra is away: connection refused");
  EXPECT_EQ(UnitLines()["1-1.0"]["result"], "passed");
  EXPECT_EQ(LabelLines()[unit.id].at(0)["fate"], "printer-away");
  EXPECT_EQ(StoredPrints("fate, detail"),
            std::vector<std::string>{"printer-away|printer zebra is away: connection refused"});
  EXPECT_EQ(Query(folder_.Path("units.db"), "SELECT result FROM units"), std::vector<std::string>{"passed"});
}

// A station that ends while its printer never finishes: the jobs in print are cancelled, the
// labels behind them are recorded as not printed without being sent; each unit has one print.
TEST_F(StationLabel, EndingWithLabelsPendingRecordsThemUnprinted) {
  printer_->hold = true;
  const int units = kLabelWorkers + 2;
  std::vector<std::string> devices;
  for (int unit = 0; unit < units; ++unit) devices.push_back(Device(unit, kNew));
  SimBench bench(Devices(devices));
  StationOptions options = LabelOptions(bench);
  options.label_drain_ms = 50;
  RunOnce(bench, options, units);

  EXPECT_EQ(printer_->Jobs().size(), static_cast<std::size_t>(kLabelWorkers));
  std::map<std::string, std::vector<nlohmann::json>> lines = LabelLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(units));
  for (const auto& [unit, prints] : lines) {
    ASSERT_EQ(prints.size(), 1U) << unit;
    EXPECT_EQ(prints[0]["fate"], "print-cancelled") << unit;
  }
  EXPECT_EQ(StoredPrints("fate").size(), static_cast<std::size_t>(units));
}

// A pass the store did not take: no label vouches for it; it is recorded as not printed.
TEST_F(StationLabel, APassNotYetStoredGetsNoLabel) {
  SimBench bench(Devices({Device(0, kNew)}));
  StationOptions options = LabelOptions(bench);
  auto store = std::make_shared<RefusingStore>(options.store);
  options.store = store;
  auto station = MakeStation(bench, options);
  station->Rescan();
  ASSERT_EQ(station->StartIdle(), 1);
  store->full = true;  // the unit started; its end is not taken
  station->WaitUntilIdle();
  store->full = false;
  station->End();

  EXPECT_TRUE(printer_->Jobs().empty());
  const UnitSnapshot unit = station->Snapshot().at(0);
  EXPECT_EQ(unit.state, UnitState::kPassed);
  EXPECT_EQ(unit.label_print, LabelPrintState::kUnprinted);
  EXPECT_EQ(LabelLines()[unit.id].at(0)["fate"], "print-cancelled");
}

}  // namespace
}  // namespace pellar::testing

// Each way a unit ends gives it one code, decided from what the station knows (the step the
// device refused, whether it left, what the store said), in the record, the store and the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "station/provisioning_station_fixture.h"

namespace pellar::testing {
namespace {

struct EndCase {
  const char* what;
  std::string device;  // the device's extra JSON
  const char* code;    // "" for a passed unit
};

// The record and the store say each case's code (the case's device is in port 1-1.N).
void ExpectCodes(const std::vector<EndCase>& cases, const std::map<std::string, nlohmann::json>& records,
                 UnitStore& store) {
  std::string error;
  auto rows = store.Units({}, &error);
  ASSERT_TRUE(rows) << error;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string port = "1-1." + std::to_string(i);
    SCOPED_TRACE(cases[i].what);
    auto record = records.find(port);
    ASSERT_NE(record, records.end());
    EXPECT_EQ(record->second.value("code", ""), cases[i].code) << record->second.dump();
    auto row = std::find_if(rows->begin(), rows->end(), [&port](const UnitRow& unit) { return unit.port == port; });
    ASSERT_NE(row, rows->end());
    EXPECT_EQ(FailureCodeName(row->code), std::string(cases[i].code));
  }
}

// Every case's device in a port of its own, in one watched run: the record, the store and the
// ended events say the same code for each.
class FailureCodeTest : public ProvisioningStationTest {
 protected:
  void Run(const std::vector<EndCase>& cases, bool profile) {
    Lines devices;
    for (std::size_t i = 0; i < cases.size(); ++i) devices.push_back(Device(static_cast<int>(i), cases[i].device));
    SimBench bench(Devices(devices));
    StationOptions options = ProfileOptions(bench);
    if (!profile) options.plan.reset();
    EventLog events;
    auto station = MakeStation(bench, options, &events);
    {
      // Time stands still until every unit runs; the watch then sees the devices that leave.
      TimeHold hold(bench.clock());
      station->Watch();
      station->Rescan();
      EXPECT_EQ(station->StartIdle(), static_cast<int>(cases.size()));
    }
    station->WaitUntilIdle();
    station->End();
    ExpectCodes(cases, RecordsByPort(), *options.store);
    for (const StationEvent& ended : events.Of(StationEvent::Kind::kEnded)) {
      const std::size_t index = std::stoul(ended.unit.port.substr(4));
      EXPECT_EQ(FailureCodeName(ended.unit.code), std::string(cases.at(index).code)) << cases[index].what;
    }
  }
};

std::string Rule(const char* command, const char* answer, const char* more = "") {
  return std::string(R"(,"rules":[{"command":")") + command + R"(","answer":")" + answer + "\"" + more + "}]";
}

TEST_F(FailureCodeTest, EachWayTheUpdateEndsHasItsCode) {
  // app.bin, then an unpacked file, then app.bin again: a device that leaves in the pause leaves
  // while it unpacks.
  list_ = folder_.Write("list3.txt",
                        "[Update_Info]\nfile_num=3\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n"
                        "[file2]\nfilename=fw/res.bin\nDevicefilePath=res.lzma\n"
                        "[file3]\nfilename=fw/app.bin\nDevicefilePath=app2.bin\n");
  Run({{"passed", "", ""},
       {"start unanswered", Rule("0x3000", "silent"), "no-answer"},
       {"start refused", Rule("0x3000", "refuse", R"(,"status":5)"), "ota-start-refused"},
       {"file type refused", Rule("0x3150", "refuse", R"(,"status":1)"), "file-type-refused"},
       {"data refused", Rule("0x3200", "refuse", R"(,"status":1,"after":1)"), "data-refused"},
       {"data unanswered", Rule("0x3200", "silent", R"(,"after":1)"), "data-refused"},
       {"status refused", Rule("0x3300", "refuse", R"(,"status":2)"), "status-refused"},
       {"left while sending", R"(,"depart":60)", "unplugged"},
       {"left while unpacking", R"(,"depart":3000)", "unplugged-while-unpacking"}},
      false);
}

TEST_F(FailureCodeTest, EachWayProvisioningEndsHasItsCode) {
  Run({{"passed", kNew, ""},
       {"version unreadable", kNew + Rule("0x0001", "refuse", R"(,"status":1)"), "version-unreadable"},
       {"version not the expected one", R"(,"fields":{"Version":"2.0.0"})", "version-mismatch"},
       {"SN unreadable before", Rule("0x2010", "silent"), "identity-read-failed"},
       {"SN write refused", kNew + Rule("0x2011", "refuse", R"(,"status":1)"), "field-write-refused"},
       {"SN reads back otherwise", kNew + Rule("0x2010", "reply", R"(,"after":1,"payload":"X-1")"),
        "readback-mismatch"}},
      true);
}

}  // namespace
}  // namespace pellar::testing

// Each unit's test step on the station: after its identity is bound, its verdict in the record and
// the store, at most `parallel` at once, and its device open to its own test alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "device/locking_hid.h"
#include "station/provisioning_station_fixture.h"
#include "station/unit_wording.h"
#include "support/sqlite_query.h"

namespace pellar::testing {
namespace {

class StationTestStep : public ProvisioningStationTest {
 protected:
  // The test program, in the profile's folder.
  void WriteCheck(const std::string& body, int timeout_s = 5, int parallel = 4) {
    chmod(folder_.Write("check", "#!/bin/sh\n" + body).c_str(), 0755);
    profile_more_ = "[test]\ncommand = [\"./check\", \"--quick\"]\ntimeout = " + std::to_string(timeout_s) +
                    "\nparallel = " + std::to_string(parallel) + "\n";
  }
};

struct StepCase {
  const char* name;
  std::string script;
  std::string result;
  std::string code;  // empty: none
  std::string message;
  std::string verdict;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class StationTestStepVerdict : public StationTestStep, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StationTestStepVerdict, EndsTheUnitAndIsRecordedAndStored) {
  const StepCase& c = GetParam();
  WriteCheck(c.script, 1);
  SimBench bench(Devices({Device(0, kNew)}));
  StationOptions options = ProfileOptions(bench);
  RunOnce(bench, options, 1);

  const nlohmann::json record = RecordsByPort()["1-1.0"];
  EXPECT_EQ(record["result"], c.result);
  EXPECT_EQ(record.value("code", ""), c.code);
  EXPECT_EQ(record["message"], c.message.empty() ? nlohmann::json::array() : nlohmann::json{c.message});
  ASSERT_TRUE(record.contains("test")) << record.dump();
  EXPECT_EQ(record["test"]["verdict"], c.verdict);
  EXPECT_EQ(record["test"]["script_sha256"], profile_->test->sha256);
  // Its identity was bound before the test: a unit that failed its test still carries it.
  EXPECT_EQ(record["identity"]["SN"], "T-0001");
  const std::string unit = record["unit_id"];
  EXPECT_EQ(
      Query(folder_.Path("units.db"), "SELECT verdict, script_sha256 FROM unit_tests WHERE unit_id = '" + unit + "'"),
      std::vector<std::string>{c.verdict + "|" + profile_->test->sha256});
  EXPECT_EQ(Query(folder_.Path("units.db"), "SELECT code FROM units WHERE id = '" + unit + "'"),
            std::vector<std::string>{c.code.empty() ? "NULL" : c.code});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationTestStepVerdict,
    ::testing::Values(
        StepCase{"Pass", "echo '{\"message\":\"ok\"}'\n", "passed", "", "", "passed"},
        StepCase{"Fail", "echo '{\"message\":\"no image\"}'; exit 1\n", "failed", "test-failed",
                 "test failed: no image", "failed"},
        StepCase{"OutOfLimits",
                 "echo '{\"measurements\":[{\"name\":\"current\",\"value\":212,\"unit\":\"mA\",\"low\":100,"
                 "\"high\":200}]}'\n",
                 "failed", "test-failed", "test failed: current 212 mA outside 100–200 mA", "failed"},
        StepCase{"BadJson", "echo 'all good'\n", "failed", "test-error",
                 "test error: its standard output is not one JSON object", "error"},
        StepCase{"Crash", "kill -ABRT $$\n", "failed", "test-error", "test error: the test crashed: Aborted", "error"},
        StepCase{"Hang", "sleep 30\n", "failed", "test-timeout", "test timed out: the test did not end within 1 s",
                 "timeout"}),
    [](const auto& info) { return info.param.name; });

// What the test is told of its unit, and where its measurements go.
TEST_F(StationTestStep, TheTestKnowsItsUnitAndItsMeasurementsAreStored) {
  WriteCheck(
      "printf '{\"message\":\"%s|%s|%s|%s|%s|%s\",\"measurements\":[{\"name\":\"current\",\"value\":150.5,"
      "\"unit\":\"mA\",\"low\":100,\"high\":200},{\"name\":\"fps\",\"value\":30}]}' \"$PELLAR_UNIT_ID\" "
      "\"$PELLAR_PORT\" \"$PELLAR_HIDPATH\" \"$PELLAR_SN\" \"$(echo \"$PELLAR_FIELDS\" | tr -d '{}\"')\" \"$1\"\n");
  SimBench bench(Devices({Device(0, kNew)}));
  RunOnce(bench, ProfileOptions(bench), 1);

  const nlohmann::json record = RecordsByPort()["1-1.0"];
  const std::string unit = record["unit_id"];
  EXPECT_EQ(record["result"], "passed");
  EXPECT_EQ(record["test"]["message"],
            unit + "|1-1.0|sim:0|T-0001|AppKey:key1,CMEI:860001,Model:CAM-1,SN:T-0001|--quick");
  EXPECT_EQ(Query(folder_.Path("units.db"),
                  "SELECT name, value, unit, low, high, within FROM unit_measurements WHERE unit_id = '" + unit +
                      "' ORDER BY position"),
            (std::vector<std::string>{"current|150.5|mA|100.0|200.0|1", "fps|30.0||NULL|NULL|1"}));
}

// Three units, one test at a time: a test that finds another running ends in an error.
TEST_F(StationTestStep, NoMoreTestsRunAtOnceThanTheProfileAllows) {
  WriteCheck(
      "mkdir \"" + folder_.Path("running") + "\" || exit 3\nsleep 0.3\nrmdir \"" + folder_.Path("running") + "\"\n", 5,
      1);
  SimBench bench(Devices({Device(0, kNew), Device(1, kNew), Device(2, kNew)}));
  RunOnce(bench, ProfileOptions(bench), 3);
  for (const auto& [port, record] : RecordsByPort()) EXPECT_EQ(record["result"], "passed") << port << record.dump();
}

// The station holds every unit's device: its own test's processes get through to it with
// `pellar-cli --path`, and are refused another unit's device.
TEST_F(StationTestStep, ATestReachesItsOwnDeviceAndNoOther) {
  const std::string devices = Devices({Device(0, kNew), Device(1, kNew)});
  const std::string sim = folder_.Write("sim.json", devices);
  const std::string cli = std::string(PELLAR_CLI_PATH) + " --simulate " + sim + " read Version --path ";
  // Each test tries the other unit's device while that unit is still testing, so still held.
  const std::string marks = folder_.Path("marks");
  std::filesystem::create_directory(marks);
  const std::string both = "both() { i=0; while [ \"$(ls \"" + marks +
                           "\" | grep -c \"^$1-\")\" -lt 2 ] && [ $i -lt 200 ]; do "
                           "sleep 0.05; i=$((i+1)); done; }\n";
  WriteCheck(both + cli + "\"$PELLAR_HIDPATH\" >&2 || exit 1\n" + "touch \"" + marks +
             "/started-$PELLAR_PORT\"; both started\n" +
             "other=sim:1; [ \"$PELLAR_HIDPATH\" = sim:1 ] && other=sim:0\n" + cli + "$other >&2 && exit 1\n" +
             "touch \"" + marks + "/tried-$PELLAR_PORT\"; both tried\necho '{}'\n");
  SimBench bench(devices);
  StationOptions options = ProfileOptions(bench);
  std::string error;
  // The station's hold, in the scope the command line gives the same file.
  std::unique_ptr<HidApi> station_hid = MakeLockingHid(bench.context().hid,
                                                       "simulated " + std::filesystem::weakly_canonical(sim).string());
  std::vector<std::string> problems;
  std::optional<LoadedUpdate> update = LoadUpdate(list_, bench.context().codec, Slashed(folder_), &problems);
  Station station(StationParts{*station_hid, bench.context().clock, bench.sim(), bench.context().codec},
                  std::make_shared<const LoadedUpdate>(std::move(*update)), options);
  ASSERT_TRUE(station.Begin(&error)) << error;
  station.Rescan();
  EXPECT_EQ(station.StartIdle(), 2);
  station.WaitUntilIdle();
  station.End();

  for (const auto& [port, record] : RecordsByPort()) {
    SCOPED_TRACE(port);
    EXPECT_EQ(record["result"], "passed") << record["test"].dump();
    const std::string err = record["test"]["stderr"];
    EXPECT_NE(err.find("2.0.0\n"), std::string::npos) << err;
    EXPECT_NE(err.find("is in use by another Pellar program"), std::string::npos) << err;
  }
}

TEST(TestStepWording, TheTileSaysHowLongItHasTested) {
  UnitSnapshot unit;
  unit.state = UnitState::kRunning;
  unit.activity = UnitActivity::kTesting;
  unit.test_waiting = true;
  EXPECT_EQ(ActivityText(unit), "waiting to test");
  unit.test_waiting = false;
  unit.test_seconds = 4;
  EXPECT_EQ(ActivityText(unit), "testing \u2014 4 s");
}

}  // namespace
}  // namespace pellar::testing

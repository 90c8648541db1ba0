/*
 * Tests the station command on simulated devices described in a JSON file. Most cases run the
 * program once through RunPellarCli; the watching and stopping cases run it as a process
 * interrupted with SIGINT. Each unit's outcome is read back from the JSONL record, keyed by port
 * or path, and stderr is searched for progress lines and errors. Exit status 0 is expected when
 * every unit passed, 1 when a unit failed or none matched, and 2 for bad input refused before any
 * device is opened. 130 is expected after Ctrl+C. One case also holds the SQLite store busy from
 * another connection while the station starts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/cli_process.h"
#include "cli/cli_run.h"
#include "store/sqlite_database.h"
#include "support/json_lines.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::PatternBytes;
using pellar::testing::ReadJsonLines;
using pellar::testing::RunPellarCli;
using pellar::testing::RunPellarCliUntilSignal;
using pellar::testing::Slashed;
using pellar::testing::TempDir;
using Result = pellar::testing::CliRun;

// A device of the station's pair in its own port; `extra` adds keys such as rules or a script.
std::string Device(int number, const std::string& extra = "") {
  // Device n gets path sim:n, port 1-1.n and serial SN-n, so a record line can be tied back to its
  // device. `extra` must begin with a comma, since it is pasted after the fields object.
  const std::string n = std::to_string(number);
  return R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:)" + n +
         R"(","port":"1-1.)" + n + R"(","fields":{"SN":"SN-)" + n + "\"}" + extra + "}";
}

// Small files only: the command line runs on the real clock, 35 ms a packet.
class StationCommandTest : public ::testing::Test {
 protected:
  // Every test shares a 1500-byte firmware and a one-file list. record_ is only a path; the
  // program creates the file.
  StationCommandTest() {
    folder_.Write("fw/a.bin", PatternBytes(1500));
    list_ = folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/a.bin\nDevicefilePath=a.bin\n");
    record_ = folder_.Path("record.jsonl");
  }
  // Overwrites devices.json on each call, so successive cases in a loop each replace the previous
  // device set.
  std::string Devices(const std::vector<std::string>& devices) {
    std::string text = R"({"devices":[)";
    for (std::size_t i = 0; i < devices.size(); ++i) text += (i > 0 ? "," : "") + devices[i];
    return folder_.Write("devices.json", text + "]}");
  }

  TempDir folder_;
  std::string list_;
  std::string record_;
};

TEST_F(StationCommandTest, OnceFlashesEveryMatchingDeviceAndRecordsEachUnit) {
  // Same VID but a PID outside `--match`, so it must never appear in the record.
  const std::string other_pair = R"({"vid":"0x1234","pid":"0x9999","path":"sim:other"})";
  const std::string sim = Devices({Device(1), Device(2), Device(3), other_pair});
  // `--ports` allows only 1-1.1 and 1-1.2, so Device(3) matches the pair yet must be skipped.
  Result result = RunPellarCli({"--simulate", sim, "station", list_, "--match", "1234:5678", "--once", "--ports",
                                "1-1.1,1-1.2", "--record", record_, "--read", "sn"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::map<std::string, std::string> results;
  for (const nlohmann::json& line : ReadJsonLines(record_)) {
    results[line["port"]] = line["result"];
    // substr(4) drops "1-1." from the port; for example "1-1.2" gives "2", so the serial read back
    // must be "SN-2".
    EXPECT_EQ(line["fields"]["SN"], "SN-" + line["port"].get<std::string>().substr(4));
    EXPECT_EQ(line["files"][0]["result"], "sent");
    EXPECT_EQ(line["list"], list_);
  }
  // The device in port 1-1.3 and the one of another pair are never touched.
  EXPECT_EQ(results, (std::map<std::string, std::string>{{"1-1.1", "passed"}, {"1-1.2", "passed"}}));

  // The same serial number again: flashed, and flagged as a repeat.
  Result again = RunPellarCli({"--simulate", sim, "station", list_, "--match", "1234:5678", "--once", "--ports",
                               "1-1.1", "--record", record_, "--read", "SN"});
  // The second run asks `--read` for "SN" where the first asked for "sn", and both runs must
  // succeed.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("SN SN-1 passed before"), std::string::npos) << again.err;
  std::vector<nlohmann::json> lines = ReadJsonLines(record_);
  // The record is appended to: two lines from the first run and one from the second.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["repeat"], true);
  EXPECT_EQ(lines[2]["result"], "passed");
}

// Several pairs are flashed together; a labelled port names its unit's lines.
TEST_F(StationCommandTest, SeveralPairsAndLabelledPorts) {
  const std::string second_pair = R"({"vid":"0x1234","pid":"0x9999","path":"sim:9","port":"1-1.9"})";
  // 1234:7777 is listed in `--ports` but not in `--match`, so a port alone never selects a device.
  const std::string third_pair = R"({"vid":"0x1234","pid":"0x7777","path":"sim:7","port":"1-1.7"})";
  const std::string sim = Devices({Device(1), second_pair, third_pair});
  Result result = RunPellarCli({"--simulate", sim, "station", list_, "--match", "1234:5678,1234:9999", "--once",
                                "--ports", "1-1.1=A1,1-1.9=B1,1-1.7", "--record", record_});
  EXPECT_EQ(result.status, 0) << result.err;
  std::map<std::string, std::string> results;
  for (const nlohmann::json& line : ReadJsonLines(record_)) results[line["path"]] = line["result"];
  EXPECT_EQ(results, (std::map<std::string, std::string>{{"sim:1", "passed"}, {"sim:9", "passed"}}));
  // A labelled port's lines begin with the label, then the port and the path. The unlabelled 1-1.7
  // never ran.
  EXPECT_NE(result.err.find("A1 1-1.1 sim:1: started"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("B1 1-1.9 sim:9: ended: passed"), std::string::npos) << result.err;
}

TEST_F(StationCommandTest, ExitStatusSaysWhetherEveryUnitPassedOrTheInputWasBad) {
  // Only Device(2) refuses command 0x3300 with status 3, so a single failing unit must turn the
  // run's exit status into 1.
  const std::string refusing = R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3}])";
  struct Case {
    const char* name;
    std::vector<std::string> devices;
    std::vector<std::string> arguments;  // after the list
    int status;
    std::string err_part;
  };
  // None of the parent folders exist. The record cannot be opened, and this counts as bad input
  // (status 2) rather than as a failed unit.
  const std::string unwritable = folder_.Path("no/such/folder/record.jsonl");
  const Case cases[] = {
      {"OneUnitFails", {Device(1), Device(2, refusing)}, {"--match", "1234:5678", "--once"}, 1, "failed"},
      {"NoDeviceMatches", {Device(1)}, {"--match", "1234:0001", "--once"}, 1, "no device 1234:0001 is attached"},
      {"NoneInThePorts", {Device(1)}, {"--match", "1234:5678", "--once", "--ports", "9-9"}, 1, "in the given ports"},
      {"BadMatch", {Device(1)}, {"--match", "1234", "--once"}, 2, "--match takes VID:PID"},
      {"ZeroMatch", {Device(1)}, {"--match", "0:5678", "--once"}, 2, "--match takes VID:PID"},
      {"BadSecondMatch", {Device(1)}, {"--match", "1234:5678,x", "--once"}, 2, "not \"x\""},
      {"LabelWithoutPort", {Device(1)}, {"--match", "1234:5678", "--once", "--ports", "=A1"}, 2, "PORT=LABEL"},
      {"PortTwice", {Device(1)}, {"--match", "1234:5678", "--once", "--ports", "1-1.1,1-1.1=A"}, 2, "twice"},
      {"MissingMatch", {Device(1)}, {"--once"}, 2, "--match"},
      {"UnknownField", {Device(1)}, {"--match", "1234:5678", "--once", "--read", "colour"}, 2, "--read"},
      {"UnwritableRecord",
       {Device(1)},
       {"--match", "1234:5678", "--once", "--record", unwritable},
       2,
       "cannot be written"},
      // A stray comma or an empty value is a mistake, and never swallows the options after it.
      {"PortsOnlyAComma",
       {Device(1)},
       {"--match", "1234:5678", "--ports", ",", "--record", record_, "--once"},
       2,
       "--ports takes PORT or PORT=LABEL, e.g. 1-2.1=A1, not \",\""},
      {"PortsOnlyCommas", {Device(1)}, {"--match", "1234:5678", "--ports", ",,", "--once"}, 2, "not \",,\""},
      {"PortsEmpty", {Device(1)}, {"--match", "1234:5678", "--ports", "", "--once"}, 2, "not \"\""},
      {"PortsEmptyItem",
       {Device(1)},
       {"--match", "1234:5678", "--ports", "1-1.1,,1-1.2", "--once"},
       2,
       "not \"1-1.1,,1-1.2\""},
      {"MatchTrailingComma", {Device(1)}, {"--match", "1234:5678,", "--once"}, 2, "not \"1234:5678,\""},
      {"EmptyRecord",
       {Device(1)},
       {"--match", "1234:5678", "--record", "", "--once"},
       2,
       "--record: takes a file name, not \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulated devices, the station command and the list come first; each case's options
    // follow the list.
    std::vector<std::string> arguments{"--simulate", Devices(c.devices), "station", list_};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Result result = RunPellarCli(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
  }
}

TEST_F(StationCommandTest, ABadListOrFileIsRefusedBeforeAnyDeviceIsTouched) {
  const std::string trace = folder_.Path("trace.jsonl");
  const std::string missing_file = folder_.Write(
      "gone.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/gone.bin\nDevicefilePath=g.bin\n");
  // The case lists are: a list that does not exist, one naming a missing firmware file, one whose
  // DevicefilePath is 1011 characters long, and one with file_num=0. Each must be refused with
  // status 2 and "cannot be sent".
  const std::string long_name = folder_.Write(
      "long.txt",
      "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/a.bin\nDevicefilePath=" + std::string(1011, 'x') + "\n");
  const std::string empty = folder_.Write("empty.txt", "[Update_Info]\nfile_num=0\n");
  for (const std::string& list : {folder_.Path("absent.txt"), missing_file, long_name, empty}) {
    SCOPED_TRACE(list);
    Result result = RunPellarCli(
        {"--simulate", Devices({Device(1)}), "--trace", trace, "station", list, "--match", "1234:5678", "--once"});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("cannot be sent"), std::string::npos) << result.err;
    std::ifstream traced(trace);
    std::string calls((std::istreambuf_iterator<char>(traced)), std::istreambuf_iterator<char>());
    // The trace path is shared by every iteration, so finding no open call at all covers this run
    // and all earlier ones.
    EXPECT_EQ(calls.find("\"open"), std::string::npos) << calls;
  }
}

// Watching: arrivals are flashed at once, a unit unplugged mid-file fails alone, a new device in
// a port that was left is a new unit, and Ctrl+C cuts the running units short.
TEST_F(StationCommandTest, WatchingFlashesArrivalsUntilCtrlCCutsTheRunningUnitsShort) {
  // Big enough that no unit can finish before the SIGINT at 1600 ms; the test then demands no
  // "ended: passed" line.
  folder_.Write("fw/long.bin", PatternBytes(1010 * 80));  // about 3 s a unit
  const std::string list = folder_.Write(
      "long.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/long.bin\nDevicefilePath=l.bin\n");
  // sim:1 is present from the start and sim:2 arrives at 300 ms. sim:3 leaves port 1-1.3 at 500 ms
  // in the middle of its file. sim:3b arrives in that same port at 800 ms and must count as a new
  // unit, not as sim:3.
  const std::string sim = Devices({
      Device(1),
      Device(2, R"(,"arrive":300)"),
      Device(3, R"(,"depart":500)"),
      R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:3b","port":"1-1.3","arrive":800})",
  });
  auto [status, err] = RunPellarCliUntilSignal(
      {"--simulate", sim, "station", list, "--match", "1234:5678", "--record", record_}, 1600, SIGINT,
      folder_.Path("err.txt"));
  // 130 is 128 plus SIGINT's number 2, the usual status for a program ended by Ctrl+C.
  EXPECT_EQ(status, 130) << err;
  std::map<std::string, std::string> results;
  for (const nlohmann::json& line : ReadJsonLines(record_)) {
    results[line["path"]] = line["result"];
    // Each cancelled unit must mark its file "cut short". sim:3 instead fails, because it left
    // mid-file.
    if (line["result"] == "cancelled") {
      EXPECT_EQ(line["files"][0]["result"], "cut short");
    }
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{
                         {"sim:1", "cancelled"}, {"sim:2", "cancelled"}, {"sim:3", "failed"}, {"sim:3b", "cancelled"}}))
      << err;
  EXPECT_EQ(err.find("ended: passed"), std::string::npos) << err;
}

// Ctrl+C while the station starts (its store busy with another program's write a moment): the
// run ends as a stop does, nothing flashed, and the next run finds no killed run to tell of.
TEST_F(StationCommandTest, ACtrlCWhileTheStationStartsEndsItAsAStop) {
  const std::string profile = folder_.Write(
      "line.toml",
      "name = \"L\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\nstore = \"units.db\"\n"
      "record = \"record.jsonl\"\n[assign]\nSN = { counter = \"sn\", format = \"S{n:03}\", last = 999 }\n");
  const std::string sim = Devices({R"({"vid":"0x1234","pid":"0x5678","path":"sim:1","fields":{"Version":"1"}})"});
  const std::vector<std::string> station = {"--simulate", sim, "station", "--profile", profile, "--once"};
  // The store must exist before a profile naming it can be used; the first run then flashes the
  // one device.
  ASSERT_EQ(RunPellarCli({"store", "init", folder_.Path("units.db")}).status, 0);
  const Result first = RunPellarCli(station);
  ASSERT_EQ(first.status, 0) << first.err;
  {
    std::string error;
    // A second connection opens a transaction and holds it, so the next station run finds its
    // store busy while starting up.
    std::unique_ptr<SqliteDatabase> other = SqliteDatabase::Open(folder_.Path("units.db"), &error);
    ASSERT_NE(other, nullptr) << error;
    ASSERT_TRUE(other->Begin().ok());
    // Rolling back after 1200 ms frees the store, but the SIGINT at 400 ms lands while the station
    // is still waiting for it.
    std::thread release([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // within the station's patience
      other->Rollback();
    });
    auto [status, err] = RunPellarCliUntilSignal(station, 400, SIGINT, folder_.Path("err.txt"));
    // Joining inside this scope keeps `other` alive for as long as the thread still uses it.
    release.join();
    EXPECT_EQ(status, 130) << err;
  }
  // Still one line in the record, so the interrupted run flashed nothing.
  EXPECT_EQ(ReadJsonLines(record_).size(), 1U) << "only the first run flashed";
  const Result next = RunPellarCli(station);
  EXPECT_EQ(next.status, 0) << next.err;
  // The stopped run left nothing unfinished in the store for the next run to report.
  EXPECT_EQ(next.err.find("had not ended"), std::string::npos) << next.err;
}

// Ctrl+C while silent devices are asked for their status: the station says what it waits for;
// a second Ctrl+C ends it at once, every unit cancelled.
TEST_F(StationCommandTest, ASecondCtrlCCutsTheWaitsForSilentDevicesShort) {
  folder_.Write("fw/one.bin", PatternBytes(500));
  const std::string list = folder_.Write(
      "one.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/one.bin\nDevicefilePath=o.bin\n");
  // Every device ignores command 0x3300, so each unit waits on its status request.
  const std::string silent = R"(,"rules":[{"command":"0x3300","answer":"silent"}])";
  const std::string sim = Devices({Device(1, silent), Device(2, silent), Device(3, silent)});
  testing::PellarCliProcess station(
      {"--simulate", sim, "station", list, "--match", "1234:5678", "--once", "--record", record_},
      folder_.Path("err.txt"));
  // Into the status request's second sending of 3 s: the devices are plainly silent.
  std::this_thread::sleep_for(std::chrono::milliseconds(3800));
  station.Signal(SIGINT);
  // The first SIGINT does not end the run; it reports that all three units are waiting for silent
  // devices.
  ASSERT_TRUE(station.WaitForErr("stopping: 3 units waiting for a silent device, up to ", 5000)) << station.Err();
  EXPECT_TRUE(station.WaitForErr("; press Ctrl+C again to cut them off", 100)) << station.Err();
  // The second SIGINT must end the run with 130 within 5000 ms instead of waiting out the devices.
  station.Signal(SIGINT);
  EXPECT_EQ(station.WaitForExit(5000), 130) << station.Err();
  const auto records = ReadJsonLines(record_);
  // Every unit still gets its record line, cancelled, with its file marked "cut short".
  ASSERT_EQ(records.size(), 3U) << station.Err();
  for (const nlohmann::json& line : records) {
    EXPECT_EQ(line["result"], "cancelled") << line.dump();
    EXPECT_EQ(line["files"][0]["result"], "cut short") << line.dump();
  }
}

}  // namespace
}  // namespace pellar::cli

// One device, two programs: the second is refused at once, and the first's conversation is the one
// it has alone.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cli/cli_app.h"
#include "cli/cli_process.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

using pellar::testing::PatternBytes;
using pellar::testing::SpawnPellarCli;
using pellar::testing::TempDir;
using pellar::testing::WaitForPellarCli;

// The trace without its times, which differ from run to run.
std::string Untimed(const std::string& trace) {
  std::istringstream lines(trace);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    out += (line.rfind("{\"t\":", 0) == 0 && comma != std::string::npos ? "{" + line.substr(comma + 1) : line) + "\n";
  }
  return out;
}

// Polls until the trace shows the device opened; false after a few seconds.
bool WaitForOpen(const TempDir& folder, const std::string& trace_name) {
  for (int tries = 0; tries < 500; ++tries) {
    if (folder.Exists(trace_name) && folder.Read(trace_name).find("\"op\":\"open\"") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DeviceLock, ASecondProgramOnTheDeviceIsRefusedAndTheFirstGoesOnUntouched) {
  TempDir folder;
  folder.Write("fw/long.bin", PatternBytes(1010 * 40));  // about 1.5 s at the real pace
  const std::string list = folder.Write(
      "list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/long.bin\nDevicefilePath=l.bin\n");
  const std::string sim = folder.Write(
      "sim.json", R"({"devices":[{"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678",)"
                  R"("path":"/dev/hidraw1"}]})");
  auto update = [&](const std::string& trace) {
    return std::vector<std::string>{"--simulate", sim,  "--trace", folder.Path(trace),
                                    "update",     list, "--path",  "/dev/hidraw1"};
  };

  const auto alone = WaitForPellarCli(SpawnPellarCli(update("alone.jsonl"), folder.Path("alone.err")),
                                      folder.Path("alone.err"));
  ASSERT_EQ(alone.status, kExitOk) << alone.err;

  const pid_t first = SpawnPellarCli(update("first.jsonl"), folder.Path("first.err"));
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForOpen(folder, "first.jsonl"));
  const auto second = WaitForPellarCli(SpawnPellarCli(update("second.jsonl"), folder.Path("second.err")),
                                       folder.Path("second.err"));
  const auto first_run = WaitForPellarCli(first, folder.Path("first.err"));

  EXPECT_EQ(second.status, kExitFailed);
  EXPECT_EQ(second.err, "HID open failed!\ndevice /dev/hidraw1 is in use by another Pellar program (pellar-cli, pid " +
                            std::to_string(first) + ")\n");
  EXPECT_EQ(folder.Read("second.jsonl").find("\"op\":\"write\""), std::string::npos) << "the second sent nothing";
  EXPECT_EQ(first_run.status, kExitOk) << first_run.err;
  EXPECT_EQ(Untimed(folder.Read("first.jsonl")), Untimed(folder.Read("alone.jsonl")));

  // Once the first has let go, the device is anyone's again.
  const auto after = WaitForPellarCli(SpawnPellarCli(update("after.jsonl"), folder.Path("after.err")),
                                      folder.Path("after.err"));
  EXPECT_EQ(after.status, kExitOk) << after.err;
}

}  // namespace
}  // namespace pellar::cli

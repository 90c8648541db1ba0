// How pellar-cli says which device it could not take: the candidates with their paths and ports,
// or that nothing is attached where the user pointed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_run.h"
#include "support/temp_dir.h"

namespace pellar::cli {
namespace {

using pellar::testing::CliRun;
using pellar::testing::RunPellarCli;

// Two devices alike in manufacturer, product and VID:PID, differing only in path and port, so a
// bare read has no single device to pick.
constexpr const char* kTwins =
    R"({"devices":[)"
    R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0xabcd","path":"/dev/hidraw4","port":"1-2"},)"
    R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0xabcd","path":"/dev/hidraw5","port":"1-3"}]})";

TEST(DeviceChoice, SaysWhichDevicesThereAreWhenTheChoiceFindsNone) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // A fragment expected somewhere in stderr, not the whole of it.
    std::string err;
  };
  const Case cases[] = {
      {"SeveralCandidates",
       {"read", "sn"},
       "several HID devices found; choose one with --device VID:PID or --path:\n"
       "  1234:abcd  /dev/hidraw4  port 1-2  Acme Cam\n"
       "  1234:abcd  /dev/hidraw5  port 1-3  Acme Cam\n"},
      {"NoDeviceAtPath",
       {"read", "sn", "--path", "/dev/hidraw9"},
       "HID open failed!\npellar-cli: no device at /dev/hidraw9\n"},
      {"NoDeviceOfPair",
       {"read", "sn", "--device", "1234:9999"},
       "HID open failed!\npellar-cli: no device 1234:9999 is attached\n"},
  };
  testing::TempDir folder;
  // Every case reads the same simulated file, with --simulate placed ahead of the case's own
  // arguments.
  const std::string sim = folder.Write("devices.json", kTwins);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--simulate", sim};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CliRun run = RunPellarCli(arguments);
    // All three refusals end with the failure status, not a usage error.
    EXPECT_EQ(run.status, kExitFailed);
    // find rather than equality, since other text may come before the fragment; on a miss the
    // whole stderr is printed.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pellar::cli

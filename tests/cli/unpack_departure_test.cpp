// `pellar-cli update` on virtual time: a device pulled while it unpacks its ".lzma" file is a
// failure, not "update ok!", unless it comes back into its port within the restart wait.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "cli/bench_link.h"
#include "support/json_lines.h"
#include "support/temp_dir.h"
#include "update/update_files.h"

namespace pellar::cli {
namespace {

// The device of the run in port 1-1, leaving at `depart_ms` when given, and the one that comes
// into the same port at `back_ms` (a restarted device, under another path) when given.
std::string Devices(int depart_ms, int back_ms) {
  const std::string device = R"({"vid":"0x1234","pid":"0x5678","port":"1-1")";
  std::string text = R"({"devices":[)" + device + R"(,"path":"sim:0")" +
                     (depart_ms > 0 ? ",\"depart\":" + std::to_string(depart_ms) : "") + "}";
  if (back_ms > 0) text += "," + device + R"(,"path":"sim:back","arrive":)" + std::to_string(back_ms) + "}";
  return text + "]}";
}

struct DepartureCase {
  const char* name;
  int depart_ms;  // 0: stays; the pause runs from about 0.1 s to 8.1 s
  int back_ms;    // 0: never comes back
  int status;
  const char* result;
};

class UnpackDepartureTest : public ::testing::TestWithParam<DepartureCase> {};

TEST_P(UnpackDepartureTest, ReportsTheFailureUnlessTheDeviceIsThereAfterThePause) {
  const DepartureCase& param = GetParam();
  testing::TempDir folder;
  folder.Write("fw/res.bin", testing::PatternBytes(20));
  const std::string list = folder.Write(
      "list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/res.bin\nDevicefilePath=res.lzma\n");
  const std::string record = folder.Path("record.jsonl");
  testing::SimBench bench(Devices(param.depart_ms, param.back_ms));

  const testing::CliRun run = testing::RunOnBench(bench, AddUpdateCommand, {"update", list, "--record", record});

  EXPECT_EQ(run.status, param.status) << run.err;
  const bool failed = param.status != 0;
  EXPECT_EQ(run.err.find("update ok!") == std::string::npos, failed) << run.err;
  EXPECT_EQ(run.err.find("unplugged while the device was unpacking res.lzma") != std::string::npos, failed) << run.err;
  auto lines = testing::ReadJsonLines(record);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0]["result"], param.result);
  EXPECT_TRUE(bench.LibraryReleased());
}

INSTANTIATE_TEST_SUITE_P(UpdateCommand, UnpackDepartureTest,
                         ::testing::Values(DepartureCase{"Stays", 0, 0, 0, "passed"},
                                           DepartureCase{"PulledNeverBack", 4000, 0, 1, "failed"},
                                           DepartureCase{"RestartsWithinTheWait", 4000, 30'000, 0, "passed"},
                                           DepartureCase{"BackTooLate", 4000, 80'000, 1, "failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellar::cli

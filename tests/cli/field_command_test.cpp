/*
 * Checks the read and write subcommands for device fields against a simulated device. Each
 * parameterized case gives the device's command rules, the arguments, and the exact stdout, exit
 * status and a stderr fragment it expects. Refusing rules, empty or unencodable values and a wrong
 * VID:PID fail the operation, while a read-only or unknown field and a missing value are usage
 * errors. A last test writes and then reads a field on one bench.
 */
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <sstream>
#include <string>

#include "cli/bench_link.h"
#include "cli/cli_app.h"
#include "cli/cli_run.h"
#include "cli/terminal_operator.h"
#include "support/sim_bench.h"
#include "support/temp_dir.h"

namespace pellar::cli {
namespace {

using pellar::testing::OneDevice;

using pellar::testing::CliRun;

// Puts the global --simulate option before the subcommand, as the program expects it there.
CliRun RunWith(const std::string& sim_text, std::vector<std::string> arguments) {
  testing::TempDir folder;
  arguments.insert(arguments.begin(), {"--simulate", folder.Write("devices.json", sim_text)});
  return testing::RunPellarCli(arguments);
}

struct CommandCase {
  const char* name;
  const char* rules;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err_has;
};

// Lets gtest name a case by its name instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class FieldCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FieldCommand, PrintsAndExits) {
  const CommandCase& c = GetParam();
  // Every case sees the same device, holding SN-1 and V2; only the rules, which answer given
  // commands, change.
  CliRun run = RunWith(OneDevice(c.rules, R"({"SN":"SN-1","Version":"V2"})"), c.arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
}

// The last argument makes each case's name its test name, so names must stay unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldCommand,
    ::testing::Values(
        CommandCase{"ReadSn", "[]", {"read", "sn"}, kExitOk, "SN-1\n", ""},
        CommandCase{"ReadVersionByDevice", "[]", {"read", "VERSION", "--device", "1234:5678"}, kExitOk, "V2\n", ""},
        CommandCase{"ReadRefused",
                    R"([{"command":"0x2010","answer":"refuse","status":1}])",
                    {"read", "sn"},
                    kExitFailed,
                    "",
                    "读SN失败!"},
        CommandCase{"ReadAppKeyEmpty", "[]", {"read", "appkey"}, kExitFailed, "", "读版AppKey失败!"},
        CommandCase{"WriteModel", "[]", {"write", "model", "M-9"}, kExitOk, "", "写入Model成功!"},
        CommandCase{"WriteRefused",
                    R"([{"command":"0x2011","answer":"refuse","status":3}])",
                    {"write", "sn", "x"},
                    kExitFailed,
                    "",
                    "写入SN失败!"},
        CommandCase{"WriteEmpty", "[]", {"write", "bcd", ""}, kExitFailed, "", "BCD不可以为空"},
        CommandCase{"WriteUnencodable",
                    "[]",
                    {"--encoding", "GBK", "write", "cmei", "😀"},
                    kExitFailed,
                    "",
                    "CMEI含有无法编码的字符"},
        CommandCase{"WrongDevice", "[]", {"read", "sn", "--device", "1234:9999"}, kExitFailed, "", "HID open failed!"},
        CommandCase{"VersionIsReadOnly", "[]", {"write", "version", "V3"}, kExitUsage, "", "version"},
        CommandCase{"UnknownField", "[]", {"read", "serial"}, kExitUsage, "", "serial"},
        CommandCase{"MissingValue", "[]", {"write", "sn"}, kExitUsage, "", "VALUE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs on the bench with only the field commands added, where RunWith goes through RunPellarCli.
CliRun RunOnBench(testing::SimBench& bench, std::vector<std::string> arguments) {
  return testing::RunOnBench(bench, AddFieldCommands, std::move(arguments));
}

TEST(FieldCommand, WrittenValueReadsBack) {
  testing::SimBench bench(OneDevice(), "GBK");
  CliRun write = RunOnBench(bench, {"write", "manufacture", "深圳 Acme"});
  EXPECT_EQ(write.status, kExitOk) << write.err;
  EXPECT_EQ(write.err, "写入Manufacture成功!\n");
  // The device holds the value in the bench's GBK bytes, not the UTF-8 the argument arrived in.
  EXPECT_EQ(bench.sim().Field(0, "Manufacture"), "\xC9\xEE\xDB\xDA Acme");

  CliRun read = RunOnBench(bench, {"read", "manufacture"});
  EXPECT_EQ(read.status, kExitOk) << read.err;
  EXPECT_EQ(read.out, "深圳 Acme\n");
  // Both runs must leave the device library released.
  EXPECT_TRUE(bench.LibraryReleased());
}

}  // namespace
}  // namespace pellar::cli

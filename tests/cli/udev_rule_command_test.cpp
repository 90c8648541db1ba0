/*
 * Drives the udev-rule subcommand of the command-line tool end to end through RunPellarCli,
 * against a simulated device list and a shell script that poses as udevadm. The fixture points the
 * rules folder and udevadm into a temporary folder through environment variables, so each test can
 * see what was written and which udevadm calls were made. The parameterised cases check printing
 * and the refusal of bad arguments, and neither may create the rules folder. The fixed tests check
 * installing: the rule is written, then udev is reloaded, and each way this can fail is reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_run.h"
#include "support/sim_bench.h"
#include "support/temp_dir.h"

namespace pellar::cli {
namespace {

using pellar::testing::CliRun;

// The command touches no device, but every run makes its link: simulated, so no real HID is used.
class UdevRuleCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated device list has no scripted answers; Run passes it through --simulate ahead of
    // the subcommand.
    sim_ = folder_.Write("devices.json", testing::OneDevice("[]", "{}"));
    // Overwrite flag 1 makes this test's own temporary folder win over any value left in the
    // process. The folder itself is not created here, so a test that installs must call
    // MakeRulesFolder first.
    setenv("PELLAR_UDEV_RULES_DIR", folder_.Path("rules.d").c_str(), 1);
    // Stands in for udevadm and writes down how it was called.
    std::string log = folder_.Path("udevadm.log");
    // Each call appends its arguments as one line to udevadm.log. The exit status comes from
    // UDEVADM_STATUS and is 0 when that is unset, so a test can make the reload fail by setting
    // it.
    udevadm_ = folder_.Write("udevadm", "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexit ${UDEVADM_STATUS:-0}\n");
    // Without the execute bits the tool could not run the script.
    chmod(udevadm_.c_str(), 0755);
    setenv("PELLAR_UDEVADM", udevadm_.c_str(), 1);
  }
  void TearDown() override {
    // Clears what SetUp set, and also UDEVADM_STATUS, which one test sets, so no value leaks into
    // a later test in the same process.
    unsetenv("PELLAR_UDEV_RULES_DIR");
    unsetenv("PELLAR_UDEVADM");
    unsetenv("UDEVADM_STATUS");
  }
  CliRun Run(std::vector<std::string> arguments) {
    // The simulated list and the subcommand go first, so {"1234:5678", "--install"} runs as
    // --simulate <list> udev-rule 1234:5678 --install.
    arguments.insert(arguments.begin(), {"--simulate", sim_, "udev-rule"});
    return testing::RunPellarCli(arguments);
  }
  void MakeRulesFolder() { std::filesystem::create_directory(folder_.Path("rules.d")); }

  testing::TempDir folder_;
  std::string sim_;
  std::string udevadm_;
};

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string out_has;
  std::string err_has;
};

// Makes gtest show a case by its name in test names and failure output.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UdevRuleUsage : public UdevRuleCommand, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UdevRuleUsage, PrintsTheRuleOrRefusesTheInput) {
  const UsageCase& c = GetParam();
  CliRun run = Run(c.arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  // An empty out_has or err_has matches any output, because find of an empty string returns 0;
  // each case therefore checks only the streams it names.
  EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
  // A refused input must print no rule, not even part of one.
  if (c.status != kExitOk) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(folder_.Exists("rules.d"));  // printing never installs
}

// The pair may be given in upper-case hex and with 0x, and the rule shows it in lower case without
// the prefix. When only printing, an unknown group draws a warning, while a group that would close
// the GROUP quotes is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, UdevRuleUsage,
    ::testing::Values(
        UsageCase{"Pair", {"1234:ABCD"}, kExitOk, R"(ATTRS{idProduct}=="abcd", TAG+="uaccess")", ""},
        UsageCase{"PairWith0x", {"0x1234:0x5678"}, kExitOk, R"(ATTRS{idVendor}=="1234")", ""},
        UsageCase{"Group", {"1234:5678", "--group", "plugdev"}, kExitOk, R"(MODE="0660", GROUP="plugdev")", ""},
        UsageCase{"NoColon", {"12345678"}, kExitUsage, "", "udev-rule takes VID:PID in hexadecimal"},
        UsageCase{"NotHex", {"12g4:5678"}, kExitUsage, "", "not \"12g4:5678\""},
        UsageCase{"TooLong", {"12345:5678"}, kExitUsage, "", "VID:PID"},
        UsageCase{"ZeroVendor", {"0:5678"}, kExitUsage, "", "VID:PID"},
        UsageCase{"EmptyHalf", {"1234:"}, kExitUsage, "", "VID:PID"},
        UsageCase{"Missing", {}, kExitUsage, "", "VID:PID is required"},
        UsageCase{"EmptyGroup", {"1234:5678", "--group", ""}, kExitUsage, "", "--group: takes a group name, not \"\""},
        UsageCase{"UnknownGroupIsWarnedAbout",
                  {"1234:5678", "--group", "no-such-group-here"},
                  kExitOk,
                  R"(GROUP="no-such-group-here")",
                  "warning: there is no group \"no-such-group-here\""},
        UsageCase{"GroupBreakingQuotes",
                  {"1234:5678", "--group", "x\", MODE=\"0666"},
                  kExitUsage,
                  "",
                  "is not a group name"}));

// Install prints nothing on standard output and writes the rule into rules.d under a name built
// from the pair. It then calls udevadm twice, in order: first to reload the rules, then to trigger
// a change limited to the hidraw subsystem.
TEST_F(UdevRuleCommand, InstallWritesTheRuleAndReloadsUdevForHidraw) {
  MakeRulesFolder();
  CliRun run = Run({"1234:5678", "--install"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(folder_.Read("rules.d/70-pellar-1234-5678.rules").find(R"(TAG+="uaccess")"), std::string::npos);
  EXPECT_EQ(folder_.Read("udevadm.log"), "control --reload\ntrigger --action=change --subsystem-match=hidraw\n");
  EXPECT_NE(run.err.find("wrote " + folder_.Path("rules.d/70-pellar-1234-5678.rules")), std::string::npos);
}

// Printing only warns about an unknown group (the UnknownGroupIsWarnedAbout case), but installing
// for one is a usage error and writes no file.
TEST_F(UdevRuleCommand, InstallForAGroupThatDoesNotExistIsRefused) {
  MakeRulesFolder();
  CliRun run = Run({"1234:5678", "--group", "no-such-group-here", "--install"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_NE(run.err.find("there is no group \"no-such-group-here\""), std::string::npos) << run.err;
  EXPECT_FALSE(folder_.Exists("rules.d/70-pellar-1234-5678.rules"));
}

TEST_F(UdevRuleCommand, InstallFailsWhenTheRuleCannotBeWritten) {
  // With no rules folder the write fails; this is a failed run rather than a usage error, and
  // udevadm must not run at all.
  CliRun run = Run({"1234:5678", "--install"});  // no rules folder
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_NE(run.err.find("cannot write " + folder_.Path("rules.d/70-pellar-1234-5678.rules")), std::string::npos)
      << run.err;
  EXPECT_FALSE(folder_.Exists("udevadm.log"));  // udev is not bothered for nothing
}

TEST_F(UdevRuleCommand, InstallSaysSoWhenUdevCannotBeReloaded) {
  MakeRulesFolder();
  // The script exits 1, so the rule stays written but the run still counts as failed.
  setenv("UDEVADM_STATUS", "1", 1);
  CliRun run = Run({"1234:5678", "--install"});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_TRUE(folder_.Exists("rules.d/70-pellar-1234-5678.rules"));
  EXPECT_NE(run.err.find("udev could not be reloaded"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pellar::cli

// pellar-cli's live lines in a real pseudo-terminal of 40, 80 and 200 columns: whatever the width,
// what ends on the screen is one line per slot and the summary (for `station`), one line per file
// and the messages (for `update`): no line ever wraps, and no redraw leaves a copy behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/terminal_screen.h"
#include "support/temp_dir.h"
#include "update/update_files.h"

namespace pellar::testing {
namespace {

struct TerminalRun {
  int status = -1;
  std::string output;
};

// Runs pellar-cli on a pseudo-terminal of this size and takes everything it writes until it ends.
// Its default store is its own (in `data_home`): another test's units at the same ports would
// otherwise make the store watch advise "check socket" on these lines.
TerminalRun RunOnTerminal(std::vector<std::string> arguments, int columns, int rows, const std::string& data_home) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    arguments.insert(arguments.begin(), PELLAR_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    execv(PELLAR_CLI_PATH, argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (child < 0) return run;
  char buffer[4096];
  while (true) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 30'000) <= 0) break;
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has ended and closed its side
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Device(const std::string& path, const std::string& port, const std::string& extra = "") {
  return R"({"manufacturer":"Acme","product":"Camera with a rather long product name, revision B","vid":"0x1234","pid":"0x5678","path":")" +
         path + R"(","port":")" + port + "\"" + extra + "}";
}

class TerminalDisplayTest : public ::testing::TestWithParam<int> {
 protected:
  TerminalDisplayTest() {
    folder_.Write("fw/app.bin", PatternBytes(50'000));  // 50 packets: about 1.8 s a unit
    folder_.Write("fw/small.bin", PatternBytes(3000));
    folder_.Write("fw/res.lzma", PatternBytes(500));
  }
  TempDir folder_;
};

TEST_P(TerminalDisplayTest, StationLeavesOneLinePerSlotAndTheSummary) {
  const int columns = GetParam();
  const std::string list = folder_.Write(
      "list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
  const std::string devices = folder_.Write(
      "devices.json",
      R"({"devices":[)" + Device("/dev/hidraw4", "1-2.1") + "," +
          Device("/dev/hidraw5", "1-2.2", R"(,"rules":[{"command":"0x3300","answer":"refuse","status":3}])") + "," +
          Device("/dev/hidraw6", "1-2.3", R"(,"rules":[{"command":"0x3200","answer":"refuse","status":1,"count":3}])") +
          "," + Device("/dev/hidraw7", "1-2.10", R"(,"depart":900)") + "," + Device("/dev/hidraw8", "1-3") + "]}");
  TerminalRun run = RunOnTerminal({"--simulate", devices, "station", list, "--match", "1234:5678", "--once", "--ports",
                                   "1-2.1=A1,1-2.2=A2,1-2.3=A3,1-2.10=A10,1-2.4=A4"},
                                  columns, 40, folder_.Path("data"));
  EXPECT_EQ(run.status, 1) << run.output;  // two units fail
  TerminalScreen screen(columns, 40);
  screen.Feed(run.output);
  const std::vector<std::string> lines = screen.Lines();
  EXPECT_FALSE(screen.Wrapped());
  ASSERT_EQ(lines.size(), 6U) << run.output;  // five slots (1-3 is no port of the station's), the summary
  const char* names[] = {"A1 1-2.1", "A2 1-2.2", "A3 1-2.3", "A4 1-2.4", "A10 1-2.10", "passed 2, failed 2"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(names[i], 0), 0U) << lines[i];
    EXPECT_LT(pellar::cli::DisplayWidth(lines[i]), static_cast<std::size_t>(columns)) << lines[i];
  }
  if (columns >= 80) {
    EXPECT_NE(lines[1].find("remove: reject"), std::string::npos) << lines[1];
    EXPECT_NE(lines[4].find("unplugged"), std::string::npos) << lines[4];
  }
}

TEST_P(TerminalDisplayTest, UpdateLeavesOneLinePerFileAndItsMessages) {
  const int columns = GetParam();
  const std::string list = folder_.Write(
      "list.txt",
      "[Update_Info]\nfile_num=2\n[file1]\nfilename=fw/small.bin\nDevicefilePath=app.bin\n"
      "[file2]\nfilename=fw/res.lzma\nDevicefilePath=res.bin\n");
  const std::string devices = folder_.Write("devices.json", R"({"devices":[)" + Device("sim:0", "1-1") + "]}");
  TerminalRun run = RunOnTerminal({"--simulate", devices, "update", list}, columns, 40, folder_.Path("data"));
  EXPECT_EQ(run.status, 0) << run.output;
  TerminalScreen screen(columns, 40);
  screen.Feed(run.output);
  const std::vector<std::string> lines = screen.Lines();
  EXPECT_FALSE(screen.Wrapped());
  ASSERT_EQ(lines.size(), 4U) << run.output;  // a line per file, "update finish!", "update ok!"
  EXPECT_NE(lines[0].find("small.bin"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("res.lzma"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[3], "update ok!");
}

INSTANTIATE_TEST_SUITE_P(Columns, TerminalDisplayTest, ::testing::Values(40, 80, 200),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace pellar::testing

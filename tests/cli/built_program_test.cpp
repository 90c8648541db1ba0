// What only the built pellar-cli shows, as a process of its own: how it is linked and how the
// system treats it, which a run inside the test process does not.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/cli_process.h"
#include "support/temp_dir.h"

namespace pellar::testing {
namespace {

// A profile that TOML itself refuses is bad input, named with its line, never an abort: the
// parser's error used to cross into a program with its own C++ runtime and end it (status 134).
TEST(BuiltProgram, AProfileThatIsNotTomlIsBadInputWithItsLine) {
  TempDir folder;
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a string left open", "name = \"Line 3\nlist = \"list.txt\"\n", "\", line 1: "},
      {"a number beyond 64 bits", "name = \"Line 3\"\nrestart_wait = 99999999999999999999\n", "\", line 2: "},
      {"bytes that are not UTF-8", "name = \"\xff\xfe\"\n", "\", line 1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string profile = folder.Write("line.toml", c.text);
    const std::string err_path = folder.Path("err.txt");
    const pid_t child = SpawnPellarCli({"station", "--profile", profile, "--once"}, err_path);
    ASSERT_GT(child, 0);
    SignalledRun run = WaitForPellarCli(child, err_path);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("pellar-cli: the profile \"" + profile + c.message), std::string::npos) << run.err;
  }
}

// Runs pellar-cli with stderr into a pipe that nobody reads any more (`2>&1 | head -1` once head
// has ended); its exit status, -1 when a signal ended it.
int RunWithStderrClosedByReader(std::vector<std::string> arguments) {
  int ends[2];
  if (pipe(ends) != 0) return -2;
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  arguments.insert(arguments.begin(), PELLAR_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, PELLAR_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) return -2;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The messages of an update go to stderr; when their reader has gone, the update still ends as
// the device says, and is recorded. A closed pipe used to kill it after its first message, mid-file.
TEST(BuiltProgram, AnUpdateWhoseMessagesNobodyReadsStillEndsAndIsRecorded) {
  TempDir folder;
  folder.Write("fw/a.bin", std::string(3000, 'a'));
  const std::string list = folder.Write(
      "list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/a.bin\nDevicefilePath=a.bin\n");
  const std::string sim = folder.Write("sim.json", R"({"devices":[{"vid":"0x1234","pid":"0x5678"}]})");
  const std::string record = folder.Path("record.jsonl");
  EXPECT_EQ(RunWithStderrClosedByReader({"--simulate", sim, "update", list, "--record", record}), 0);
  std::ifstream lines(record);
  std::string line;
  std::getline(lines, line);
  EXPECT_NE(line.find("\"result\":\"passed\""), std::string::npos) << line;
}

}  // namespace
}  // namespace pellar::testing

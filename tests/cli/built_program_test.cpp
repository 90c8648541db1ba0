// What only the built pellar-cli shows, as a process of its own: how it is linked and how the
// system treats it, which a run inside the test process does not.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pellar::testing

/*
 * Checks RunTestProcess by running small shell scripts written into a TempDir and comparing the
 * TestOutcome it returns. A table of cases maps exit status, standard output JSON and measurement
 * limits to verdicts and problem texts. Separate tests cover a timeout, children left running, the
 * environment and working folder, the kept tail of standard error, a stop request and a command
 * that cannot start. Alive looks in /proc to tell whether background processes started by a script
 * were ended.
 */
#include "test_step/test_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace pellar {
namespace {

using testing::TempDir;

// measurements defaults to 0, so cases that print no JSON need not give it.
struct TestCase {
  const char* name;
  std::string script;  // the body of a shell script
  TestVerdict verdict;
  std::string problem;
  std::size_t measurements = 0;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const TestCase& c, std::ostream* out) { *out << c.name; }

class TestProcessVerdict : public ::testing::TestWithParam<TestCase> {};

// The body gets a "#!/bin/sh" line and mode 0755 so it can be started directly. The folder is the
// working directory. "sha" is passed in so each test can check that it comes back unchanged in
// outcome.sha256.
TestStepSpec ScriptSpec(const TempDir& folder, const std::string& body, int timeout_s = 5) {
  const std::string path = folder.Write("check", "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return TestStepSpec{{path}, folder.path().string(), timeout_s, 1, "sha", nullptr};
}

// A current of 212 mA against a high limit of 200 mA, used by the out-of-limits case.
const char* const kCurrent = R"({"name":"current","value":212,"unit":"mA","low":100,"high":200})";

TEST_P(TestProcessVerdict, JudgesExitStatusOutputAndLimits) {
  TempDir folder;
  const TestCase& c = GetParam();
  const TestOutcome outcome = RunTestProcess(ScriptSpec(folder, c.script), {});
  EXPECT_EQ(outcome.verdict, c.verdict) << outcome.problem;
  EXPECT_EQ(outcome.problem, c.problem);
  EXPECT_EQ(outcome.measurements.size(), c.measurements);
  EXPECT_EQ(outcome.sha256, "sha");
}

// The cases show the rules. Exit 0 passes and exit 1 fails, with the JSON message or "the test
// failed" as the problem. A measurement outside low/high fails even on exit 0. Output that is not
// one JSON object, or a measurement without a numeric value, is an error. So is any other exit
// status or a signal. Each instance is named after TestCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestProcessVerdict,
    ::testing::Values(
        TestCase{"Pass",
                 "echo '{\"measurements\":[{\"name\":\"current\",\"value\":150,\"unit\":\"mA\",\"low\":100,"
                 "\"high\":200}],\"message\":\"sensor ok\"}'\n",
                 TestVerdict::kPassed, "", 1},
        TestCase{"PassSayingNothing", "exit 0\n", TestVerdict::kPassed, ""},
        TestCase{"Fail", "echo '{\"message\":\"no image\"}'\nexit 1\n", TestVerdict::kFailed, "no image"},
        TestCase{"FailSayingNothing", "exit 1\n", TestVerdict::kFailed, "the test failed"},
        TestCase{"OutOfLimits", std::string("echo '{\"measurements\":[") + kCurrent + "]}'\n", TestVerdict::kFailed,
                 "current 212 mA outside 100–200 mA", 1},
        TestCase{"BelowLow", "echo '{\"measurements\":[{\"name\":\"fps\",\"value\":9,\"low\":25}]}'\n",
                 TestVerdict::kFailed, "fps 9 below 25", 1},
        TestCase{"BadJson", "echo 'current=150mA'\n", TestVerdict::kError,
                 "its standard output is not one JSON object"},
        TestCase{"BadJsonEvenOnExitZero", "echo '{\"measurements\":[{\"name\":\"current\"}]}'\n", TestVerdict::kError,
                 "measurement \"current\" has no number for \"value\""},
        TestCase{"OtherExitStatus", "exit 3\n", TestVerdict::kError, "the test ended with exit status 3"},
        TestCase{"Crash", "kill -SEGV $$\n", TestVerdict::kError, "the test crashed: Segmentation fault"}),
    [](const auto& info) { return info.param.name; });

// Whether the process still runs: gone, or a zombie left for its new parent to reap, is not.
bool Alive(pid_t pid) {
  // Up to 100 looks 10 ms apart, about one second, because a KILL sent by the runner may not have
  // taken effect when it returns. True only if the process was running and not a zombie at every
  // look.
  for (int look = 0; look < 100; ++look) {  // a KILL lands at once, yet not within the call
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter comes two characters after the last ')', since the command name in
    // parentheses may itself hold ')' or blanks. A missing file reads as empty text, so no ')' is
    // found and the process counts as gone.
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos || text.compare(paren + 2, 1, "Z") == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A test that hangs, with a child of its own in the background that ignores TERM: both are gone
// when the timeout has passed.
TEST(TestProcess, HangPastItsTimeoutEndsTheWholeGroup) {
  TempDir folder;
  const std::string pid_file = folder.Path("grandchild.pid");
  TestRunOptions options;
  // A short grace keeps the test quick. The grandchild ignores TERM, so only a KILL after the
  // grace can end it.
  options.term_grace_ms = 200;
  const TestOutcome outcome = RunTestProcess(
      ScriptSpec(folder, "(trap '' TERM; sleep 30) &\necho $! > " + pid_file + "\necho working >&2\nsleep 30\n", 1),
      options);
  EXPECT_EQ(outcome.verdict, TestVerdict::kTimeout);
  EXPECT_EQ(outcome.problem, "the test did not end within 1 s");
  EXPECT_EQ(outcome.stderr_tail, "working\n");
  std::ifstream file(pid_file);
  pid_t grandchild = 0;
  // ASSERT stops the test when no pid was written, instead of checking pid 0.
  ASSERT_TRUE(file >> grandchild);
  EXPECT_FALSE(Alive(grandchild)) << "the test's child outlived it";
}

// What it leaves behind after passing is ended too: nothing of a test keeps its unit's device.
TEST(TestProcess, ChildrenLeftBehindByATestThatEndedAreEnded) {
  TempDir folder;
  const std::string pid_file = folder.Path("grandchild.pid");
  // The script exits 0 at once while its background sleep still runs, so only the runner's cleanup
  // can make Alive false.
  const TestOutcome outcome = RunTestProcess(
      ScriptSpec(folder, "sleep 30 >/dev/null 2>&1 &\necho $! > " + pid_file + "\nexit 0\n"), {});
  EXPECT_EQ(outcome.verdict, TestVerdict::kPassed) << outcome.problem;
  std::ifstream file(pid_file);
  pid_t grandchild = 0;
  ASSERT_TRUE(file >> grandchild);
  EXPECT_FALSE(Alive(grandchild));
}

TEST(TestProcess, SeesItsUnitInItsEnvironmentAndRunsInItsFolder) {
  TempDir folder;
  TestRunOptions options;
  // PELLAR_FIELDS holds JSON. The script strips quotes and braces with tr, so the message becomes
  // "CAM1-000042 SN:CAM1-000042".
  options.environment = {{"PELLAR_SN", "CAM1-000042"}, {"PELLAR_FIELDS", R"({"SN":"CAM1-000042"})"}};
  const TestOutcome outcome = RunTestProcess(
      ScriptSpec(folder,
                 "[ \"$(pwd)\" = \"" + folder.path().string() +
                     "\" ] || exit 3\nprintf '{\"message\":\"%s %s\"}' \"$PELLAR_SN\" \"$(echo \"$PELLAR_FIELDS\" "
                     "| tr -d '\"{}')\"\n"),
      options);
  EXPECT_EQ(outcome.verdict, TestVerdict::kPassed) << outcome.problem;
  EXPECT_EQ(outcome.message, "CAM1-000042 SN:CAM1-000042");
}

// Its standard error is kept, its end when it says much; bytes no JSON text can carry are replaced.
TEST(TestProcess, KeepsTheEndOfALongStandardError) {
  TempDir folder;
  TestRunOptions options;
  // Only 16 bytes are kept. The last 16 bytes written are "8\nline 499\nend" followed by byte 0xFF
  // and "\n". The expected tail shows the 0xFF byte replaced by '?', and stderr_cut set.
  options.stderr_kept = 16;
  const TestOutcome outcome = RunTestProcess(
      ScriptSpec(folder,
                 "i=0; while [ $i -lt 500 ]; do echo \"line $i\" >&2; i=$((i+1)); done\nprintf 'end\\377\\n' >&2\n"),
      options);
  EXPECT_EQ(outcome.verdict, TestVerdict::kPassed);
  EXPECT_TRUE(outcome.stderr_cut);
  EXPECT_EQ(outcome.stderr_tail, "8\nline 499\nend?\n");
}

TEST(TestProcess, StopEndsItAtOnce) {
  TempDir folder;
  TestRunOptions options;
  const auto start = std::chrono::steady_clock::now();
  // The callback turns true 200 ms after the start. The script sleeps 30 s under a 60 s timeout,
  // so only the stop can end it in time.
  options.stopped = [start] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200); };
  const TestOutcome outcome = RunTestProcess(ScriptSpec(folder, "sleep 30\n", 60), options);
  EXPECT_EQ(outcome.verdict, TestVerdict::kStopped);
}

TEST(TestProcess, AProgramThatCannotStartIsATestError) {
  TempDir folder;
  TestStepSpec spec = ScriptSpec(folder, "exit 0\n");
  // A path that does not exist. The problem quotes the path and adds the system's error text.
  spec.command = {folder.Path("gone")};
  const TestOutcome outcome = RunTestProcess(spec, {});
  EXPECT_EQ(outcome.verdict, TestVerdict::kError);
  EXPECT_EQ(outcome.problem, "\"" + folder.Path("gone") + "\" could not be started: No such file or directory");
}

}  // namespace
}  // namespace pellar

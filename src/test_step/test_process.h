#pragma once

#include <functional>
#include <map>
#include <string>

#include "test_step/test_outcome.h"

namespace pellar {

struct TestRunOptions {
  std::map<std::string, std::string> environment;  // added to this program's own
  // Looked at a few times a second: true ends the test (its whole process group) as stopped.
  std::function<bool()> stopped;
  int term_grace_ms = 2000;  // after TERM, how long the group has before KILL
  std::size_t stderr_kept = std::size_t{64} * 1024;
  std::size_t stdout_most = std::size_t{1024} * 1024;
};

// Runs the test program in a process group of its own, its standard input empty, and judges it
// by its exit status and its JSON. It runs on real time, whatever clock the caller keeps: the
// program is a real process. When it ends (or times out, or is stopped), whatever else of its
// group still runs is ended too (TERM, then KILL), so nothing it started outlives it or keeps
// its unit's device.
TestOutcome RunTestProcess(const TestStepSpec& spec, const TestRunOptions& options);

}  // namespace pellar

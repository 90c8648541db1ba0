#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellar {

// A unit's test program, as a profile names it: an argument list run without a shell, in the
// profile's folder, for at most `timeout_s`, at most `parallel` of them at once on one station.
struct TestStepSpec {
  std::vector<std::string> command;  // command[0] resolved to a file
  std::string folder;                // where it runs: the profile's folder
  int timeout_s = 60;
  int parallel = 4;
  std::string sha256;  // of command[0]'s file when the profile was loaded
  // A signed release's private copy of the program's folder, removed once no spec holds it.
  std::shared_ptr<const void> carried;
};

// One figure a test measured, with the limits it must lie within (either may be missing).
struct Measurement {
  std::string name;
  double value = 0;
  std::string unit;
  std::optional<double> low;
  std::optional<double> high;
  bool Within() const { return (!low || value >= *low) && (!high || value <= *high); }
};

// How a test ended: exit 0 with every measurement within its limits passes; exit 1, or a
// measurement outside its limits, fails; anything else (another exit status, a signal, output that
// is no JSON object) is an error of the test itself; a test past its time is ended and timed out.
enum class TestVerdict { kPassed, kFailed, kError, kTimeout, kStopped };

// "passed", "failed", "error", "timeout", "stopped".
const char* TestVerdictName(TestVerdict verdict);

struct TestOutcome {
  TestVerdict verdict = TestVerdict::kError;
  std::vector<Measurement> measurements;
  std::string message;  // the test's own, from its JSON
  std::string problem;  // why it did not pass, in the station's words
  std::string stderr_tail;
  bool stderr_cut = false;  // its start was dropped: only the last part is kept
  int exit_status = -1;     // -1: it did not exit by itself
  int signal = 0;           // the signal that ended it, if one did
  double seconds = 0;
  std::string sha256;

  // The first measurement outside its limits, or null.
  const Measurement* Failing() const;
  nlohmann::ordered_json ToJson() const;
};

// "current 212 mA outside 100–200 mA".
std::string MeasurementText(const Measurement& measurement);

// Reads a test's standard output: empty (nothing to say), or one JSON object with optional
// "measurements" and "message". False with the reason in *problem for anything else.
bool ParseTestOutput(const std::string& output, std::vector<Measurement>* measurements, std::string* message,
                     std::string* problem);

}  // namespace pellar

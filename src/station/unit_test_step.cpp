/*
 * Runs a unit's test step. It first marks the unit as waiting, then takes a test turn or cancels
 * the unit when none is given. With the turn it opens the device's hold with a pass, runs the test
 * process with the unit's facts in its environment, and revokes the pass and gives the turn back
 * in that order. The thread leaves the station clock before waiting for the turn and joins it once
 * the turn is given back. The outcome is judged into the record's result, code and message, then
 * moved into the record.
 */
#include "station/unit_test_step.h"

#include <nlohmann/json.hpp>

#include "device/device_lock.h"
#include "test_step/test_process.h"

namespace pellar {
namespace {

// What the unit carries: the fields read before the update, and over them those written.
std::map<std::string, std::string> FieldsOf(const UnitRecord& record) {
  std::map<std::string, std::string> fields = record.fields;
  // Identity values overwrite fields of the same name: fields {SN: A, X: 1} with identity {SN: B}
  // give {SN: B, X: 1}.
  for (const auto& [name, value] : record.identity) fields[name] = value;
  return fields;
}

std::map<std::string, std::string> Environment(const UnitRecord& record, const StationOptions& options,
                                               const std::string& path, const std::string& pass) {
  const std::map<std::string, std::string> fields = FieldsOf(record);
  auto serial = fields.find("SN");
  std::map<std::string, std::string> environment = {
      {"PELLAR_UNIT_ID", record.unit_id},
      {"PELLAR_PORT", record.port},
      {"PELLAR_LABEL", record.label},
      {"PELLAR_HIDPATH", path},
      {"PELLAR_SN", serial == fields.end() ? std::string() : serial->second},
      {"PELLAR_FIELDS", nlohmann::json(fields).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
      {kDevicePassVariable, pass}};
  // The variable is absent, not empty, when no release is in use.
  if (options.release) environment["PELLAR_RELEASE"] = options.release->version;
  return environment;
}

// The verdict as the unit's end: the code, and the first message the tile and the line show.
void Judge(const TestOutcome& outcome, UnitRecord& record) {
  switch (outcome.verdict) {
    // A pass leaves the record's result and code as they were.
    case TestVerdict::kPassed: return;
    // A stop returns before any failure code or message is set.
    case TestVerdict::kStopped: record.result = UnitResult::kCancelled; return;
    case TestVerdict::kFailed: record.code = FailureCode::kTestFailed; break;
    case TestVerdict::kError: record.code = FailureCode::kTestError; break;
    case TestVerdict::kTimeout: record.code = FailureCode::kTestTimeout; break;
  }
  record.result = UnitResult::kFailed;
  const char* what = outcome.verdict == TestVerdict::kFailed ? "test failed: " : "test error: ";
  // A timeout takes its own prefix, and kError shares the "test error: " one; a failure with
  // problem "x" reads "test failed: x".
  record.messages.push_back((outcome.verdict == TestVerdict::kTimeout ? "test timed out: " : what) + outcome.problem);
}

}  // namespace

void RunUnitTest(const StationParts& parts, const StationOptions& options, const UnitDevice& device,
                 UnitReporter& reporter, UnitRecord& record) {
  const TestStepSpec& spec = *options.plan->test;
  std::string path;
  // The slot's path is copied out of the snapshot during the change and later given to the test as
  // PELLAR_HIDPATH.
  reporter.Change([&path](UnitSnapshot& unit) {
    path = unit.path;
    unit.phase.clear();
    unit.activity = UnitActivity::kTesting;
    unit.test_waiting = true;
  });
  parts.clock.ThreadLeaves();
  // The clock was already left, so this early return must join it again before cancelling the
  // unit.
  if (!reporter.TakeTestTurn(spec.parallel)) {
    parts.clock.ThreadJoins();
    record.result = UnitResult::kCancelled;
    return;
  }
  const double started_ms = parts.clock.NowMs();
  reporter.Change([started_ms](UnitSnapshot& unit) {
    unit.test_waiting = false;
    unit.times.test_started_ms = started_ms;
  });
  // The unit's hold stays on its device: only the test's processes, with the pass, get through.
  const std::string pass = parts.hid.Admit(device.path);
  TestRunOptions run;
  run.environment = Environment(record, options, path, pass);
  run.stopped = [&reporter] { return reporter.Stopped(); };
  TestOutcome outcome = RunTestProcess(spec, run);
  // The pass is revoked before the turn is given back.
  parts.hid.Revoke(device.path);
  reporter.EndTestTurn();
  parts.clock.ThreadJoins();
  // Judge reads the outcome before it is moved into record.test.
  Judge(outcome, record);
  record.test = std::move(outcome);
}

}  // namespace pellar

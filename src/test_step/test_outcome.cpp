/*
 * Reads a test script's standard output into measurements and a message, and turns a finished
 * test's outcome into JSON and readable text. ParseTestOutput checks the top-level object, then
 * ReadMeasurement and OptionalNumber validate each item. MeasurementJson, MeasurementText and
 * Failing use each measurement's Within() to report whether it fell inside its limits. ToJson
 * gathers the verdict, timing, exit details, measurements and stderr tail into one object.
 */
#include "test_step/test_outcome.h"

#include <cmath>
#include <sstream>

namespace pellar {
namespace {

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

bool OptionalNumber(const nlohmann::json& item, const char* key, std::optional<double>* out, std::string* problem) {
  auto found = item.find(key);
  // A missing or null bound leaves *out as it was, which for a fresh Measurement means no bound.
  if (found == item.end() || found->is_null()) return true;
  if (!found->is_number()) {
    *problem = std::string("a measurement's \"") + key + "\" is not a number";
    return false;
  }
  *out = found->get<double>();
  return true;
}

bool ReadMeasurement(const nlohmann::json& item, Measurement* measurement, std::string* problem) {
  if (!item.is_object()) {
    *problem = "a measurement is not a JSON object";
    return false;
  }
  auto name = item.find("name");
  auto value = item.find("value");
  if (name == item.end() || !name->is_string() || name->get<std::string>().empty()) {
    *problem = "a measurement has no \"name\"";
    return false;
  }
  // The name is stored before the value check, so the value's error message can quote it.
  measurement->name = name->get<std::string>();
  if (value == item.end() || !value->is_number() || !std::isfinite(value->get<double>())) {
    *problem = "measurement \"" + measurement->name + "\" has no number for \"value\"";
    return false;
  }
  measurement->value = value->get<double>();
  if (auto unit = item.find("unit"); unit != item.end() && unit->is_string())
    measurement->unit = unit->get<std::string>();
  return OptionalNumber(item, "low", &measurement->low, problem) &&
         OptionalNumber(item, "high", &measurement->high, problem);
}

nlohmann::ordered_json MeasurementJson(const Measurement& measurement) {
  nlohmann::ordered_json json = {{"name", measurement.name}, {"value", measurement.value}};
  if (!measurement.unit.empty()) json["unit"] = measurement.unit;
  if (measurement.low) json["low"] = *measurement.low;
  if (measurement.high) json["high"] = *measurement.high;
  // within is written for every measurement, with or without bounds; unit_tests_table stores it as
  // 1 only when it is true.
  json["within"] = measurement.Within();
  return json;
}

}  // namespace

const char* TestVerdictName(TestVerdict verdict) {
  switch (verdict) {
    case TestVerdict::kPassed: return "passed";
    case TestVerdict::kFailed: return "failed";
    case TestVerdict::kError: return "error";
    case TestVerdict::kTimeout: return "timeout";
    case TestVerdict::kStopped: return "stopped";
  }
  // Reached only with a value outside the five enumerators.
  return "error";
}

const Measurement* TestOutcome::Failing() const {
  for (const Measurement& measurement : measurements)
    if (!measurement.Within()) return &measurement;
  return nullptr;
}

std::string MeasurementText(const Measurement& measurement) {
  const std::string unit = measurement.unit.empty() ? "" : " " + measurement.unit;
  std::string text = measurement.name + " " + Number(measurement.value) + unit;
  if (measurement.Within()) return text;
  // For example, "vbat 3.1 V outside 3.3–3.6 V" with both bounds, "vbat 3.1 V below 3.3 V" with
  // only a low one, and "vbat 3.9 V above 3.6 V" with only a high one.
  if (measurement.low && measurement.high)
    return text + " outside " + Number(*measurement.low) + "–" + Number(*measurement.high) + unit;
  if (measurement.low) return text + " below " + Number(*measurement.low) + unit;
  return text + " above " + Number(*measurement.high) + unit;
}

bool ParseTestOutput(const std::string& output, std::vector<Measurement>* measurements, std::string* message,
                     std::string* problem) {
  // Empty output, or output of only whitespace, counts as success with no measurements and no
  // message.
  if (output.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  const nlohmann::json document = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) {
    *problem = "its standard output is not one JSON object";
    return false;
  }
  if (auto text = document.find("message"); text != document.end() && !text->is_null()) {
    if (!text->is_string()) {
      *problem = "its \"message\" is not a text";
      return false;
    }
    *message = text->get<std::string>();
  }
  auto list = document.find("measurements");
  if (list == document.end() || list->is_null()) return true;
  if (!list->is_array()) {
    *problem = "its \"measurements\" is not a list";
    return false;
  }
  // A bad item stops the parse with its problem, but items read before it stay in *measurements.
  for (const nlohmann::json& item : *list) {
    Measurement measurement;
    if (!ReadMeasurement(item, &measurement, problem)) return false;
    measurements->push_back(std::move(measurement));
  }
  return true;
}

nlohmann::ordered_json TestOutcome::ToJson() const {
  nlohmann::ordered_json json = {{"verdict", TestVerdictName(verdict)}, {"script_sha256", sha256}};
  // Seconds are rounded to milliseconds: 1.23456 becomes 1.235.
  json["seconds"] = std::round(seconds * 1000) / 1000;
  // A negative exit_status and a zero signal are left out of the JSON, as are an empty message and
  // an empty problem.
  if (exit_status >= 0) json["exit_status"] = exit_status;
  if (signal != 0) json["signal"] = signal;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Measurement& measurement : measurements) list.push_back(MeasurementJson(measurement));
  json["measurements"] = std::move(list);
  if (!message.empty()) json["message"] = message;
  if (!problem.empty()) json["problem"] = problem;
  json["stderr"] = stderr_tail;
  if (stderr_cut) json["stderr_cut"] = true;
  return json;
}

}  // namespace pellar

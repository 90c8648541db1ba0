#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace pellar {

// How a unit's attempt ended. Only the record's JSON, the store's rows and the command line's
// output speak of it as text ("passed"), through UnitResultName and ParseUnitResult.
enum class UnitResult {
  kRunning,  // not ended yet
  kPassed,
  kFailed,
  kCancelled,    // stopped by the operator before it ended by itself
  kInterrupted,  // its station ended without ending it (killed, crashed, power lost)
  // Not flashed: its values could not be claimed and its run (--once) ended. Records only: the
  // store keeps such a unit as cancelled.
  kHeld,
};

const char* UnitResultName(UnitResult result);
std::optional<UnitResult> ParseUnitResult(std::string_view name);

// A result that reaches JSON unconverted still reads as its name, never as a number.
NLOHMANN_JSON_SERIALIZE_ENUM(UnitResult, {
                                             {UnitResult::kRunning, "running"},
                                             {UnitResult::kPassed, "passed"},
                                             {UnitResult::kFailed, "failed"},
                                             {UnitResult::kCancelled, "cancelled"},
                                             {UnitResult::kInterrupted, "interrupted"},
                                             {UnitResult::kHeld, "held"},
                                         })

}  // namespace pellar

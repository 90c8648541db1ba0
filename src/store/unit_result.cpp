/*
 * Converts UnitResult to the text the store keeps and back, through one table. kHeld is not in the
 * table, so it has no store name of its own and "held" does not parse.
 */
#include "store/unit_result.h"

#include <array>
#include <utility>

namespace pellar {
namespace {

constexpr std::array<std::pair<UnitResult, std::string_view>, 5> kNames = {{
    {UnitResult::kRunning, "running"},
    {UnitResult::kPassed, "passed"},
    {UnitResult::kFailed, "failed"},
    {UnitResult::kCancelled, "cancelled"},
    {UnitResult::kInterrupted, "interrupted"},
}};

}  // namespace

const char* UnitResultName(UnitResult result) {
  for (const auto& [value, name] : kNames)
    if (value == result) return name.data();
  // A result missing from the table, such as kHeld, is named "running".
  return "running";
}

std::optional<UnitResult> ParseUnitResult(std::string_view name) {
  for (const auto& [value, text] : kNames)
    if (text == name) return value;
  // Unknown text gives nullopt. ReadUnit then treats the row as running.
  return std::nullopt;
}

}  // namespace pellar

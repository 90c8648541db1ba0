#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "provision/station_profile.h"

namespace pellar {

// What every unit of a station is given: the fields' sources and the version the update must leave.
struct ProvisionPlan {
  std::vector<FieldAssignment> assign;
  std::optional<std::string> expect_version;
  int restart_wait_ms = kDefaultRestartWaitMs;
  // Fields this product's devices refuse to read until they are first written: the same refusal on
  // every try reads as "not set yet" for these.
  std::set<std::string> refuses_unset = {};
  std::optional<TestStepSpec> test = {};     // each unit's test, after its identity is bound
  std::optional<LabelSpec> label_step = {};  // printed for each unit whose pass is recorded
};

}  // namespace pellar

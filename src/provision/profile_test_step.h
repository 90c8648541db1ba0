#pragma once

#include <toml++/toml.h>
#include <optional>
#include <string>

#include "test_step/test_outcome.h"

namespace pellar {

// Reads the profile's [test] table: `command` (an argument list, its program relative to the
// profile's folder `folder`, or a name found on PATH), `timeout` (seconds) and `parallel`. Refuses,
// with the line in *error, an unknown key, a command that is no list of texts, a program that is
// missing or cannot be run, and numbers out of range. No table: no test step.
bool ReadTestStep(const toml::node* node, const std::string& folder, std::optional<TestStepSpec>* test,
                  std::string* error);

}  // namespace pellar

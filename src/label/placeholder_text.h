#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "label/label_spec.h"

namespace pellar {

// One `{NAME}` in a template's text.
struct Placeholder {
  std::size_t at = 0;      // of the "{"
  std::size_t length = 0;  // "{NAME}" whole
  std::string name;
  int line = 1;
};

// Every placeholder of `text`, in order. A "{" followed by a name that is not closed by "}" is a
// mistake the engineer would not see until a label came out wrong: refused, with its line.
bool FindPlaceholders(std::string_view text, std::vector<Placeholder>* found, std::string* error);

// Refuses, naming the line, a placeholder that is not among `known`.
bool CheckPlaceholdersKnown(const std::vector<Placeholder>& found, const std::set<std::string>& known,
                            std::string* error);

// The value for `name`; false with the reason when the unit has none (an empty value is a value).
bool ValueOf(const LabelValues& values, const std::string& name, const std::string** value, std::string* error);

}  // namespace pellar

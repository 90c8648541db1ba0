#pragma once

#include <toml++/toml.h>
#include <optional>
#include <set>
#include <string>

#include "label/label_spec.h"

namespace pellar {

// The placeholders a label may hold: `fields` (those the profile assigns), every field the
// devices know, and the unit's own names (unit_id, label, release, date).
std::set<std::string> KnownLabelPlaceholders(const std::set<std::string>& fields);

// Reads the profile's [label] table: `template` (relative to the profile's folder `folder`),
// `printer` (a CUPS queue's name or socket://HOST:PORT) and `copies` (1 to 100, default 1), and
// loads the template, its placeholders checked against `known`. Refuses, with the line in *error,
// an unknown key, a missing or bad value and a template that cannot be filled. No table: no label.
bool ReadLabelStep(const toml::node* node, const std::string& folder, const std::set<std::string>& known,
                   std::optional<LabelSpec>* label, std::string* error);

}  // namespace pellar

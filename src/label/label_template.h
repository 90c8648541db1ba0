#pragma once

#include <set>
#include <string>

#include "label/label_spec.h"

namespace pellar {

// Reads and checks the template `spec->template_path` into `spec`: its kind, its text and its
// SHA-256. Refuses, with the reason in *error, a file that cannot be read and a placeholder that
// is not among `known` (the fields the profile assigns or reads, and the unit's own names).
bool LoadLabelTemplate(const std::set<std::string>& known, LabelSpec* spec, std::string* error);

// The document to print: the template with every placeholder filled. A value a ZPL field would
// misread (one holding ^ or ~) is escaped or refused, never printed wrong; false with the reason
// in *error when a value cannot be printed.
bool RenderLabel(const LabelSpec& spec, const LabelValues& values, std::string* document, std::string* error);

// The values of a made-up unit, for a preview of a template.
LabelValues MadeUpLabelValues(const std::set<std::string>& fields);

}  // namespace pellar

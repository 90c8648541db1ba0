#pragma once

#include <string>

#include "label/label_spec.h"

namespace pellar {

// A ZPL template's placeholders stand in field data (after ^FD or ^FV, before the next ^ or ~),
// where a value is text; anywhere else a value would become part of a command. Refuses, naming
// the line, a placeholder outside field data and a template that changes the command prefixes
// (^CC, ^CD, ^CT and their ~ forms), on which the escaping below relies.
bool CheckZplTemplate(const std::string& text, std::string* error);

// The template with its placeholders filled. A field whose values hold ^, ~ or control
// characters is sent with ^FH (the field hex indicator) and those bytes as _XX, so the printer
// reads them as text, never as a command; fields without such values are filled as they stand.
// A value past ASCII needs a template that selects UTF-8 (^CI28), or it is refused.
bool FillZpl(const std::string& text, const LabelValues& values, std::string* document, std::string* error);

}  // namespace pellar

#pragma once

#include <toml++/toml.h>
#include <string>
#include <vector>

#include "base/text_codec.h"
#include "provision/station_profile.h"

namespace pellar {

// Reads the profile's [assign] table: each writable field's counter, pool or text. Refuses, with
// the line in *error, an unknown field or key, a bad counter format or range, a counter named by
// two fields, and a value the wire encoding cannot carry or longer than one write request holds.
bool ReadAssignments(const toml::node* node, const TextCodec& codec, std::vector<FieldAssignment>* assign,
                     std::string* error);

}  // namespace pellar

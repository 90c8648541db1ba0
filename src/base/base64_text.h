#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellar {

std::string Base64Encode(std::string_view bytes);
// Nullopt for text that is not canonical base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace pellar

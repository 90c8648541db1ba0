#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellar {

// Lower-case hex SHA-256 of bytes: how files, lists and profiles are named in records.
std::string Sha256Hex(const std::uint8_t* bytes, std::size_t count);
std::string Sha256Hex(std::string_view bytes);

}  // namespace pellar

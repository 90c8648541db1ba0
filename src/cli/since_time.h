#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellar::cli {

// A --since argument as the store's UTC time text: a date or date and time ("2026-12-12",
// "2026-12-12 10:00", "2026-12-12T10:00:00"), in local time unless it ends in Z; or a span back
// from now ("30m", "12h", "7d"). Nullopt for anything else.
std::optional<std::string> ParseSinceTime(const std::string& text, std::int64_t now_ms);

}  // namespace pellar::cli

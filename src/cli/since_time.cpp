#include "cli/since_time.h"

#include <charconv>
#include <ctime>

#include "base/process_identity.h"

namespace pellar::cli {
namespace {

// The moment a span back from now names; a span that reaches before 1970 (nothing was recorded
// then) is 1970, so that no span's milliseconds run beyond 64 bits.
std::optional<std::int64_t> SpanStart(const std::string& text, std::int64_t now_ms) {
  if (text.size() < 2) return std::nullopt;
  std::int64_t count = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size() - 1, count);
  if (problem != std::errc() || end != text.data() + text.size() - 1 || count < 0) return std::nullopt;
  std::int64_t unit_ms = 0;
  switch (text.back()) {
    case 'm': unit_ms = 60'000; break;
    case 'h': unit_ms = 3'600'000; break;
    case 'd': unit_ms = 86'400'000; break;
    default: return std::nullopt;
  }
  return count > now_ms / unit_ms ? 0 : now_ms - count * unit_ms;
}

std::optional<std::int64_t> DateTimeMilliseconds(std::string text) {
  const bool utc = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  if (utc) text.pop_back();
  for (const char* format :
       {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
    std::tm parts{};
    const char* end = strptime(text.c_str(), format, &parts);
    if (end == nullptr || *end != '\0') continue;
    parts.tm_isdst = -1;
    const std::tm given = parts;
    const std::time_t seconds = utc ? timegm(&parts) : std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    // A day the month does not have (2026-02-30) is a mistake, not the 2nd of March.
    if (parts.tm_mday != given.tm_mday || parts.tm_mon != given.tm_mon) return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseSinceTime(const std::string& text, std::int64_t now_ms) {
  if (std::optional<std::int64_t> start = SpanStart(text, now_ms)) return IsoTimeUtc(*start);
  if (std::optional<std::int64_t> time = DateTimeMilliseconds(text)) return IsoTimeUtc(*time);
  return std::nullopt;
}

}  // namespace pellar::cli

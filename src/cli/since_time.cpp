#include "cli/since_time.h"

#include <charconv>
#include <ctime>

#include "store/process_identity.h"

namespace pellar::cli {
namespace {

std::optional<std::int64_t> SpanMilliseconds(const std::string& text) {
  if (text.size() < 2) return std::nullopt;
  std::int64_t count = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size() - 1, count);
  if (problem != std::errc() || end != text.data() + text.size() - 1 || count < 0) return std::nullopt;
  switch (text.back()) {
    case 'm': return count * 60'000;
    case 'h': return count * 3'600'000;
    case 'd': return count * 86'400'000;
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> DateTimeMilliseconds(std::string text) {
  const bool utc = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  if (utc) text.pop_back();
  for (const char* format : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
    std::tm parts{};
    const char* end = strptime(text.c_str(), format, &parts);
    if (end == nullptr || *end != '\0') continue;
    parts.tm_isdst = -1;
    const std::time_t seconds = utc ? timegm(&parts) : std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseSinceTime(const std::string& text, std::int64_t now_ms) {
  if (std::optional<std::int64_t> span = SpanMilliseconds(text)) return IsoTimeUtc(now_ms - *span);
  if (std::optional<std::int64_t> time = DateTimeMilliseconds(text)) return IsoTimeUtc(*time);
  return std::nullopt;
}

}  // namespace pellar::cli

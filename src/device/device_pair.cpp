/*
 * Turns a "vendor:product" text into a DevicePair and back: ParseDevicePair splits at the first
 * colon and parses each half with ParseHexId, and PairText prints both as zero-padded lower-case
 * hex.
 */
#include "device/device_pair.h"

#include <cstdio>

namespace pellar {
namespace {

bool ParseHexId(const std::string& text, std::uint16_t* value) {
  std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
  // At most four hex digits, so the value fits 16 bits and stoul cannot throw; "0x" alone leaves
  // no digits and fails.
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *value = static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16));
  return true;
}

}  // namespace

std::optional<DevicePair> ParseDevicePair(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  DevicePair pair;
  if (!ParseHexId(text.substr(0, colon), &pair.vendor_id) || !ParseHexId(text.substr(colon + 1), &pair.product_id) ||
      pair.vendor_id == 0 || pair.product_id == 0)
    return std::nullopt;
  return pair;
}

std::string PairText(DevicePair pair) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", pair.vendor_id, pair.product_id);
  return text;
}

}  // namespace pellar

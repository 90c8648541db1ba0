/*
 * Splits command-line --ports and --match values into items and parses them. Both run SplitItems
 * first, so an empty item anywhere refuses the whole set before any item is parsed. Port items are
 * then split at "=" and refused when a port repeats. Device pairs are parsed by ParseDevicePair,
 * with repeats dropped.
 */
#include "provision/station_ports.h"

#include <algorithm>

namespace pellar {
namespace {

// The comma-separated items of each value; nullopt when one of them is empty. The values are
// split here rather than by the option parser, which drops empty items and then takes the next
// arguments (other options among them) as values.
std::optional<std::vector<std::string>> SplitItems(const std::vector<std::string>& values, std::string* bad_value) {
  std::vector<std::string> items;
  for (const std::string& value : values) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      // This test catches every empty item: "" at 0, ",a" at 0, "a,,b" at 2 and "a," at 2, where
      // find gives npos and min turns it into the size.
      if (comma == start) {
        *bad_value = value;
        return std::nullopt;
      }
      items.push_back(value.substr(start, comma - start));
      // The item that ends at the value's end closes this value.
      if (comma == value.size()) break;
      start = comma + 1;
    }
  }
  return items;
}

}  // namespace

std::optional<std::vector<StationPort>> ParseStationPorts(const std::vector<std::string>& values, std::string* error) {
  const char* usage = "--ports takes PORT or PORT=LABEL, e.g. 1-2.1=A1, not \"";
  std::string bad_value;
  std::optional<std::vector<std::string>> items = SplitItems(values, &bad_value);
  if (!items) {
    *error = usage + bad_value + "\"";
    return std::nullopt;
  }
  std::vector<StationPort> ports;
  for (const std::string& item : *items) {
    const std::size_t equals = item.find('=');
    // Splits at the first "=", so "1-2.1=A=1" gets the label "A=1"; with no "=" the label stays
    // empty.
    StationPort port{item.substr(0, equals), equals == std::string::npos ? "" : item.substr(equals + 1)};
    // "=A1" has no port and "1-2.1=" has an empty label; both are refused.
    if (port.port.empty() || (equals != std::string::npos && port.label.empty())) {
      *error = usage + item + "\"";
      return std::nullopt;
    }
    // A linear scan of the ports seen so far; labels are not checked for repeats.
    const bool twice = std::any_of(ports.begin(), ports.end(),
                                   [&port](const StationPort& seen) { return seen.port == port.port; });
    if (twice) {
      *error = "--ports names the port \"" + port.port + "\" twice";
      return std::nullopt;
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

std::optional<std::vector<DevicePair>> ParseMatches(const std::vector<std::string>& values, std::string* error) {
  const char* usage = "--match takes VID:PID in hexadecimal, e.g. 1234:5678, not \"";
  std::string bad_value;
  std::optional<std::vector<std::string>> items = SplitItems(values, &bad_value);
  if (!items) {
    *error = usage + bad_value + "\"";
    return std::nullopt;
  }
  std::vector<DevicePair> pairs;
  for (const std::string& item : *items) {
    std::optional<DevicePair> pair = ParseDevicePair(item);
    if (!pair) {
      *error = usage + item + "\"";
      return std::nullopt;
    }
    // Keeps the first-seen order and drops any later repeat.
    if (std::find(pairs.begin(), pairs.end(), *pair) == pairs.end()) pairs.push_back(*pair);
  }
  return pairs;
}

}  // namespace pellar

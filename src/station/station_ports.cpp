/*
 * Turns the --ports and --match command-line items into lists. Each item is checked in turn, and
 * the first bad one stops the parse with *error set. A port named twice is refused, while a pair
 * named twice is kept once.
 */
#include "station/station_ports.h"

#include <algorithm>

namespace pellar {

std::optional<std::vector<StationPort>> ParseStationPorts(const std::vector<std::string>& items,
                                                          std::string* error) {
  std::vector<StationPort> ports;
  for (const std::string& item : items) {
    const std::size_t equals = item.find('=');
    // With no '=', substr(0, npos) takes the whole item as the port and the label stays empty.
    // "1-2.1=" gives an empty label, which is refused below.
    StationPort port{item.substr(0, equals), equals == std::string::npos ? "" : item.substr(equals + 1)};
    if (port.port.empty() || (equals != std::string::npos && port.label.empty())) {
      *error = "--ports takes PORT or PORT=LABEL, e.g. 1-2.1=A1, not \"" + item + "\"";
      return std::nullopt;
    }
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

std::optional<std::vector<DevicePair>> ParseMatches(const std::vector<std::string>& items,
                                                    std::string* error) {
  std::vector<DevicePair> pairs;
  for (const std::string& item : items) {
    std::optional<DevicePair> pair = ParseDevicePair(item);
    if (!pair) {
      *error = "--match takes VID:PID in hexadecimal, e.g. 1234:5678, not \"" + item + "\"";
      return std::nullopt;
    }
    // Keeps only the first occurrence, so the pairs stay in the order they first appeared.
    if (std::find(pairs.begin(), pairs.end(), *pair) == pairs.end()) pairs.push_back(*pair);
  }
  return pairs;
}

}  // namespace pellar

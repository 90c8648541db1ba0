#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/device_pair.h"

namespace pellar {

// A USB port the station flashes in, with the name the operator knows its socket by ("A1").
struct StationPort {
  std::string port;   // the USB device's sysfs name, "1-2.3"
  std::string label;  // empty when none was given
};

// The ports as given on a command line, one "PORT" or "PORT=LABEL" an item ("1-2.1=A1"). Nullopt,
// with *error naming the item, for an empty port or label, or a port given twice.
std::optional<std::vector<StationPort>> ParseStationPorts(const std::vector<std::string>& items,
                                                          std::string* error);

// The pairs of --match, one "VID:PID" an item. Nullopt, with *error naming the item, for one that
// is no pair; a pair given twice counts once.
std::optional<std::vector<DevicePair>> ParseMatches(const std::vector<std::string>& items,
                                                    std::string* error);

}  // namespace pellar

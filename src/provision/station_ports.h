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

// The ports as given on a command line: each value one or more "PORT" or "PORT=LABEL" items
// separated by commas ("1-2.1=A1,1-2.2"). Nullopt, with *error naming the value, for an empty
// item, port or label (",", "a,,b", "" are mistakes, never "no ports"), or a port given twice.
std::optional<std::vector<StationPort>> ParseStationPorts(const std::vector<std::string>& values, std::string* error);

// The pairs of --match, "VID:PID" items separated by commas. Nullopt, with *error naming the
// value, for an empty item or one that is no pair; a pair given twice counts once.
std::optional<std::vector<DevicePair>> ParseMatches(const std::vector<std::string>& values, std::string* error);

}  // namespace pellar

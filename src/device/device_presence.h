#pragma once

#include <functional>
#include <string>

#include "base/clock.h"
#include "device/device_pair.h"
#include "device/device_system.h"
#include "device/hid_api.h"

namespace pellar {

// How long a device that left after taking its firmware may take to come back into its port (it
// restarts into what it unpacked) before it is taken for unplugged.
inline constexpr int kDefaultRestartWaitMs = 60'000;

// A device known by where it sits: its HID path, and the USB port (empty: unknown, then only the
// path counts). A pair of zeros stands for any device in that port.
struct DevicePlace {
  std::string path;
  std::string port;
  DevicePair pair;
};

// The path the device is listed under now: its own, or that of a device of its pair that has come
// into its port (a restarted device comes back under a new path). Empty when neither is listed.
std::string ListedPath(HidApi& hid, DeviceSystem& system, const DevicePlace& place);

// Looks every quarter second on the clock, for at most `timeout_ms`, until the device is listed;
// its path then, or empty when it did not come back in time or `stopped` said so.
std::string AwaitListed(HidApi& hid, DeviceSystem& system, Clock& clock, const DevicePlace& place, int timeout_ms,
                        const std::function<bool()>& stopped);

}  // namespace pellar

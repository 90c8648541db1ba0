#pragma once

#include <memory>
#include <string>

#include "device/hid_api.h"

namespace pellar {

// Wraps a HID seam so that every device this program opens is held for it (DeviceLock) from the
// open until the close: an open of a device that another Pellar program has gives no handle, at
// once, and the refusal says who has it (HidApi::TakeRefusal). Within this program a device may
// be opened again while held: one program's operations on a device never overlap. `scope`
// separates sets of devices that share paths: empty for the system's devices, the file for
// simulated ones. The conversation with the device is the inner seam's, call for call.
std::unique_ptr<HidApi> MakeLockingHid(HidApi& inner, std::string scope);

}  // namespace pellar

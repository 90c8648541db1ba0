#pragma once

#include "base/wait_cut.h"
#include "device/forwarding_hid.h"

namespace pellar {

// The HID seam as a run sees it once the operator cut its waits short (a second stop): nothing
// more goes to or is asked of the device, which is still closed and the library still released.
class CutHid : public ForwardingHid {
 public:
  explicit CutHid(HidApi& inner) : ForwardingHid(inner) {}

  DeviceHandle Open(std::uint16_t vendor_id, std::uint16_t product_id) override {
    return WaitsCut() ? nullptr : ForwardingHid::Open(vendor_id, product_id);
  }
  DeviceHandle OpenPath(const std::string& path) override {
    return WaitsCut() ? nullptr : ForwardingHid::OpenPath(path);
  }
  int Write(DeviceHandle device, const std::uint8_t* data, std::size_t length) override {
    return WaitsCut() ? -1 : ForwardingHid::Write(device, data, length);
  }
  int ReadTimeout(DeviceHandle device, std::uint8_t* data, std::size_t length, int milliseconds) override {
    return WaitsCut() ? -1 : ForwardingHid::ReadTimeout(device, data, length, milliseconds);
  }
};

}  // namespace pellar

#pragma once

#include "device/hid_api.h"
#include "device/wait_cut.h"

namespace pellar {

// The HID seam as a run sees it once the operator cut its waits short (a second stop): nothing
// more goes to or is asked of the device, which is still closed and the library still released.
class CutHid final : public HidApi {
 public:
  explicit CutHid(HidApi& inner) : inner_(inner) {}

  int Init() override { return inner_.Init(); }
  int Exit() override { return inner_.Exit(); }
  HidDeviceInfo* Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    return inner_.Enumerate(vendor_id, product_id);
  }
  void FreeEnumeration(HidDeviceInfo* devices) override { inner_.FreeEnumeration(devices); }
  DeviceHandle Open(std::uint16_t vendor_id, std::uint16_t product_id) override {
    return WaitsCut() ? nullptr : inner_.Open(vendor_id, product_id);
  }
  DeviceHandle OpenPath(const std::string& path) override {
    return WaitsCut() ? nullptr : inner_.OpenPath(path);
  }
  void Close(DeviceHandle device) override { inner_.Close(device); }
  int SetNonblocking(DeviceHandle device, int nonblock) override {
    return inner_.SetNonblocking(device, nonblock);
  }
  int Write(DeviceHandle device, const std::uint8_t* data, std::size_t length) override {
    return WaitsCut() ? -1 : inner_.Write(device, data, length);
  }
  int ReadTimeout(DeviceHandle device, std::uint8_t* data, std::size_t length,
                  int milliseconds) override {
    return WaitsCut() ? -1 : inner_.ReadTimeout(device, data, length, milliseconds);
  }
  std::optional<DeviceRefusal> Hold(const std::string& path) override { return inner_.Hold(path); }
  void Release(const std::string& path) override { inner_.Release(path); }
  std::optional<DeviceRefusal> TakeRefusal() override { return inner_.TakeRefusal(); }

 private:
  HidApi& inner_;
};

}  // namespace pellar

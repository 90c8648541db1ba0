#pragma once

#include "device/hid_api.h"

namespace pellar {

// A layer of the HID seam that passes every call on to the layer below; a layer derives from it
// and overrides only what it changes, so that no call (the device lock's among them) is ever lost
// on the way down.
class ForwardingHid : public HidApi {
 public:
  explicit ForwardingHid(HidApi& inner) : inner_(inner) {}

  int Init() override { return inner_.Init(); }
  int Exit() override { return inner_.Exit(); }
  HidDeviceInfo* Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    return inner_.Enumerate(vendor_id, product_id);
  }
  void FreeEnumeration(HidDeviceInfo* devices) override { inner_.FreeEnumeration(devices); }
  DeviceHandle Open(std::uint16_t vendor_id, std::uint16_t product_id) override {
    return inner_.Open(vendor_id, product_id);
  }
  DeviceHandle OpenPath(const std::string& path) override { return inner_.OpenPath(path); }
  void Close(DeviceHandle device) override { inner_.Close(device); }
  int SetNonblocking(DeviceHandle device, int nonblock) override { return inner_.SetNonblocking(device, nonblock); }
  int Write(DeviceHandle device, const std::uint8_t* data, std::size_t length) override {
    return inner_.Write(device, data, length);
  }
  int ReadTimeout(DeviceHandle device, std::uint8_t* data, std::size_t length, int milliseconds) override {
    return inner_.ReadTimeout(device, data, length, milliseconds);
  }
  std::optional<DeviceRefusal> Hold(const std::string& path) override { return inner_.Hold(path); }
  void Release(const std::string& path) override { inner_.Release(path); }
  std::string Admit(const std::string& path) override { return inner_.Admit(path); }
  void Revoke(const std::string& path) override { inner_.Revoke(path); }
  std::optional<DeviceRefusal> TakeRefusal() override { return inner_.TakeRefusal(); }

 protected:
  HidApi& inner() { return inner_; }

 private:
  HidApi& inner_;
};

}  // namespace pellar

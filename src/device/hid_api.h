#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pellar {

// An open device, opaque to everything above the seam.
struct HidHandle;
using DeviceHandle = HidHandle*;

// One entry of an enumeration, linked like the HID library's own list. Strings are UTF-8.
struct HidDeviceInfo {
  std::string path;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string manufacturer;
  std::string product;
  std::string serial_number;
  HidDeviceInfo* next = nullptr;
};

// Another Pellar program had the device when this one tried to take it.
struct DeviceRefusal {
  std::string path;
  std::string holder;  // "pellar-cli, pid 1234"; empty when it did not say
};

// The one seam to the HID library. Every HID call of the program goes through an implementation
// of this interface: the real library (MakeHidapiBackend) or the simulated device. The calls and
// their results mean exactly what the HID library's calls of the same names mean.
class HidApi {
 public:
  virtual ~HidApi() = default;

  virtual int Init() = 0;
  virtual int Exit() = 0;
  // Returns the head of a list to give back with FreeEnumeration; null when nothing is attached.
  virtual HidDeviceInfo* Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
  virtual void FreeEnumeration(HidDeviceInfo* devices) = 0;
  // Opens the first listed device with this pair; never takes a serial number.
  virtual DeviceHandle Open(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
  virtual DeviceHandle OpenPath(const std::string& path) = 0;
  virtual void Close(DeviceHandle device) = 0;
  virtual int SetNonblocking(DeviceHandle device, int nonblock) = 0;
  virtual int Write(DeviceHandle device, const std::uint8_t* data, std::size_t length) = 0;
  // 0: nothing arrived within the timeout; negative: the read failed.
  virtual int ReadTimeout(DeviceHandle device, std::uint8_t* data, std::size_t length, int milliseconds) = 0;

  // Beyond the HID library: a program holds a device for itself while it has it open, so that no
  // other Pellar program drives it at the same time (see LockingHid); these are no HID calls.
  // Keeps the device at `path` for this program across the opens and closes until Release; the
  // refusal when another program has it.
  virtual std::optional<DeviceRefusal> Hold(const std::string& /*path*/) { return std::nullopt; }
  virtual void Release(const std::string& /*path*/) {}
  // Why the last open on this thread gave no handle, when it was another program's hold; reading
  // it forgets it.
  virtual std::optional<DeviceRefusal> TakeRefusal() { return std::nullopt; }
  // While a device is held: lets the processes that present the returned pass (in the
  // environment, kDevicePassVariable) through its hold, and no one else; empty when the device is
  // not held. Admit again gives a new pass; Revoke ends it.
  virtual std::string Admit(const std::string& /*path*/) { return {}; }
  virtual void Revoke(const std::string& /*path*/) {}
};

// Frees a list that the seam's Enumerate returned; for implementations that build it with new.
void DeleteDeviceList(HidDeviceInfo* devices);

}  // namespace pellar

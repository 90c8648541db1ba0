#include "device/hidapi_backend.h"

#include <hidapi.h>

#include "base/wait_cut.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <mutex>
#include <string>
#include <type_traits>

namespace pellar {
namespace {

// How soon a second stop ends a read that waits for a silent device.
constexpr int kCutLookEveryMs = 20;

// A read that a second stop may end: the same wait for the same report, taken in short slices
// (the device sees no difference: reads only look at the reports it sent). 0 once cut.
int ReadUnlessCut(hid_device* device, std::uint8_t* data, std::size_t length, int milliseconds, const WaitCut& cut) {
  using Steady = std::chrono::steady_clock;
  const bool forever = milliseconds < 0;
  const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(milliseconds);
  while (!cut.IsCut()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    const int slice = forever ? kCutLookEveryMs : static_cast<int>(std::clamp<long long>(left, 0, kCutLookEveryMs));
    const int result = hid_read_timeout(device, data, length, slice);
    if (result != 0 || (!forever && left <= kCutLookEveryMs)) return result;
  }
  return 0;
}

std::string ToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) {
    auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(*text));
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

hid_device* Native(DeviceHandle device) { return reinterpret_cast<hid_device*>(device); }
DeviceHandle Wrap(hid_device* device) { return reinterpret_cast<DeviceHandle>(device); }

// hidapi keeps one error text for the library as a whole, which init, exit, enumerate and the opens
// replace (freeing the old one): the station's units and its watcher call them from several
// threads, so those calls take turns. Calls on one open device touch only that device.
class HidapiBackend final : public HidApi {
 public:
  int Init() override {
    std::lock_guard lock(library_);
    return hid_init();
  }
  int Exit() override {
    std::lock_guard lock(library_);
    return hid_exit();
  }

  HidDeviceInfo* Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    std::lock_guard lock(library_);
    hid_device_info* native = hid_enumerate(vendor_id, product_id);
    HidDeviceInfo* head = nullptr;
    HidDeviceInfo** tail = &head;
    for (hid_device_info* entry = native; entry != nullptr; entry = entry->next) {
      auto* copy = new HidDeviceInfo;
      copy->path = entry->path != nullptr ? entry->path : "";
      copy->vendor_id = entry->vendor_id;
      copy->product_id = entry->product_id;
      copy->manufacturer = ToUtf8(entry->manufacturer_string);
      copy->product = ToUtf8(entry->product_string);
      copy->serial_number = ToUtf8(entry->serial_number);
      *tail = copy;
      tail = &copy->next;
    }
    hid_free_enumeration(native);
    return head;
  }

  void FreeEnumeration(HidDeviceInfo* devices) override { DeleteDeviceList(devices); }

  DeviceHandle Open(std::uint16_t vendor_id, std::uint16_t product_id) override {
    std::lock_guard lock(library_);
    return Wrap(hid_open(vendor_id, product_id, nullptr));
  }
  DeviceHandle OpenPath(const std::string& path) override {
    std::lock_guard lock(library_);
    return Wrap(hid_open_path(path.c_str()));
  }
  void Close(DeviceHandle device) override {
    std::lock_guard lock(library_);
    hid_close(Native(device));
  }
  int SetNonblocking(DeviceHandle device, int nonblock) override {
    return hid_set_nonblocking(Native(device), nonblock);
  }
  int Write(DeviceHandle device, const std::uint8_t* data, std::size_t length) override {
    return hid_write(Native(device), data, length);
  }
  int ReadTimeout(DeviceHandle device, std::uint8_t* data, std::size_t length, int milliseconds) override {
    const WaitCut* cut = CurrentWaitCut();
    if (cut == nullptr || (milliseconds >= 0 && milliseconds <= kCutLookEveryMs))
      return hid_read_timeout(Native(device), data, length, milliseconds);
    return ReadUnlessCut(Native(device), data, length, milliseconds, *cut);
  }

 private:
  std::mutex library_;
};

}  // namespace

void DeleteDeviceList(HidDeviceInfo* devices) {
  while (devices != nullptr) {
    HidDeviceInfo* next = devices->next;
    delete devices;
    devices = next;
  }
}

std::unique_ptr<HidApi> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace pellar

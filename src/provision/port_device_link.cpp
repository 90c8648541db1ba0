#include "provision/port_device_link.h"

#include "device/device_table.h"

namespace pellar {
namespace {

// How often a unit looks whether its restarting device is back.
constexpr int kLookEveryMs = 250;

}  // namespace

PortDeviceLink::PortDeviceLink(const DeviceContext& context, DeviceSystem& system, DevicePair pair, std::string port,
                               std::string path, Hooks hooks)
    : context_{context.hid, context.clock, silent_, context.codec},
      system_(system),
      pair_(pair),
      port_(std::move(port)),
      path_(std::move(path)),
      hooks_(std::move(hooks)) {}

DeviceHandle PortDeviceLink::Open() { return OpenDevicePath(context_, path_); }

std::string PortDeviceLink::ListedInPort() {
  std::string found;
  HidDeviceInfo* devices = context_.hid.Enumerate(pair_.vendor_id, pair_.product_id);
  for (HidDeviceInfo* entry = devices; entry != nullptr && found.empty(); entry = entry->next) {
    if (entry->vendor_id != pair_.vendor_id || entry->product_id != pair_.product_id) continue;
    const std::string port = system_.PortOf(entry->path);
    if (entry->path == path_ || port == port_) found = entry->path;
  }
  context_.hid.FreeEnumeration(devices);
  return found;
}

bool PortDeviceLink::Departed() { return ListedInPort() != path_; }

bool PortDeviceLink::AwaitReturn(int timeout_ms) {
  for (int waited = 0;; waited += kLookEveryMs) {
    const std::string listed = ListedInPort();
    if (!listed.empty()) {
      if (listed != path_ && hooks_.moved) hooks_.moved(listed);
      path_ = listed;
      return true;
    }
    if (waited >= timeout_ms) return false;
    if (context_.clock.SleepUnless(kLookEveryMs, [this] { return Stopped(); })) return false;
  }
}

}  // namespace pellar

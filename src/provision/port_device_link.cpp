/*
 * Follows a unit's device by its port and pair rather than by its path, so the provisioning can
 * reopen it after a restart. Every open and listing uses a copy of the caller's context whose
 * operator is the silent one, and AwaitReturn moves path_ to wherever the device came back.
 */
#include "provision/port_device_link.h"

#include "device/device_presence.h"
#include "device/device_table.h"

namespace pellar {

PortDeviceLink::PortDeviceLink(const DeviceContext& context, DeviceSystem& system, DevicePair pair, std::string port,
                               std::string path, Hooks hooks)
    : context_{context.hid, context.clock, silent_, context.codec},
      system_(system),
      pair_(pair),
      port_(std::move(port)),
      path_(std::move(path)),
      hooks_(std::move(hooks)) {}

DeviceHandle PortDeviceLink::Open() { return OpenDevicePath(context_, path_); }

std::string PortDeviceLink::ListedInPort() { return ListedPath(context_.hid, system_, {path_, port_, pair_}); }

// Departed when the port lists no device of the pair or one under another path.
bool PortDeviceLink::Departed() { return ListedInPort() != path_; }

bool PortDeviceLink::AwaitReturn(int timeout_ms) {
  const std::string listed = AwaitListed(context_.hid, system_, context_.clock, {path_, port_, pair_}, timeout_ms,
                                         [this] { return Stopped(); });
  // An empty answer leaves path_ as it was and calls no hook.
  if (listed.empty()) return false;
  if (listed != path_ && hooks_.moved) hooks_.moved(listed);
  path_ = listed;
  return true;
}

}  // namespace pellar

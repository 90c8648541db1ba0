#pragma once

#include <functional>
#include <string>

#include "device/device_context.h"
#include "device/device_pair.h"
#include "device/device_system.h"
#include "device/operator.h"
#include "provision/unit_provisioning.h"

namespace pellar {

// A unit's device known by its port: after a restart the device that comes back into the port (of
// the unit's pair, under a new path) is the unit's. Opens without a message of its own: the
// provisioning says what failed.
class PortDeviceLink final : public ProvisionLink {
 public:
  struct Hooks {
    std::function<bool()> stopped;
    std::function<void(const std::string&)> phase;
    // A device came back under a new path.
    std::function<void(const std::string&)> moved;
  };

  PortDeviceLink(const DeviceContext& context, DeviceSystem& system, DevicePair pair, std::string port,
                 std::string path, Hooks hooks);

  DeviceHandle Open() override;
  bool Departed() override;
  bool AwaitReturn(int timeout_ms) override;
  bool Stopped() const override { return hooks_.stopped && hooks_.stopped(); }
  void Phase(const std::string& text) override {
    if (hooks_.phase) hooks_.phase(text);
  }
  const std::string& path() const { return path_; }

 private:
  // The path of the pair's device listed in the port now; empty when there is none.
  std::string ListedInPort();

  SilentOperator silent_;
  DeviceContext context_;
  DeviceSystem& system_;
  DevicePair pair_;
  std::string port_;
  std::string path_;
  Hooks hooks_;
};

}  // namespace pellar

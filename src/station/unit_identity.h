#pragma once

#include <optional>
#include <string>

#include "device/device_context.h"
#include "device/device_table.h"
#include "provision/unit_provisioning.h"
#include "record/unit_record.h"
#include "station/unit_run.h"

namespace pellar {

// A unit's identity under a profile: what it carried before its update, and after a passed update
// its version checked and its values claimed, written and read back. Runs on the unit's thread.
class UnitIdentity {
 public:
  UnitIdentity(const StationParts& parts, const StationOptions& options, const UnitDevice& device,
               UnitReporter& reporter);

  // Before the update. False, with the reason among the record's messages, when the unit must not
  // be updated: the store could not say whether its serial number is one it gave.
  bool ReadBefore(DeviceContext& context, const DeviceOpener& open, UnitRecord& record);
  // After a passed update: the record's result becomes the provisioning's.
  void Provision(DeviceContext& context, UnitRecord& record);

 private:
  const StationParts& parts_;
  const StationOptions& options_;
  const UnitDevice& device_;
  UnitReporter& reporter_;
  IdentityBefore before_;
};

}  // namespace pellar

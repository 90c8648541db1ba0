#pragma once

#include <optional>
#include <string>

#include "device/device_context.h"
#include "device/device_table.h"
#include "provision/unit_provisioning.h"
#include "record/unit_record.h"
#include "station/unit_run.h"

namespace pellar {

// A unit's identity under a profile: what it carried before its update, its values claimed before
// the update begins, and after a passed update its version checked and its values written and
// read back. Runs on the unit's thread.
class UnitIdentity {
 public:
  UnitIdentity(const StationParts& parts, const StationOptions& options, const UnitDevice& device,
               UnitReporter& reporter);

  // Before the update. False, with the reason among the record's messages, when the unit must not
  // be updated: a field did not read, the store could not say whether its serial number is one it
  // gave, or its identity is another device's (a copied SN, or a rework running elsewhere).
  bool ReadBefore(DeviceContext& context, const DeviceOpener& open, UnitRecord& record);
  // After ReadBefore, before the update: claims the unit's values. While the store cannot give them
  // the unit is held (not flashed, saying why) and asks again each second; false when it must not
  // be updated: stopped, failed, or ended held (the record then says so).
  bool ClaimBefore(DeviceContext& context, UnitRecord& record);
  // After a passed update: the record's result becomes the provisioning's.
  void Provision(DeviceContext& context, UnitRecord& record);
  // The unit ends otherwise: what it claimed goes back to free, in its record.
  void Abandon(UnitRecord& record);

 private:
  bool AwaitStoreAnswer(DeviceContext& context);
  bool GrantAcrossStations(DeviceContext& context, const std::string& unit_id, std::optional<ReworkHolder>* holder,
                           std::string* error);
  // Says that the unit waits for its values and why; empty: it waits no more.
  void Hold(const std::string& reason);
  static bool Refuse(UnitRecord& record, FailureCode code, const std::string& message);

  const StationParts& parts_;
  const StationOptions& options_;
  const UnitDevice& device_;
  UnitReporter& reporter_;
  IdentityBefore before_;
  std::optional<UnitProvisioning> provisioning_;
};

}  // namespace pellar

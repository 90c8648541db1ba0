#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/device_context.h"
#include "device/device_table.h"
#include "provision/station_profile.h"
#include "store/unit_store.h"

namespace pellar {

// What every unit of a station is given: the fields' sources and the version the update must leave.
struct ProvisionPlan {
  std::vector<FieldAssignment> assign;
  std::optional<std::string> expect_version;
  int restart_wait_ms = kDefaultRestartWaitMs;
};

// How provisioning reaches the unit's device and tells what it is doing. Called from the unit's
// thread only.
class ProvisionLink {
 public:
  virtual ~ProvisionLink() = default;
  // Opens the unit's device as it is now (after a restart, the device that came back).
  virtual DeviceHandle Open() = 0;
  // Whether the device has left the port since the update ended.
  virtual bool Departed() = 0;
  // Waits until a device arrives in the unit's port and takes it as the unit's device; false when
  // none came within the time or the unit was stopped.
  virtual bool AwaitReturn(int timeout_ms) = 0;
  virtual bool Stopped() const = 0;
  // What the unit does now, for the operator: "reading the version", "waiting for the database".
  virtual void Phase(const std::string& text) = 0;
};

// The identity a unit carried before its update, and whether the store gave it that identity.
struct IdentityBefore {
  std::map<std::string, std::string> fields;  // fields that read as a text
  std::optional<BoundIdentity> rework;        // its SN is bound to an earlier unit of this store
  std::string error;                          // the store could not be asked
};

// Reads the assigned fields (an empty or failed read is a field not set yet) and asks the store
// whether the serial number is one it bound.
IdentityBefore ReadIdentityBefore(DeviceContext& context, const DeviceOpener& open, const ProvisionPlan& plan,
                                  UnitStore& store);

struct ProvisionOutcome {
  enum class Result { kPassed, kFailed, kCancelled, kExhausted };
  Result result = Result::kFailed;
  std::vector<std::string> messages;          // why it did not pass
  std::vector<std::string> warnings;          // values skipped because their field held them already
  std::string version;                        // as read after the update
  std::map<std::string, std::string> fields;  // written and read back equal
  std::vector<Settlement> settlements;        // every claimed value's fate
};

// After a passed update: reaches the device again (waiting for it when it restarts), checks its
// version, claims the values (committed before any is sent), writes each field and reads it back.
// A value that may have reached the device is never given back to its pool.
ProvisionOutcome ProvisionUnit(DeviceContext& context, ProvisionLink& link, const ProvisionPlan& plan,
                               UnitStore& store, const std::string& unit_id, const IdentityBefore& before);

}  // namespace pellar

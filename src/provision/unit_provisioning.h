#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/device_context.h"
#include "device/device_table.h"
#include "provision/identity_before.h"
#include "provision/station_profile.h"
#include "store/failure_code.h"
#include "store/unit_store.h"

namespace pellar {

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

struct ProvisionOutcome {
  enum class Result { kPassed, kFailed, kCancelled, kExhausted };
  Result result = Result::kFailed;
  FailureCode code = FailureCode::kNone;      // why it did not pass, when it failed
  std::vector<std::string> messages;          // why it did not pass
  std::vector<std::string> warnings;          // values skipped because their field held them already
  std::string version;                        // as read after the update
  std::map<std::string, std::string> fields;  // written and read back equal
  std::vector<Settlement> settlements;        // every claimed value's fate
};

// What a unit's values came to before its update.
struct ClaimStep {
  enum class Result {
    kClaimed,  // every value the unit needs is chosen, the claimed ones committed to it
    kWaiting,  // the store cannot give them now (a source empty, the store busy, unwritable or
               // away): nothing was claimed; ask again later
    kFailed,   // they can never be given (a pool row without the field's column)
  };
  Result result = Result::kFailed;
  std::string reason;      // kWaiting: what the unit waits for; kFailed: why
  bool exhausted = false;  // kWaiting: a counter or pool has no value left
};

// One unit's identity, in two steps around its update: the values are claimed (committed) before
// the update begins, so no unit is flashed that cannot be given an identity; after a passed update
// they are written and read back. A rework is given its bound values again and claims nothing. A
// value that may have reached the device is never given back to its pool; one never sent is.
class UnitProvisioning {
 public:
  UnitProvisioning(DeviceContext& context, const ProvisionPlan& plan, UnitStore& store, std::string unit_id,
                   IdentityBefore before);

  // Before the update; called again after kWaiting.
  ClaimStep ClaimValues();
  // After a passed update (and kClaimed): reaches the device again (waiting for it when it
  // restarts), checks its version, writes each field and reads it back.
  ProvisionOutcome Finish(ProvisionLink& link);
  // The unit ends without its identity being sent (its update did not pass, or it was stopped):
  // every claimed value goes back to free.
  ProvisionOutcome Abandon(ProvisionOutcome::Result result);

 private:
  // One field's value and the claim it came from (none for a text or a rework's own value).
  struct FieldValue {
    const FieldAssignment* assignment = nullptr;
    std::string value;
    int claim = -1;
    bool sent = false;
  };

  bool Fail(FailureCode code, const std::string& message);
  bool Cancelled();
  bool ReachDevice(ProvisionLink& link);
  std::string ReadText(ProvisionLink& link, std::uint16_t command);
  bool ReadVersion(ProvisionLink& link);
  bool CheckVersion();
  bool FillClaimedValues(std::string* problem);
  bool WriteEach(ProvisionLink& link);
  bool ReadEachBack(ProvisionLink& link);
  void Settle();

  DeviceContext& context_;
  const ProvisionPlan& plan_;
  UnitStore& store_;
  std::string unit_id_;
  IdentityBefore before_;
  ProvisionOutcome outcome_;
  std::vector<FieldValue> values_;
  std::vector<ClaimRequest> requests_;
  std::vector<Claim> claims_;
};

// Both steps at once, for one unit whose update passed: a store that is away is waited for; a
// source with no value left ends it kExhausted, nothing sent.
ProvisionOutcome ProvisionUnit(DeviceContext& context, ProvisionLink& link, const ProvisionPlan& plan, UnitStore& store,
                               const std::string& unit_id, const IdentityBefore& before);

}  // namespace pellar

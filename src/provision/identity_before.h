#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/device_context.h"
#include "device/device_table.h"
#include "provision/provision_plan.h"
#include "store/unit_store.h"

namespace pellar {

// How many times a field that gave no usable answer before the update is asked.
inline constexpr int kIdentityReadTries = 3;

// The identity a unit carried before its update, and whether the store gave it that identity.
struct IdentityBefore {
  std::map<std::string, std::string> fields;  // fields that read as a text
  std::optional<BoundIdentity> rework;        // its SN is bound to an earlier unit of this store
  std::string error;                          // the store could not be asked
  // A field that gave no usable answer on any try: whether the unit has an identity is unknown,
  // so it must not be updated nor given one.
  std::string unreadable;
  // The device carries a bound SN but other values than that unit was bound with: a copy of its
  // identity, not that unit. `conflict_with` is the bound unit.
  std::string conflict;
  std::string conflict_with;
};

// Reads the assigned fields and asks the store whether the serial number is one it bound. Only an
// answered empty value is a field not set yet; a refused, silent or malformed read is asked again,
// and after kIdentityReadTries the unit is unreadable (a refusal of a field in `refuses_unset`,
// the same on every try, is "not set yet").
IdentityBefore ReadIdentityBefore(DeviceContext& context, const DeviceOpener& open, const ProvisionPlan& plan,
                                  UnitStore& store);

// Asks the store whether the SN read is one it bound (a rework), and checks the other values the
// device carries against that unit's. False, with the reason in `before.error`, when the store
// could not say.
bool LookUpRework(const ProvisionPlan& plan, UnitStore& store, IdentityBefore& before);

}  // namespace pellar

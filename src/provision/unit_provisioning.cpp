/*
 * Provisions one unit from a plan. It claims values for the unit's fields from the store, writes
 * each to the device and reads each back, then settles every claim as bound, void or free.
 * ProvisionUnit drives UnitProvisioning: it retries ClaimValues while the store cannot give
 * values, and once they are claimed calls Finish. Finish runs the version read, version check,
 * writes and readbacks in that order, stopping at the first failure. Fail and Cancelled record the
 * result in outcome_ and return false so the chain stops, and Settle then runs. values_, requests_
 * and claims_ are tied together by each field's claim index.
 */
#include "provision/unit_provisioning.h"

#include "device/command_codes.h"
#include "info/device_text.h"

namespace pellar {
namespace {

// How long a unit waits before it asks a store that could not give values again.
constexpr int kDatabaseRetryMs = 1000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Only fixed text needs nothing from the store; counter and pool fields both claim.
bool NeedsClaim(const FieldAssignment& assignment) { return assignment.source != FieldAssignment::Source::kText; }

// One request per counter or pool, however many fields share it (CMEI and AppKey of one row).
std::vector<ClaimRequest> RequestsFor(const std::vector<const FieldAssignment*>& fields) {
  std::vector<ClaimRequest> requests;
  for (const FieldAssignment* assignment : fields) {
    ClaimRequest request;
    request.kind = assignment->source == FieldAssignment::Source::kPool ? ClaimRequest::Kind::kPool
                                                                        : ClaimRequest::Kind::kCounter;
    request.name = request.kind == ClaimRequest::Kind::kPool ? assignment->pool : assignment->counter.name;
    bool known = false;
    // Requests keep first-seen order. CMEI and AppKey taken from the same pool share one request,
    // and so later share one claim.
    for (const ClaimRequest& earlier : requests) known |= earlier.kind == request.kind && earlier.name == request.name;
    if (!known) requests.push_back(request);
  }
  return requests;
}

// Finds the request a field's value comes from. Kind must match as well as name, so a counter and
// a pool with the same name stay apart. Gives -1 when none matches.
int RequestIndex(const std::vector<ClaimRequest>& requests, const FieldAssignment& assignment) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const bool pool = requests[i].kind == ClaimRequest::Kind::kPool;
    const std::string& name = pool ? assignment.pool : assignment.counter.name;
    if (pool == (assignment.source == FieldAssignment::Source::kPool) && requests[i].name == name)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

UnitProvisioning::UnitProvisioning(DeviceContext& context, const ProvisionPlan& plan, UnitStore& store,
                                   std::string unit_id, IdentityBefore before)
    : context_(context), plan_(plan), store_(store), unit_id_(std::move(unit_id)), before_(std::move(before)) {}

// A rework keeps what the store bound to it; anything else is claimed, all at once.
ClaimStep UnitProvisioning::ClaimValues() {
  // Cleared so a call after a wait builds the list afresh instead of appending to the last one.
  values_.clear();
  std::vector<const FieldAssignment*> to_claim;
  for (const FieldAssignment& assignment : plan_.assign) {
    FieldValue field{&assignment, assignment.text};
    const std::string name = assignment.field->name;
    // A reworked unit reuses the value the store bound to it earlier; that field is not claimed
    // again.
    if (before_.rework && before_.rework->fields.contains(name)) {
      field.value = before_.rework->fields.at(name);
    } else if (NeedsClaim(assignment)) {
      to_claim.push_back(&assignment);
    }
    values_.push_back(field);
  }
  // Every value is text or reworked, so there is nothing to claim and the unit goes straight on.
  if (to_claim.empty()) return {ClaimStep::Result::kClaimed, {}};
  requests_ = RequestsFor(to_claim);
  // One claim call covers every counter and pool this unit needs.
  ClaimResult result = store_.Claim(unit_id_, requests_);
  // Skipped entries are kept as warnings, whatever the outcome.
  outcome_.warnings.insert(outcome_.warnings.end(), result.skipped.begin(), result.skipped.end());
  switch (result.outcome) {
    case ClaimOutcome::kClaimed: break;
    // The true flag marks exhaustion, so ProvisionUnit gives up instead of waiting.
    case ClaimOutcome::kExhausted: return {ClaimStep::Result::kWaiting, result.message, true};
    case ClaimOutcome::kUnavailable:
      // This and the error case below are waits that ProvisionUnit retries after kDatabaseRetryMs.
      return {ClaimStep::Result::kWaiting,
              "the database is not reachable" + (result.message.empty() ? std::string() : " (" + result.message + ")")};
    case ClaimOutcome::kError:
      return {ClaimStep::Result::kWaiting, "the store cannot give values now: " + result.message};
  }
  claims_ = std::move(result.claims);
  std::string problem;
  // claims_ is already set here, so when filling fails, Settle still sees the claims and frees
  // their unsent values.
  if (!FillClaimedValues(&problem)) return {ClaimStep::Result::kFailed, problem};
  return {ClaimStep::Result::kClaimed, {}};
}

bool UnitProvisioning::FillClaimedValues(std::string* problem) {
  for (FieldValue& field : values_) {
    // Text fields and reworked fields already hold their value.
    if (!field.value.empty() || !NeedsClaim(*field.assignment)) continue;
    field.claim = RequestIndex(requests_, *field.assignment);
    const Claim& claim = claims_.at(static_cast<std::size_t>(field.claim));
    const bool pool = claim.kind == ClaimRequest::Kind::kPool;
    // A pool claim holds its value under the column name; a counter claim holds it under the empty
    // key.
    auto value = claim.values.find(pool ? field.assignment->column : std::string());
    // An empty value counts as missing.
    if (value == claim.values.end() || value->second.empty()) {
      *problem = "pool " + Quoted(claim.name) + " has no " + field.assignment->column + " in row " +
                 std::to_string(claim.key);
      return false;
    }
    field.value = value->second;
  }
  return true;
}

ProvisionOutcome UnitProvisioning::Finish(ProvisionLink& link) {
  // Each step runs only if the one before it succeeded.
  if (ReadVersion(link) && CheckVersion() && WriteEach(link) && ReadEachBack(link))
    outcome_.result = ProvisionOutcome::Result::kPassed;
  // Runs on every path, so claims are settled whether the unit passed or not.
  Settle();
  return outcome_;
}

ProvisionOutcome UnitProvisioning::Abandon(ProvisionOutcome::Result result) {
  outcome_.result = result;
  Settle();
  return outcome_;
}

bool UnitProvisioning::Fail(FailureCode code, const std::string& message) {
  outcome_.result = ProvisionOutcome::Result::kFailed;
  outcome_.code = code;
  outcome_.messages.push_back(message);
  return false;
}

bool UnitProvisioning::Cancelled() {
  outcome_.result = ProvisionOutcome::Result::kCancelled;
  return false;
}

// A restarting device is away for a while and may leave only after the update has closed it.
bool UnitProvisioning::ReachDevice(ProvisionLink& link) {
  if (!link.Departed()) return true;
  link.Phase("waiting for the device to restart");
  if (link.AwaitReturn(plan_.restart_wait_ms)) return true;
  // Tells an operator's stop apart from a device that did not return in time.
  if (link.Stopped()) return Cancelled();
  // Milliseconds shown as whole seconds: 45000 gives "45 s".
  return Fail(FailureCode::kDeviceNotBack, "the device did not come back within " +
                                               std::to_string(plan_.restart_wait_ms / 1000) + " s of its update");
}

std::string UnitProvisioning::ReadText(ProvisionLink& link, std::uint16_t command) {
  DeviceHandle device = link.Open();
  return device == nullptr ? std::string() : ReadDeviceText(context_, device, command);
}

bool UnitProvisioning::ReadVersion(ProvisionLink& link) {
  if (!ReachDevice(link)) return false;
  link.Phase("reading the version");
  outcome_.version = ReadText(link, CMD_READ_VERSION);
  // An empty read while the device is away may mean it left mid-read, so it is waited for and read
  // once more.
  if (outcome_.version.empty() && link.Departed()) {
    if (!ReachDevice(link)) return false;
    outcome_.version = ReadText(link, CMD_READ_VERSION);
  }
  if (outcome_.version.empty()) return Fail(FailureCode::kVersionUnreadable, "读版本号失败!");
  return true;
}

bool UnitProvisioning::CheckVersion() {
  // With no expected version, any version passes.
  if (!plan_.expect_version || outcome_.version == *plan_.expect_version) return true;
  return Fail(FailureCode::kVersionMismatch,
              "version is " + Quoted(outcome_.version) + ", expected " + Quoted(*plan_.expect_version));
}

bool UnitProvisioning::WriteEach(ProvisionLink& link) {
  for (FieldValue& field : values_) {
    // Checked before each field, so a stopped unit has only the fields already written marked as
    // sent.
    if (link.Stopped()) return Cancelled();
    const FieldWrite& write = *field.assignment->field->write;
    link.Phase(std::string("writing ") + field.assignment->field->name);
    DeviceHandle device = link.Open();
    if (device == nullptr) return Fail(FailureCode::kOpenFailed, "HID open failed!");
    switch (WriteDeviceText(context_, device, field.value, write.command)) {
      case WriteTextResult::kWritten: field.sent = true; break;
      case WriteTextResult::kFailed:
        // A refused write may still have reached the device, so it counts as sent and its claim
        // becomes void rather than free.
        field.sent = true;
        return Fail(FailureCode::kFieldWriteRefused, write.failure_message);
      // Too-long and unencodable values never reach the device, so they stay unsent.
      case WriteTextResult::kTooLong: return Fail(FailureCode::kValueUnwritable, write.too_long_message);
      case WriteTextResult::kUnencodable: return Fail(FailureCode::kValueUnwritable, write.unencodable_message);
    }
  }
  return true;
}

bool UnitProvisioning::ReadEachBack(ProvisionLink& link) {
  for (FieldValue& field : values_) {
    const DeviceField& device_field = *field.assignment->field;
    link.Phase(std::string("reading back ") + device_field.name);
    const std::string read = ReadText(link, device_field.read.command);
    if (read.empty()) return Fail(FailureCode::kReadbackFailed, device_field.read.failure_message);
    if (read != field.value)
      return Fail(FailureCode::kReadbackMismatch,
                  std::string(device_field.name) + " reads back as " + Quoted(read) + ", not " + Quoted(field.value));
    // Only values that read back exactly are recorded in the outcome.
    outcome_.fields[device_field.name] = field.value;
  }
  return true;
}

// A passed unit's values are bound to it. Otherwise a value whose write was sent may be on the
// device and is void; one never sent goes back to its pool.
void UnitProvisioning::Settle() {
  const bool passed = outcome_.result == ProvisionOutcome::Result::kPassed;
  outcome_.settlements.clear();
  // One settlement per claim, not per field.
  for (std::size_t i = 0; i < claims_.size(); ++i) {
    bool sent = false;
    for (const FieldValue& field : values_) sent |= field.claim == static_cast<int>(i) && field.sent;
    // A failed unit whose CMEI write was sent but whose AppKey was not voids their shared claim,
    // because one sent field is enough.
    const ValueFate fate = passed ? ValueFate::kBound : sent ? ValueFate::kVoid : ValueFate::kFree;
    outcome_.settlements.push_back({claims_[i], fate});
  }
}

ProvisionOutcome ProvisionUnit(DeviceContext& context, ProvisionLink& link, const ProvisionPlan& plan, UnitStore& store,
                               const std::string& unit_id, const IdentityBefore& before) {
  // The same object serves every retry; ClaimValues resets values_ on each call.
  UnitProvisioning provisioning(context, plan, store, unit_id, before);
  while (true) {
    const ClaimStep step = provisioning.ClaimValues();
    if (step.result == ClaimStep::Result::kClaimed) return provisioning.Finish(link);
    if (step.result == ClaimStep::Result::kFailed || step.exhausted) {
      // Abandon settles the claims before the failure code and reason are added to the outcome.
      ProvisionOutcome outcome = provisioning.Abandon(step.exhausted ? ProvisionOutcome::Result::kExhausted
                                                                     : ProvisionOutcome::Result::kFailed);
      outcome.code = step.exhausted ? FailureCode::kValuesExhausted : FailureCode::kValuesUnusable;
      outcome.messages.push_back(step.reason);
      return outcome;
    }
    link.Phase("waiting: " + step.reason);
    // A true result is taken as the link stopping during the pause; the unit is then cancelled and
    // its claims settled.
    if (context.clock.SleepUnless(kDatabaseRetryMs, [&link] { return link.Stopped(); }))
      return provisioning.Abandon(ProvisionOutcome::Result::kCancelled);
  }
}

}  // namespace pellar

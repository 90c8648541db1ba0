#include "provision/unit_provisioning.h"

#include "device/command_codes.h"
#include "info/device_text.h"

namespace pellar {
namespace {

// How long a unit waits before it asks an unreachable database again.
constexpr int kDatabaseRetryMs = 1000;

// One field's value and the claim it came from (none for a text or a rework's own value).
struct FieldValue {
  const FieldAssignment* assignment = nullptr;
  std::string value;
  int claim = -1;
  bool sent = false;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool NeedsClaim(const FieldAssignment& assignment) {
  return assignment.source != FieldAssignment::Source::kText;
}

// One request per counter or pool, however many fields share it (CMEI and AppKey of one row).
std::vector<ClaimRequest> RequestsFor(const std::vector<const FieldAssignment*>& fields) {
  std::vector<ClaimRequest> requests;
  for (const FieldAssignment* assignment : fields) {
    ClaimRequest request;
    request.kind = assignment->source == FieldAssignment::Source::kPool ? ClaimRequest::Kind::kPool
                                                                        : ClaimRequest::Kind::kCounter;
    request.name = request.kind == ClaimRequest::Kind::kPool ? assignment->pool : assignment->counter.name;
    bool known = false;
    for (const ClaimRequest& earlier : requests) known |= earlier.kind == request.kind && earlier.name == request.name;
    if (!known) requests.push_back(request);
  }
  return requests;
}

int RequestIndex(const std::vector<ClaimRequest>& requests, const FieldAssignment& assignment) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const bool pool = requests[i].kind == ClaimRequest::Kind::kPool;
    const std::string& name = pool ? assignment.pool : assignment.counter.name;
    if (pool == (assignment.source == FieldAssignment::Source::kPool) && requests[i].name == name)
      return static_cast<int>(i);
  }
  return -1;
}

class Provisioning {
 public:
  Provisioning(DeviceContext& context, ProvisionLink& link, const ProvisionPlan& plan, UnitStore& store,
               const std::string& unit_id, const IdentityBefore& before)
      : context_(context), link_(link), plan_(plan), store_(store), unit_id_(unit_id), before_(before) {}

  ProvisionOutcome Run() {
    if (ReadVersion() && CheckVersion() && ChooseValues() && WriteEach() && ReadEachBack())
      outcome_.result = ProvisionOutcome::Result::kPassed;
    Settle();
    return outcome_;
  }

 private:
  bool Fail(const std::string& message, ProvisionOutcome::Result result = ProvisionOutcome::Result::kFailed) {
    outcome_.result = result;
    outcome_.messages.push_back(message);
    return false;
  }
  bool Cancelled() {
    outcome_.result = ProvisionOutcome::Result::kCancelled;
    return false;
  }

  // A restarting device is away for a while and may leave only after the update has closed it.
  bool ReachDevice() {
    if (!link_.Departed()) return true;
    link_.Phase("waiting for the device to restart");
    if (link_.AwaitReturn(plan_.restart_wait_ms)) return true;
    if (link_.Stopped()) return Cancelled();
    return Fail("the device did not come back within " + std::to_string(plan_.restart_wait_ms / 1000) +
                " s of its update");
  }

  std::string ReadText(std::uint16_t command) {
    DeviceHandle device = link_.Open();
    return device == nullptr ? std::string() : ReadDeviceText(context_, device, command);
  }

  bool ReadVersion() {
    if (!ReachDevice()) return false;
    link_.Phase("reading the version");
    outcome_.version = ReadText(CMD_READ_VERSION);
    if (outcome_.version.empty() && link_.Departed()) {
      if (!ReachDevice()) return false;
      outcome_.version = ReadText(CMD_READ_VERSION);
    }
    if (outcome_.version.empty()) return Fail("读版本号失败!");
    return true;
  }

  bool CheckVersion() {
    if (!plan_.expect_version || outcome_.version == *plan_.expect_version) return true;
    return Fail("version is " + Quoted(outcome_.version) + ", expected " + Quoted(*plan_.expect_version));
  }

  // A rework keeps what the store bound to it; anything else is claimed, all at once.
  bool ChooseValues() {
    std::vector<const FieldAssignment*> to_claim;
    for (const FieldAssignment& assignment : plan_.assign) {
      FieldValue field{&assignment, assignment.text};
      const std::string name = assignment.field->name;
      if (before_.rework && before_.rework->fields.contains(name)) {
        field.value = before_.rework->fields.at(name);
      } else if (NeedsClaim(assignment)) {
        to_claim.push_back(&assignment);
      }
      values_.push_back(field);
    }
    if (to_claim.empty()) return true;
    requests_ = RequestsFor(to_claim);
    if (!ClaimAll()) return false;
    for (FieldValue& field : values_) {
      if (!field.value.empty() || !NeedsClaim(*field.assignment)) continue;
      field.claim = RequestIndex(requests_, *field.assignment);
      const Claim& claim = claims_.at(static_cast<std::size_t>(field.claim));
      const bool pool = claim.kind == ClaimRequest::Kind::kPool;
      auto value = claim.values.find(pool ? field.assignment->column : std::string());
      if (value == claim.values.end() || value->second.empty())
        return Fail("pool " + Quoted(claim.name) + " has no " + field.assignment->column + " in row " +
                    std::to_string(claim.key));
      field.value = value->second;
    }
    return true;
  }

  bool ClaimAll() {
    while (true) {
      ClaimResult result = store_.Claim(unit_id_, requests_);
      outcome_.warnings.insert(outcome_.warnings.end(), result.skipped.begin(), result.skipped.end());
      switch (result.outcome) {
        case ClaimOutcome::kClaimed: claims_ = std::move(result.claims); return true;
        case ClaimOutcome::kExhausted: return Fail(result.message, ProvisionOutcome::Result::kExhausted);
        case ClaimOutcome::kError: return Fail("no values could be claimed: " + result.message);
        case ClaimOutcome::kUnavailable: break;
      }
      link_.Phase("waiting for the database");
      if (context_.clock.SleepUnless(kDatabaseRetryMs, [this] { return link_.Stopped(); })) return Cancelled();
    }
  }

  bool WriteEach() {
    for (FieldValue& field : values_) {
      if (link_.Stopped()) return Cancelled();
      const FieldWrite& write = *field.assignment->field->write;
      link_.Phase(std::string("writing ") + field.assignment->field->name);
      DeviceHandle device = link_.Open();
      if (device == nullptr) return Fail("HID open failed!");
      switch (WriteDeviceText(context_, device, field.value, write.command)) {
        case WriteTextResult::kWritten: field.sent = true; break;
        case WriteTextResult::kFailed: field.sent = true; return Fail(write.failure_message);
        case WriteTextResult::kTooLong: return Fail(write.too_long_message);
        case WriteTextResult::kUnencodable: return Fail(write.unencodable_message);
      }
    }
    return true;
  }

  bool ReadEachBack() {
    for (FieldValue& field : values_) {
      const DeviceField& device_field = *field.assignment->field;
      link_.Phase(std::string("reading back ") + device_field.name);
      const std::string read = ReadText(device_field.read.command);
      if (read.empty()) return Fail(device_field.read.failure_message);
      if (read != field.value)
        return Fail(std::string(device_field.name) + " reads back as " + Quoted(read) + ", not " + Quoted(field.value));
      outcome_.fields[device_field.name] = field.value;
    }
    return true;
  }

  // A passed unit's values are bound to it. Otherwise a value whose write was sent may be on the
  // device and is void; one never sent goes back to its pool.
  void Settle() {
    const bool passed = outcome_.result == ProvisionOutcome::Result::kPassed;
    for (std::size_t i = 0; i < claims_.size(); ++i) {
      bool sent = false;
      for (const FieldValue& field : values_) sent |= field.claim == static_cast<int>(i) && field.sent;
      const ValueFate fate = passed ? ValueFate::kBound : sent ? ValueFate::kVoid : ValueFate::kFree;
      outcome_.settlements.push_back({claims_[i], fate});
    }
  }

  DeviceContext& context_;
  ProvisionLink& link_;
  const ProvisionPlan& plan_;
  UnitStore& store_;
  const std::string& unit_id_;
  const IdentityBefore& before_;
  ProvisionOutcome outcome_;
  std::vector<FieldValue> values_;
  std::vector<ClaimRequest> requests_;
  std::vector<Claim> claims_;
};

}  // namespace

IdentityBefore ReadIdentityBefore(DeviceContext& context, const DeviceOpener& open, const ProvisionPlan& plan,
                                  UnitStore& store) {
  IdentityBefore before;
  // A new unit has no identity yet: a field that does not read is no fault, so nothing is shown.
  for (const FieldAssignment& assignment : plan.assign) {
    DeviceHandle device = open();
    if (device == nullptr) break;
    std::string text = ReadDeviceText(context, device, assignment.field->read.command);
    if (!text.empty()) before.fields[assignment.field->name] = text;
  }
  auto serial = before.fields.find("SN");
  if (serial != before.fields.end()) before.rework = store.FindBoundSerial(serial->second, &before.error);
  return before;
}

ProvisionOutcome ProvisionUnit(DeviceContext& context, ProvisionLink& link, const ProvisionPlan& plan,
                               UnitStore& store, const std::string& unit_id, const IdentityBefore& before) {
  return Provisioning(context, link, plan, store, unit_id, before).Run();
}

}  // namespace pellar

#include "station/unit_identity.h"

#include "provision/port_device_link.h"
#include "station/given_values.h"

namespace pellar {
namespace {

// How long a unit waits for a store that cannot say whether its SN is one it gave: an outage of a
// factory's database is waited out for up to 10 minutes.
constexpr int kStoreLookUpRetryMs = 1000;
constexpr int kStoreLookUpTries = 600;
// How often a held unit asks for its values again: a pool import or the store back is seen at once.
constexpr int kClaimRetryMs = 1000;

}  // namespace

UnitIdentity::UnitIdentity(const StationParts& parts, const StationOptions& options, const UnitDevice& device,
                           UnitReporter& reporter)
    : parts_(parts), options_(options), device_(device), reporter_(reporter) {}

bool UnitIdentity::ReadBefore(DeviceContext& context, const DeviceOpener& open, UnitRecord& record) {
  before_ = ReadIdentityBefore(context, open, *options_.plan, *options_.store);
  for (const auto& [name, value] : before_.fields) record.fields[name] = value;
  if (auto serial = before_.fields.find("SN"); serial != before_.fields.end()) {
    const std::string sn = serial->second;
    reporter_.Change([&sn](UnitSnapshot& unit) { unit.sn = sn; });
  }
  if (!before_.unreadable.empty())
    return Refuse(record, FailureCode::kIdentityReadFailed,
                  before_.unreadable + ": nothing was claimed and the unit was not flashed");
  if (!AwaitStoreAnswer(context)) {
    if (reporter_.Stopped()) return true;  // ends cancelled, its update never begun
    return Refuse(record, FailureCode::kStoreUnavailable,
                  "the store could not say whether SN " + before_.fields["SN"] + " is one it gave: " + before_.error);
  }
  if (!before_.conflict.empty()) {
    record.conflict_with = before_.conflict_with;
    return Refuse(record, FailureCode::kIdentityConflict, before_.conflict + ": nothing was written");
  }
  if (!before_.rework) return true;
  std::optional<ReworkHolder> holder = reporter_.GrantRework(before_.rework->unit_id);
  std::string problem;
  if (!holder && !GrantAcrossStations(context, record.unit_id, &holder, &problem)) {
    if (reporter_.Stopped()) return true;
    return Refuse(record, FailureCode::kStoreUnavailable,
                  "the store could not say whether SN " + before_.fields["SN"] + " is reworked elsewhere: " + problem);
  }
  if (holder) {
    record.conflict_with = holder->unit_id;
    record.conflict_port = holder->port;
    const std::string where = holder->station.empty() ? "" : " at station " + holder->station;
    return Refuse(record, FailureCode::kIdentityConflict,
                  "SN " + before_.fields["SN"] + " is on another device (port " + holder->port + where +
                      "): nothing was written");
  }
  return true;
}

// Stations that share a store grant a rework there too: a cloned SN at two stations is one device
// too many. A store that cannot answer now is waited for, as the SN's look-up is.
bool UnitIdentity::GrantAcrossStations(DeviceContext& context, const std::string& unit_id,
                                       std::optional<ReworkHolder>* holder, std::string* error) {
  for (int attempt = 1;; ++attempt) {
    const ReworkGrant grant = options_.store->GrantRework(unit_id, device_.port, before_.rework->unit_id);
    if (grant.outcome == ReworkGrant::Outcome::kGranted) return true;
    if (grant.outcome == ReworkGrant::Outcome::kHeld) {
      *holder = ReworkHolder{grant.unit_id, grant.port, grant.station};
      return true;
    }
    *error = grant.message;
    if (grant.outcome == ReworkGrant::Outcome::kError || attempt >= kStoreLookUpTries) return false;
    if (context.clock.SleepUnless(kStoreLookUpRetryMs, [this] { return reporter_.Stopped(); })) return false;
  }
}

// Whether the unit is new or a rework decides what it is given: a store that cannot say now is
// waited for, never guessed at.
bool UnitIdentity::AwaitStoreAnswer(DeviceContext& context) {
  if (before_.error.empty()) return true;
  const std::string phase = "waiting for the store to say whether SN " + before_.fields["SN"] + " is one it gave";
  reporter_.Change([&phase](UnitSnapshot& unit) { unit.phase = phase; });
  for (int attempt = 1; attempt < kStoreLookUpTries; ++attempt) {
    if (context.clock.SleepUnless(kStoreLookUpRetryMs, [this] { return reporter_.Stopped(); })) return false;
    if (LookUpRework(*options_.plan, *options_.store, before_)) break;
  }
  reporter_.Change([](UnitSnapshot& unit) { unit.phase.clear(); });
  return before_.error.empty();
}

bool UnitIdentity::Refuse(UnitRecord& record, FailureCode code, const std::string& message) {
  record.result = UnitResult::kFailed;
  record.code = code;
  record.messages.push_back(message);
  return false;
}

bool UnitIdentity::ClaimBefore(DeviceContext& context, UnitRecord& record) {
  provisioning_.emplace(context, *options_.plan, *options_.store, record.unit_id, before_);
  if (before_.rework) record.rework_of = before_.rework->unit_id;
  std::string told;
  while (true) {
    const std::string lost = options_.store_file ? options_.store_file->Problem() : std::string();
    const ClaimStep step = lost.empty() ? provisioning_->ClaimValues() : ClaimStep{ClaimStep::Result::kWaiting, lost};
    if (step.result != ClaimStep::Result::kWaiting) {
      if (!told.empty()) Hold({});
      if (step.result == ClaimStep::Result::kClaimed) return true;
      Abandon(record);
      return Refuse(record, FailureCode::kValuesUnusable, step.reason);
    }
    if (step.reason != told) Hold(step.reason);
    told = step.reason;
    if (reporter_.Departed()) {  // removed while it waited: unplugged, never flashed
      Hold({});
      Abandon(record);
      record.result = UnitResult::kFailed;
      record.code = FailureCode::kUnplugged;
      record.unplugged = true;
      record.messages.push_back("the device was unplugged while its unit waited, not flashed: " + step.reason);
      return false;
    }
    if (reporter_.HeldInVain()) {
      Hold({});
      Abandon(record);
      record.result = UnitResult::kHeld;
      record.code = step.exhausted ? FailureCode::kValuesExhausted : FailureCode::kStoreUnavailable;
      record.messages.push_back("not flashed: " + step.reason);
      return false;
    }
    if (context.clock.SleepUnless(kClaimRetryMs, [this] { return reporter_.Stopped(); })) {
      Hold({});
      Abandon(record);
      record.result = UnitResult::kCancelled;
      return false;
    }
  }
}

void UnitIdentity::Hold(const std::string& reason) {
  reporter_.Held(reason);
  const std::string phase = reason.empty() ? std::string() : "waiting: " + reason;
  reporter_.Change([&phase](UnitSnapshot& unit) { unit.phase = phase; },
                   reason.empty() ? std::nullopt : std::optional(StationEvent::Kind::kHeld), reason);
}

void UnitIdentity::Abandon(UnitRecord& record) {
  if (!provisioning_) return;
  record.settlements = provisioning_->Abandon(ProvisionOutcome::Result::kFailed).settlements;
  provisioning_.reset();
}

void UnitIdentity::Provision(DeviceContext& context, UnitRecord& record) {
  PortDeviceLink::Hooks hooks;
  hooks.stopped = [this] { return reporter_.Stopped(); };
  hooks.phase = [this](const std::string& phase) {
    reporter_.Change([&phase](UnitSnapshot& unit) { unit.phase = phase; });
  };
  hooks.moved = [this](const std::string& path) { reporter_.Moved(path); };
  PortDeviceLink link(context, parts_.system, device_.pair, device_.port, device_.path, hooks);
  reporter_.ExpectRestart(true);
  ProvisionOutcome outcome = provisioning_->Finish(link);
  provisioning_.reset();
  reporter_.ExpectRestart(false);
  record.version = outcome.version;
  record.code = outcome.code;
  record.identity = outcome.fields;
  record.settlements = outcome.settlements;
  for (const std::string& message : outcome.messages) {
    record.messages.push_back(message);
    reporter_.Change([&message](UnitSnapshot& unit) { unit.messages.push_back(message); }, StationEvent::Kind::kMessage,
                     message);
  }
  // A value skipped because its field held it already is a mistake in the sources: said loudly.
  for (const std::string& warning : outcome.warnings)
    reporter_.Change([&warning](UnitSnapshot& unit) { unit.warnings.push_back(warning); }, StationEvent::Kind::kWarning,
                     warning);
  switch (outcome.result) {
    case ProvisionOutcome::Result::kPassed: break;
    case ProvisionOutcome::Result::kCancelled: record.result = UnitResult::kCancelled; break;
    case ProvisionOutcome::Result::kExhausted:
    case ProvisionOutcome::Result::kFailed: record.result = UnitResult::kFailed; break;
  }
  // The serial shown is the one the unit leaves with: a value written to a unit that did not pass
  // is void and shows nowhere.
  const bool passed = outcome.result == ProvisionOutcome::Result::kPassed;
  const std::string sn = passed && outcome.fields.contains("SN") ? outcome.fields.at("SN") : std::string();
  const std::string version = outcome.version;
  const std::vector<GivenValue> given = GivenValues(options_.plan->assign, outcome.settlements, before_.rework);
  reporter_.Change([&](UnitSnapshot& unit) {
    if (!sn.empty()) unit.sn = sn;
    unit.given = given;
    unit.version = version;
    unit.phase.clear();
  });
}

}  // namespace pellar

#include "station/unit_identity.h"

#include "provision/port_device_link.h"
#include "station/given_values.h"

namespace pellar {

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
  if (before_.error.empty()) return true;
  record.result = UnitResult::kFailed;
  record.messages.push_back("the store could not say whether SN " + before_.fields["SN"] +
                            " is one it gave: " + before_.error);
  return false;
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
  ProvisionOutcome outcome = ProvisionUnit(context, link, *options_.plan, *options_.store, record.unit_id, before_);
  reporter_.ExpectRestart(false);
  record.version = outcome.version;
  record.identity = outcome.fields;
  record.settlements = outcome.settlements;
  if (before_.rework) record.rework_of = before_.rework->unit_id;
  for (const std::string& message : outcome.messages) {
    record.messages.push_back(message);
    reporter_.Change([&message](UnitSnapshot& unit) { unit.messages.push_back(message); },
                     StationEvent::Kind::kMessage, message);
  }
  // A value skipped because its field held it already is a mistake in the sources: said loudly.
  for (const std::string& warning : outcome.warnings)
    reporter_.Change([&warning](UnitSnapshot& unit) { unit.warnings.push_back(warning); },
                     StationEvent::Kind::kWarning, warning);
  switch (outcome.result) {
    case ProvisionOutcome::Result::kPassed: break;
    case ProvisionOutcome::Result::kCancelled: record.result = UnitResult::kCancelled; break;
    case ProvisionOutcome::Result::kExhausted:
      reporter_.Exhausted(outcome.messages.empty() ? std::string() : outcome.messages.front());
      record.result = UnitResult::kFailed;
      break;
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

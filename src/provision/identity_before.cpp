#include "provision/identity_before.h"

#include <utility>

#include "info/device_text.h"

namespace pellar {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool NeedsClaim(const FieldAssignment& assignment) { return assignment.source != FieldAssignment::Source::kText; }

// One field as read before the update: its text (empty: answered as not set), or why it gave none.
struct FieldReading {
  std::string text;
  std::string problem;
};

std::string AnswerProblem(const TextAnswer& answer) {
  switch (answer.kind) {
    case TextAnswer::Kind::kText: return {};
    case TextAnswer::Kind::kRefused: return "refused with status " + std::to_string(answer.status);
    case TextAnswer::Kind::kSilent: return "no answer";
    case TextAnswer::Kind::kMalformed: return "an answer to another command";
  }
  return "no answer";
}

// A glitch (one lost or garbled answer) must not make a unit look new: the read is asked again.
FieldReading ReadFieldBefore(DeviceContext& context, const DeviceOpener& open, std::uint16_t command,
                             bool refusal_means_unset) {
  std::optional<std::uint32_t> refusal;
  bool same_refusal = true;
  std::string problem;
  for (int attempt = 0; attempt < kIdentityReadTries; ++attempt) {
    DeviceHandle device = open();
    if (device == nullptr) {
      problem = "the device could not be opened";
      same_refusal = false;
      continue;
    }
    const TextAnswer answer = ReadDeviceAnswer(context, device, command);
    if (answer.kind == TextAnswer::Kind::kText) return {answer.text, {}};
    problem = AnswerProblem(answer);
    if (answer.kind != TextAnswer::Kind::kRefused || (refusal && *refusal != answer.status)) same_refusal = false;
    refusal = answer.status;
  }
  if (refusal_means_unset && same_refusal) return {};
  return {{}, problem};
}

// A device carrying a bound SN is that unit again only when its other claimed values are the bound
// ones (or not set): anything else is a copy of the SN on another device. A text is no identity.
void CheckCarriedValues(const ProvisionPlan& plan, const std::string& sn, IdentityBefore& before) {
  for (const FieldAssignment& assignment : plan.assign) {
    const std::string name = assignment.field->name;
    auto carried = before.fields.find(name);
    auto bound = before.rework->fields.find(name);
    if (name == "SN" || !NeedsClaim(assignment) || carried == before.fields.end() ||
        bound == before.rework->fields.end() || bound->second == carried->second)
      continue;
    const std::string& value = carried->second;
    std::string conflict = "SN " + sn + " is bound to unit " + before.rework->unit_id;
    conflict += " with " + name + " " + Quoted(bound->second);
    conflict += ", but this device carries " + Quoted(value);
    before.conflict = std::move(conflict);
    before.conflict_with = before.rework->unit_id;
    before.rework.reset();
    return;
  }
}

}  // namespace

IdentityBefore ReadIdentityBefore(DeviceContext& context, const DeviceOpener& open, const ProvisionPlan& plan,
                                  UnitStore& store) {
  IdentityBefore before;
  for (const FieldAssignment& assignment : plan.assign) {
    const DeviceField& field = *assignment.field;
    const FieldReading reading = ReadFieldBefore(context, open, field.read.command,
                                                 plan.refuses_unset.contains(field.name));
    if (!reading.problem.empty()) {
      before.unreadable = std::string(field.name) + " could not be read before the update (" + reading.problem + ", " +
                          std::to_string(kIdentityReadTries) + " tries)";
      return before;
    }
    if (!reading.text.empty()) before.fields[field.name] = reading.text;
  }
  LookUpRework(plan, store, before);
  return before;
}

bool LookUpRework(const ProvisionPlan& plan, UnitStore& store, IdentityBefore& before) {
  before.error.clear();
  auto serial = before.fields.find("SN");
  if (serial == before.fields.end()) return true;
  before.rework = store.FindBoundSerial(serial->second, &before.error);
  if (before.rework) CheckCarriedValues(plan, serial->second, before);
  return before.error.empty();
}

}  // namespace pellar

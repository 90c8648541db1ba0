/*
 * Builds the list of values a unit was given for its non-text fields, each with its source, the
 * claim's name and key, and its fate. For a rework the values come from the identity bound to the
 * reworked unit; otherwise each assignment is paired with the settlement of its claim by a private
 * lookup. GivenSerial then picks the field named SN from that list.
 */
#include "station/given_values.h"

#include <algorithm>

#include "info/device_field.h"

namespace pellar {
namespace {

const Settlement* SettlementOf(const FieldAssignment& assignment, const std::vector<Settlement>& settlements) {
  const bool pool = assignment.source == FieldAssignment::Source::kPool;
  const std::string& name = pool ? assignment.pool : assignment.counter.name;
  auto found = std::find_if(settlements.begin(), settlements.end(), [&](const Settlement& settlement) {
    // A pool and a counter may share a name, so the claim's kind must match the assignment's
    // source as well; the first match wins.
    return settlement.claim.name == name && (settlement.claim.kind == ClaimRequest::Kind::kPool) == pool;
  });
  return found == settlements.end() ? nullptr : &*found;
}

}  // namespace

const char* ValueFateName(ValueFate fate) {
  switch (fate) {
    case ValueFate::kBound: return "bound";
    case ValueFate::kVoid: return "void";
    case ValueFate::kFree: return "free";
  }
  // Reached only for a value outside the enum's cases.
  return "void";
}

std::vector<GivenValue> GivenValues(const std::vector<FieldAssignment>& assign,
                                    const std::vector<Settlement>& settlements,
                                    const std::optional<BoundIdentity>& rework) {
  std::vector<GivenValue> given;
  for (const FieldAssignment& assignment : assign) {
    if (assignment.source == FieldAssignment::Source::kText) continue;
    const std::string field = assignment.field->name;
    // For a rework no settlement is consulted: a field absent from the bound identity gets no
    // entry at all, and the key is always 0.
    if (rework) {
      auto bound = rework->fields.find(field);
      if (bound != rework->fields.end()) given.push_back({field, bound->second, "rework", rework->unit_id, 0, "bound"});
      continue;
    }
    const Settlement* settlement = SettlementOf(assignment, settlements);
    if (settlement == nullptr) continue;
    const bool pool = assignment.source == FieldAssignment::Source::kPool;
    // A pool's value is looked up under its column, a counter's under the empty key; a missing
    // value still gives an entry, with an empty value.
    auto value = settlement->claim.values.find(pool ? assignment.column : std::string());
    given.push_back({field, value != settlement->claim.values.end() ? value->second : std::string(),
                     pool ? "pool" : "counter", settlement->claim.name, settlement->claim.key,
                     ValueFateName(settlement->fate)});
  }
  return given;
}

std::string GivenSerial(const std::vector<GivenValue>& given) {
  for (const GivenValue& value : given)
    if (value.field == "SN") return value.value;
  return {};
}

}  // namespace pellar

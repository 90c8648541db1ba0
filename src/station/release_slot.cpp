/*
 * Makes a unit take one slot of its release's unit cap in the store before it is flashed. While
 * the store reports the cap reached or cannot count, it retries each second. The hold is shown on
 * the unit's reporter only when its reason changes and is cleared before any return. The unit ends
 * as failed, held or cancelled when its device leaves, its hold is declared in vain, or the
 * station stops.
 */
#include "station/release_slot.h"

namespace pellar {
namespace {

constexpr int kSlotRetryMs = 1000;

void Hold(UnitReporter& reporter, const std::string& reason) {
  reporter.Held(reason);
  // An empty reason clears both the phase and the held state, and raises no event.
  const std::string phase = reason.empty() ? std::string() : "waiting: " + reason;
  reporter.Change([&phase](UnitSnapshot& unit) { unit.phase = phase; },
                  reason.empty() ? std::nullopt : std::optional(StationEvent::Kind::kHeld), reason);
}

bool EndNotFlashed(UnitRecord& record, UnitResult result, FailureCode code, const std::string& message) {
  record.result = result;
  record.code = code;
  if (!message.empty()) record.messages.push_back(message);
  return false;
}

std::string WhyHeld(const SlotResult& slot, const UnitRelease& release, std::int64_t max_units) {
  if (slot.outcome == SlotOutcome::kCapReached)
    return "release " + release.name + "-" + release.version + " has programmed its " + GroupedCount(max_units) +
           " units";
  return "the store cannot count release " + release.name + "-" + release.version + "'s units: " + slot.message;
}

}  // namespace

std::string GroupedCount(std::int64_t count) {
  std::string digits = std::to_string(count);
  // Inserts a comma every three digits from the right, stopping before the first digit or the
  // sign: 5000 starts at 1, giving "5,000"; "-5000" starts at 2, which must exceed 1, giving
  // "-5,000".
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (count < 0 ? 1 : 0); at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

bool ClaimReleaseSlot(const StationParts& parts, const StationOptions& options, UnitReporter& reporter,
                      UnitRecord& record) {
  // No release, no cap or no store: there is nothing to claim.
  if (!options.release || !options.release_max_units || !options.store) return true;
  const std::int64_t max_units = *options.release_max_units;
  std::string told;
  while (true) {
    const SlotResult slot = options.store->ClaimReleaseSlot(record.unit_id, *options.release, max_units);
    // An error ends the unit at once, without retry, as failed with the store unavailable.
    if (slot.outcome == SlotOutcome::kClaimed || slot.outcome == SlotOutcome::kError) {
      if (!told.empty()) Hold(reporter, {});
      if (slot.outcome == SlotOutcome::kClaimed) return true;
      return EndNotFlashed(record, UnitResult::kFailed, FailureCode::kStoreUnavailable,
                           WhyHeld(slot, *options.release, max_units) + ": not flashed");
    }
    const std::string reason = WhyHeld(slot, *options.release, max_units);
    // told holds the reason last shown, so the reporter hears each change once rather than every
    // second.
    if (reason != told) Hold(reporter, reason);
    told = reason;
    const FailureCode code = slot.outcome == SlotOutcome::kCapReached ? FailureCode::kReleaseCapReached
                                                                      : FailureCode::kStoreUnavailable;
    // Departure is checked before the in-vain hold and both before sleeping, so an unplug is
    // reported as such even when the hold also ran out.
    if (reporter.Departed()) {
      Hold(reporter, {});
      record.unplugged = true;
      return EndNotFlashed(record, UnitResult::kFailed, FailureCode::kUnplugged,
                           "the device was unplugged while its unit waited, not flashed: " + reason);
    }
    if (reporter.HeldInVain()) {
      Hold(reporter, {});
      return EndNotFlashed(record, UnitResult::kHeld, code, "not flashed: " + reason);
    }
    // A true return is taken as the station stopping, which ends the unit as cancelled.
    if (parts.clock.SleepUnless(kSlotRetryMs, [&reporter] { return reporter.Stopped(); })) {
      Hold(reporter, {});
      return EndNotFlashed(record, UnitResult::kCancelled, FailureCode::kCancelled, {});
    }
  }
}

}  // namespace pellar

/*
 * Turns unit snapshots and station counters into the words a slot, a stop and the counters show.
 * ResultText picks by state: the holder for a busy unit, ActivityText for a running one, and
 * VerdictText plus LabelText otherwise. ClosingText reuses StoppingText's sentence with its
 * leading "stopping: " removed. A figure that is not known is shown as an em dash.
 */
#include "station/unit_wording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "update/amount_text.h"

namespace pellar {
namespace {

constexpr const char* kUnknown = "\u2014";  // an em dash: a figure not known now

}  // namespace

std::string ActivityText(const UnitSnapshot& unit) {
  if (unit.state != UnitState::kRunning) return {};
  if (!unit.phase.empty()) return unit.phase;  // after the update: the unit's identity
  switch (unit.activity) {
    case UnitActivity::kRepeating:
      // The unanswered flag tells a silent device from one that refused; sending and sendings_most
      // count the repeats.
      return std::string(unit.unanswered ? "no answer" : "refused") + " \u2014 repeat " + std::to_string(unit.sending) +
             " of " + std::to_string(unit.sendings_most);
    case UnitActivity::kUnpacking:
      return "device unpacking \u2014 " + std::to_string(unit.unpacking_seconds_left) + " s, do not unplug";
    case UnitActivity::kTesting:
      // test_waiting stays true until the unit gets a test turn, then the seconds since the test
      // started are shown.
      return unit.test_waiting ? "waiting to test" : "testing \u2014 " + std::to_string(unit.test_seconds) + " s";
    case UnitActivity::kSending:
    case UnitActivity::kNone: break;
  }
  // A file_number of 0 means no file has begun yet.
  if (unit.file_number == 0) return "starting";
  return "sending " + unit.file + " (" + std::to_string(unit.file_number) + " of " + std::to_string(unit.file_count) +
         ")";
}

std::string VerdictText(const UnitSnapshot& unit) {
  // Unplugged is checked before the ended test, so it reads "not flashed" whether or not the unit
  // is attached.
  if (unit.state == UnitState::kUnplugged) return "not flashed";
  // Stopped by the operator (or never given its values): nothing wrong was found with the unit,
  // and Retry failed can flash it again.
  if (unit.state == UnitState::kCancelled)
    return unit.attached ? "not flashed \u2014 retry or remove" : "removed: not flashed";
  if (!UnitEnded(unit.state)) return {};
  // Any ended state other than kPassed reads as reject.
  const char* verdict = unit.state == UnitState::kPassed ? "good" : "reject";
  return std::string(unit.attached ? "remove: " : "removed: ") + verdict;
}

std::string LabelText(const UnitSnapshot& unit) {
  switch (unit.label_print) {
    case LabelPrintState::kPending: return "printing label";
    case LabelPrintState::kUnprinted: return "label not printed \u2014 reprint";
    default: return {};
  }
}

std::string ResultText(const UnitSnapshot& unit) {
  if (unit.state == UnitState::kBusy)
    return "in use by another Pellar program" + (unit.holder.empty() ? "" : " (" + unit.holder + ")");
  if (unit.state == UnitState::kRunning) return ActivityText(unit);
  const std::string label = LabelText(unit);
  // The label follows a middle dot only when LabelText has something to say.
  return VerdictText(unit) + (label.empty() ? "" : " \u00b7 " + label);
}

std::string IdentityText(const UnitSnapshot& unit) {
  std::string text = unit.sn.empty() ? std::string() : "SN " + unit.sn;
  if (!unit.version.empty()) text += (text.empty() ? "version " : " \u00b7 version ") + unit.version;
  return text;
}

std::string RateText(const UnitSnapshot& unit) { return unit.rate < 0 ? kUnknown : FormatBytes(unit.rate) + "/s"; }

std::string LeftText(const UnitSnapshot& unit) {
  // Rounded up: "0:00 left" while anything is left would be a promise the device may not keep.
  return (unit.seconds_left < 0 ? std::string(kUnknown) : FormatDuration(std::ceil(unit.seconds_left))) + " left";
}

std::string ElapsedText(const UnitSnapshot& unit) {
  return unit.times.started_ms < 0 ? std::string() : FormatDuration(unit.elapsed_seconds);
}

int UnitPercent(const UnitSnapshot& unit) {
  // With no size known, only a passed unit shows 100; every other unit shows 0.
  if (unit.unit_size <= 0) return UnitEnded(unit.state) && unit.state == UnitState::kPassed ? 100 : 0;
  // Integer division truncates, so 999 of 1000 bytes shows 99, not 100, before the last byte. The
  // clamp keeps the result within 0 to 100.
  return static_cast<int>(std::clamp<std::int64_t>(unit.unit_sent * 100 / unit.unit_size, 0, 100));
}

std::string StoppingText(const std::vector<UnitSnapshot>& units, const std::string& again) {
  int stopping = 0, silent = 0, cut = 0, up_to_s = 0;
  for (const UnitSnapshot& unit : units) {
    if (unit.state != UnitState::kRunning || !unit.stopping) continue;
    ++stopping;
    if (unit.cut_off) ++cut;
    // A cut-off unit, or one with no silent countdown, counts only as stopping; the rest give the
    // longest countdown.
    if (unit.cut_off || unit.silent_seconds_left <= 0) continue;
    ++silent;
    up_to_s = std::max(up_to_s, unit.silent_seconds_left);
  }
  if (stopping == 0) return {};
  const auto units_text = [](int count) { return std::to_string(count) + (count == 1 ? " unit" : " units"); };
  if (cut == stopping) return "stopping: cutting off " + units_text(cut);
  // Silent waits are named when there are any. Otherwise the units not cut off are said to be
  // ending: 3 stopping with 1 cut and none silent gives "stopping: 2 units ending; press Stop
  // again to cut them off".
  const std::string waiting = silent > 0 ? units_text(silent) + " waiting for a silent device, up to " +
                                               std::to_string(up_to_s) + " s"
                                         : units_text(stopping - cut) + " ending";
  return "stopping: " + waiting + "; " + again + " again to cut them off";
}

std::string ClosingText(const std::vector<UnitSnapshot>& units, const std::string& again) {
  const std::string closes = "The window closes once every unit has ended";
  const std::string stopping = StoppingText(units, again);
  // One sentence: what the stop waits for follows the colon, without a second "stopping".
  constexpr std::string_view kPrefix = "stopping: ";
  // Every non-empty StoppingText result starts with the prefix, so cutting its length leaves the
  // rest of the sentence.
  return stopping.empty() ? closes + "." : closes + ": " + stopping.substr(kPrefix.size()) + ".";
}

std::string YieldText(const StationCounters& counters) {
  // A negative yield means no unit has passed or failed yet.
  if (counters.yield_percent < 0) return {};
  char text[48];
  // floor, not rounding: 99.6% shows as 99%, so 100% appears only when the yield is exactly 100.
  std::snprintf(text, sizeof text, "%.0f%% first pass, %.0f%% final", std::floor(counters.first_pass_yield_percent),
                std::floor(counters.yield_percent));
  return text;
}

std::string PaceText(const StationCounters& counters) {
  if (counters.units_per_hour < 0) return std::string(kUnknown) + " units/h";
  char text[32];
  // Below 10 one decimal is kept: 1.54 gives "1.5 units/h" and 41.3 gives "41 units/h".
  std::snprintf(text, sizeof text, counters.units_per_hour < 10 ? "%.1f units/h" : "%.0f units/h",
                counters.units_per_hour);
  return text;
}

std::string GoneRunText(const GoneRun& run) {
  const auto count = [](std::int64_t n, const char* one, const char* many) {
    // The noun follows the count: "1 unit" but "0 units" and "3 units".
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  return "station \"" + run.station + "\" (pid " + std::to_string(run.pid) + " on " + run.host + ", started " +
         run.started + ") had not ended: " + run.reason + "; " + count(run.interrupted, "unit", "units") + " it ran " +
         (run.interrupted == 1 ? "is" : "are") + " now interrupted and " + count(run.voided, "value", "values") +
         " it held void";
}

}  // namespace pellar

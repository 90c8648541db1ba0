/*
 * Reprints a passed unit's last stored label document and records the reprint in the unit store.
 * ReprintLabel refuses without printing when the reason is blank, no passed attempt has the
 * serial, or the store holds no label row for it. Otherwise it copies the last row, marks it a
 * reprint with the requester and reason, and prints through a printer made by name. The new row is
 * stored whatever the print's outcome. SystemUserName gives the effective user's login name for a
 * request's user.
 */
#include "station/label_reprint.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "base/process_identity.h"
#include "record/unit_record.h"

namespace pellar {
namespace {

ReprintResult Refused(std::string message) { return {ReprintResult::Outcome::kRefused, std::move(message), {}}; }

bool Blank(const std::string& text) {
  // An empty reason counts as blank too, since all_of over no characters is true.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The last attempt that passed with this SN, or why there is none.
std::optional<UnitRow> PassedUnit(UnitStore& store, const std::string& sn, std::string* problem) {
  UnitFilter filter;
  filter.sn = sn;
  auto units = store.Units(filter, problem);
  if (!units) return std::nullopt;
  std::optional<UnitRow> passed;
  std::optional<UnitRow> last;
  // The serial is compared exactly; with several attempts the last passed one in the store's order
  // wins, so passed then failed still gives the passed one.
  for (const UnitRow& unit : *units) {
    if (unit.sn != sn) continue;
    last = unit;
    if (unit.result == UnitResult::kPassed) passed = unit;
  }
  if (passed) return passed;
  // A refusal names the last attempt's result and, when one is set, its failure code.
  if (!last) *problem = "no unit in " + store.Describe() + " has the serial number " + sn;
  else
    *problem = "unit " + sn + " did not pass (" + UnitResultName(last->result) +
               (last->code == FailureCode::kNone ? "" : ", " + std::string(FailureCodeName(last->code))) +
               "): it gets no label";
  return std::nullopt;
}

}  // namespace

ReprintResult ReprintLabel(UnitStore& store, const ReprintRequest& request, const PrinterMaker& make_printer) {
  if (Blank(request.reason)) return Refused("a reprint needs its reason: --reason TEXT");
  std::string problem;
  std::optional<UnitRow> unit = PassedUnit(store, request.sn, &problem);
  if (!unit) return Refused(problem);
  auto prints = store.LabelPrints(unit->id, &problem);
  if (!prints) return Refused(problem);
  if (prints->empty())
    return Refused("unit " + request.sn + " (" + unit->id + ") has no label in the store: its station printed none");
  // The last row may itself be a reprint; its document is what is printed again.
  const LabelPrintRow& last = prints->back();

  ReprintResult result;
  LabelPrintRow& print = result.print;
  // The copy keeps the unit id, document and template hash; id, kind, printer, copies, user,
  // reason, fate, detail, job and time are overwritten below.
  print = last;
  print.id = NewUuid();
  print.kind = kLabelReprint;
  print.printer = request.printer.empty() ? last.printer : request.printer;
  // Zero or a negative count falls back to the last print's copies.
  print.copies = request.copies > 0 ? request.copies : last.copies;
  print.user = request.user;
  print.reason = request.reason;
  PrintOptions options;
  options.title = request.sn;
  options.copies = print.copies;
  const PrintOutcome outcome = make_printer(print.printer)->Print(print.document, options);
  print.fate = PrintFateCode(outcome.fate);
  print.detail = outcome.detail;
  print.job = outcome.job;
  print.at = IsoTimeUtc(WallClockMs());
  const std::string copies = std::to_string(print.copies) + (print.copies == 1 ? " copy" : " copies");
  result.outcome = outcome.Printed() ? ReprintResult::Outcome::kPrinted : ReprintResult::Outcome::kNotPrinted;
  result.message = outcome.Printed()
                       ? "label of " + request.sn + " printed again on " + print.printer + " (" + copies + ")"
                       : "label of " + request.sn + " not printed on " + print.printer + ": " +
                             (outcome.detail.empty() ? print.fate : outcome.detail);
  // Stored even when the printer refused, so every reprint attempt is kept; a store failure
  // replaces the outcome but keeps the print's message before its own.
  if (!store.RecordLabelPrint(print, &problem)) {
    result.outcome = ReprintResult::Outcome::kStoreFailed;
    result.message += "; the store did not keep this reprint: " + problem;
  }
  return result;
}

std::string SystemUserName() {
  const uid_t uid = geteuid();
  // Room for getpwuid_r's strings; when it is too small the call fails and the uid text is used
  // instead.
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace pellar

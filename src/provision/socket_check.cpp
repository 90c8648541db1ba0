/*
 * Finds which of one station's slots the yield report flags over the last day. It opens its own
 * store connection only when first needed, and again after any failed report.
 */
#include "provision/socket_check.h"

#include <algorithm>

#include "base/process_identity.h"
#include "report/report_figures.h"

namespace pellar {

const FlaggedSlot* SocketToCheck(const std::vector<FlaggedSlot>& flagged, const std::string& port) {
  auto found = std::find_if(flagged.begin(), flagged.end(),
                            [&port](const FlaggedSlot& slot) { return slot.port == port; });
  // The pointer points into `flagged` and stays valid only while that vector is unchanged.
  return found == flagged.end() ? nullptr : &*found;
}

ReportStoreOpener ReportStoreAt(std::string location) {
  // Each call opens a fresh connection; kExistingOnly keeps a store that does not exist yet from
  // being created.
  return [location = std::move(location)](std::string* error) -> std::shared_ptr<UnitStore> {
    return OpenUnitStore(location, error, StoreCreation::kExistingOnly);
  };
}

std::optional<std::vector<FlaggedSlot>> SocketCheck::Look(std::int64_t now_ms, std::string* error) {
  if (!store_) store_ = open_(error);
  if (!store_) return std::nullopt;
  ReportFilter filter;
  // Example: a now_ms of 90,000,000 looks back to 3,600,000, the span being 86,400,000 ms.
  filter.since = IsoTimeUtc(now_ms - kSocketCheckSpanMs);
  filter.station = station_;
  std::optional<ReportRows> rows = store_->Report(filter, error);
  if (!rows) {
    store_.reset();  // a connection that failed once is made anew rather than trusted again
    return std::nullopt;
  }
  const ReportFigures figures = MakeReportFigures(*rows, {}, filter);
  std::vector<FlaggedSlot> flagged;
  // Slots of other stations are dropped here too, although the filter already names this station.
  for (const SlotFigures& slot : figures.slots)
    if (slot.flagged && slot.station == station_) flagged.push_back({slot.port, slot.label, slot.why});
  return flagged;
}

}  // namespace pellar

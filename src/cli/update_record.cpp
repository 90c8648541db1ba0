/*
 * Gathers the record line for one update run. Either Begin overload first identifies the chosen
 * device, then notes the list's path and the files to be sent, a new unit id and the start time.
 * End then sets the outcome and end time and appends the line to the record file. Times are the
 * link's clock shifted by an offset to wall-clock time, taken once in Begin, so Begin must run
 * before End.
 */
#include "cli/update_record.h"

#include <filesystem>

#include "base/process_identity.h"
#include "record/single_record.h"
#include "update/update_plan.h"

namespace pellar::cli {
namespace {

// The device that the choice opens: the one at --path, or the first listed with the pair (given,
// or of the single listed device), as opening by pair finds it.
void IdentifyDevice(CliEnvironment& environment, const DeviceChoiceOptions& choice, UnitRecord& record) {
  HidApi& hid = environment.link.hid();
  std::uint16_t vendor = 0, product = 0;
  // Without a path, the pair to enumerate is worked out from "vvvv:pppp", split at the colon (no
  // colon leaves the product empty), or else from the first scanned device's ids; with a path both
  // stay 0 and the loop below matches by path instead.
  if (choice.path.empty()) {
    DeviceRow row;
    if (!choice.pair.empty()) {
      const std::size_t colon = choice.pair.find(':');
      row.vendor_id = choice.pair.substr(0, colon);
      row.product_id = colon == std::string::npos ? "" : choice.pair.substr(colon + 1);
    } else {
      DeviceTable table = ScanDevices(hid);
      if (!table.empty()) row = table.front();
    }
    vendor = ParseDeviceId(row.vendor_id);
    product = ParseDeviceId(row.product_id);
  }
  // Takes the first enumerated entry, or with a path the first whose path matches exactly; the
  // list is freed whether or not one matched.
  HidDeviceInfo* devices = hid.Enumerate(vendor, product);
  for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next) {
    if (!choice.path.empty() && entry->path != choice.path) continue;
    record.path = entry->path;
    record.vendor_id = entry->vendor_id;
    record.product_id = entry->product_id;
    record.manufacturer = entry->manufacturer;
    record.product = entry->product;
    break;
  }
  hid.FreeEnumeration(devices);
  // When nothing matched, the record still names the requested path (empty without one), and the
  // port falls back to the path when the system gives none.
  if (record.path.empty()) record.path = choice.path;
  record.port = record.path.empty() ? "" : environment.link.system().PortOf(record.path);
  if (record.port.empty()) record.port = record.path;
}

}  // namespace

void UpdateRecord::Begin(CliEnvironment& environment, const DeviceChoiceOptions& choice, const std::string& list_path) {
  IdentifyDevice(environment, choice, record_);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(list_path, error);
  // When absolute() fails, the list path is recorded as given.
  record_.list = error ? list_path : absolute.lexically_normal().string();
  UpdatePlan plan = PlanUpdate(list_path, environment.link.codec(), ExecutableDirectory());
  record_.files = PlannedRecordFiles(plan);
  record_.unit_id = NewUuid();
  // Example: wall clock 10000 ms and link clock 4000 ms give an offset of 6000, so a link reading
  // of 4500 at the end records 10500.
  wall_offset_ms_ = WallClockMs() - environment.link.clock().NowMs();
  record_.started_ms = wall_offset_ms_ + environment.link.clock().NowMs();
}

void UpdateRecord::Begin(CliEnvironment& environment, const DeviceChoiceOptions& choice, const LoadedUpdate& update) {
  IdentifyDevice(environment, choice, record_);
  record_.list = update.list_path;
  // Each file starts marked kFileNotSent, with its size in bytes and its hash.
  for (const LoadedFile& file : update.files)
    record_.files.push_back({file.entry.filename, file.entry.device_path, static_cast<std::int64_t>(file.bytes.size()),
                             file.sha256, kFileNotSent});
  record_.unit_id = NewUuid();
  wall_offset_ms_ = WallClockMs() - environment.link.clock().NowMs();
  record_.started_ms = wall_offset_ms_ + environment.link.clock().NowMs();
}

std::string UpdateRecord::End(UpdateOutcome outcome, const Clock& clock, std::string* problem) {
  SetRecordOutcome(record_, outcome, false);
  record_.ended_ms = wall_offset_ms_ + clock.NowMs();
  std::vector<std::string> news;
  // The append's problem text goes to *problem, which must not be null; the first line the file
  // kept back is returned, or empty text when none was.
  const RecordState state = file_.Append(record_, &news);
  *problem = state.problem;
  const std::vector<std::string> kept = file_.TakeKept();
  return kept.empty() ? std::string() : kept.front();
}

}  // namespace pellar::cli

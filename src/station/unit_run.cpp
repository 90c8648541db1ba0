#include "station/unit_run.h"

#include <algorithm>

#include "base/process_identity.h"
#include "base/wait_cut.h"
#include "device/device_presence.h"
#include "device/device_table.h"
#include "device/trace.h"
#include "info/field_procedures.h"
#include "record/single_record.h"
#include "station/release_slot.h"
#include "station/unit_failure.h"
#include "station/unit_hid.h"
#include "station/unit_identity.h"
#include "station/unit_store_row.h"
#include "update/loaded_source.h"
#include "update/update_run.h"
#include "update/update_source.h"

namespace pellar {
namespace {

// The unit's operator and watcher: what a single update would show in a window goes into the
// slot and the record. A message while fields are read is a warning; during the update, a failure.
class UnitOperator final : public Operator, public TransferWatcher {
 public:
  UnitOperator(UnitReporter& reporter, const Clock& clock, const LoadedUpdate& update, UnitRecord& record)
      : reporter_(reporter), clock_(clock), update_(update), record_(record) {}

  void StartUpdate() { updating_ = true; }
  // Whether the last file taken is being unpacked, or was, with no file started since.
  bool Unpacking() const { return unpacking_; }

  void ShowMessage(const std::string& text) override {
    // After a second stop the device said nothing more: what the cut steps report is no answer of its.
    if (text == kUpdateOk || WaitsCut()) return;  // the slot's state says "ok"
    if (!updating_) {
      reporter_.Change([&text](UnitSnapshot& unit) { unit.warnings.push_back(text); }, StationEvent::Kind::kWarning,
                       text);
      return;
    }
    record_.messages.push_back(text);
    reporter_.Change([&text](UnitSnapshot& unit) { unit.messages.push_back(text); }, StationEvent::Kind::kMessage,
                     text);
  }
  void SetProgress(int) override {}
  void SetStatus(const std::string&) override {}
  bool Breathe() override { return reporter_.Stopped(); }
  bool StopRequested() const override { return reporter_.Stopped(); }

  void FileStarted(const std::string& display_name, std::int64_t size) override {
    ++file_number_;
    // A device that left during the pause is found gone only by the next file's start.
    if (!reporter_.Departed()) unpacking_ = false;
    const double now_ms = clock_.NowMs();
    file_started_ms_ = now_ms;
    const int number = file_number_;
    const double pauses_ahead_ms = update_.PausesFromMs(number);
    reporter_.Change(
        [&](UnitSnapshot& unit) {
          unit.file = display_name;
          unit.file_number = number;
          unit.sent = 0;
          unit.size = size;
          unit.activity = UnitActivity::kSending;
          unit.times.file_started_ms = now_ms;
          unit.times.moved_ms = now_ms;
          unit.times.pause_ends_ms = -1;
          unit.times.pauses_ahead_ms = pauses_ahead_ms;
        },
        StationEvent::Kind::kFileStarted, display_name);
  }
  void DataAccepted(std::int64_t sent, std::int64_t size) override {
    // Once a packet: one reference captured, so the change fits std::function without a heap block.
    struct Progress {
      std::int64_t sent, size, unit_sent;
      double now_ms, seconds;
    } progress{sent, size, unit_sent_before_file_ + sent, clock_.NowMs(), 0};
    progress.seconds = (progress.now_ms - file_started_ms_) / 1000.0;
    reporter_.Change([&progress](UnitSnapshot& unit) {
      unit.sent = progress.sent;
      unit.size = progress.size;
      unit.unit_sent = progress.unit_sent;
      if (progress.seconds > 0) unit.rate = static_cast<double>(progress.sent) / progress.seconds;
      unit.activity = UnitActivity::kSending;
      unit.times.moved_ms = progress.now_ms;
    });
  }
  // A file not accepted keeps its bytes on the slot: the operator sees where the unit stopped.
  void FileEnded(bool accepted) override {
    RecordedFile& file = record_.files.at(static_cast<std::size_t>(file_number_ - 1));
    file.result = accepted ? kFileSent : kFileFailed;
    if (!accepted) return;
    unit_sent_before_file_ += file.size;
    const std::int64_t done = unit_sent_before_file_;
    const double now_ms = clock_.NowMs();
    reporter_.Change([done, now_ms](UnitSnapshot& unit) {
      unit.unit_sent = done;
      unit.activity = UnitActivity::kSending;
      unit.times.moved_ms = now_ms;
    });
  }
  // A device may restart to apply what it unpacks: one that comes back into the port meanwhile is
  // this unit's device, not a new unit.
  void Pausing(int milliseconds) override {
    reporter_.ExpectRestart(true);
    unpacking_ = true;
    const double ends_ms = clock_.NowMs() + milliseconds;
    reporter_.Change(
        [ends_ms, milliseconds](UnitSnapshot& unit) {
          unit.activity = UnitActivity::kUnpacking;
          unit.times.pause_ends_ms = ends_ms;
          unit.times.pauses_ahead_ms = std::max(0.0, unit.times.pauses_ahead_ms - milliseconds);
        },
        StationEvent::Kind::kPausing, record_.files.at(static_cast<std::size_t>(file_number_ - 1)).filename);
  }
  void Repeating(int sending, int most, bool answered, int wait_left_ms) override {
    const double gives_up_ms = clock_.NowMs() + wait_left_ms;
    reporter_.Change([sending, most, answered, gives_up_ms](UnitSnapshot& unit) {
      unit.activity = UnitActivity::kRepeating;
      unit.sending = sending;
      unit.sendings_most = most;
      unit.unanswered = !answered;
      unit.times.silent_until_ms = answered ? -1 : gives_up_ms;
    });
  }

 private:
  UnitReporter& reporter_;
  const Clock& clock_;
  const LoadedUpdate& update_;
  UnitRecord& record_;
  bool updating_ = false;
  bool unpacking_ = false;
  int file_number_ = 0;
  double file_started_ms_ = 0;
  std::int64_t unit_sent_before_file_ = 0;
};

// At the end of the unpacking pause: the unit's device still attached, or back in its port (it
// restarted into what it unpacked) within the restart wait; the device that came back is the
// unit's from then on.
bool PresentAfterPause(const StationParts& parts, const StationOptions& options, const UnitDevice& device,
                       UnitReporter& reporter) {
  const DevicePlace place{device.path, device.port, device.pair};
  std::string listed = ListedPath(parts.hid, parts.system, place);
  if (listed.empty()) {
    const int wait_ms = options.plan ? options.plan->restart_wait_ms : kDefaultRestartWaitMs;
    reporter.Change([](UnitSnapshot& unit) { unit.phase = "waiting for the device to come back"; });
    listed = AwaitListed(parts.hid, parts.system, parts.clock, place, wait_ms,
                         [&reporter] { return reporter.Stopped(); });
    reporter.Change([](UnitSnapshot& unit) { unit.phase.clear(); });
  }
  if (!listed.empty()) reporter.Moved(listed);
  reporter.ExpectRestart(false);
  return !listed.empty();
}

UnitRecord NewRecord(const LoadedUpdate& update, const UnitDevice& device) {
  UnitRecord record;
  record.unit_id = device.unit_id.empty() ? NewUuid() : device.unit_id;
  record.device_unit = device.device_unit.empty() ? record.unit_id : device.device_unit;
  record.attempt = device.attempt;
  record.path = device.path;
  record.port = device.port;
  record.label = device.label;
  record.vendor_id = device.pair.vendor_id;
  record.product_id = device.pair.product_id;
  record.manufacturer = device.manufacturer;
  record.product = device.product;
  record.list = update.list_path;
  for (const LoadedFile& file : update.files)
    record.files.push_back({file.entry.filename, file.entry.device_path, static_cast<std::int64_t>(file.bytes.size()),
                            file.sha256, kFileNotSent});
  return record;
}

void ReadFields(DeviceContext& context, const DeviceOpener& open, const StationOptions& options,
                const RecordFile* record_file, UnitRecord& record, UnitReporter& reporter) {
  for (const DeviceField* field : options.reads) {
    // A field not read because of a stop is as unread as one the device did not give.
    std::string text = reporter.Stopped() ? std::string() : ReadField(context, open, *field);
    if (text.empty()) {
      record.unread_fields.emplace_back(field->name);
      continue;
    }
    record.fields[field->name] = text;
    reporter.Change([&](UnitSnapshot& unit) { unit.fields[field->name] = text; });
  }
  auto serial = record.fields.find("SN");
  if (serial == record.fields.end() || record_file == nullptr || !record_file->PassedBefore(serial->second)) return;
  record.repeat = true;
  const std::string warning = "SN " + serial->second + " passed before: this unit is flashed twice";
  reporter.Change(
      [&warning](UnitSnapshot& unit) {
        unit.repeat = true;
        unit.warnings.push_back(warning);
      },
      StationEvent::Kind::kWarning, warning);
}

}  // namespace

UnitRecord RunUnit(const StationParts& parts, const LoadedUpdate& update, const StationOptions& options,
                   const RecordFile* record_file, const UnitDevice& device, UnitReporter& reporter,
                   double wall_offset_ms) {
  Trace::DeviceScope traced_as(device.path);
  UnitRecord record = NewRecord(update, device);
  record.started_ms = wall_offset_ms + parts.clock.NowMs();
  record.profile_name = options.profile_name;
  record.profile_sha256 = options.profile_sha256;
  record.release = options.release;
  const std::string id = record.unit_id;
  reporter.Change([&id](UnitSnapshot& unit) { unit.id = id; });
  if (std::string error; !StoreUnitStarted(record, options, &error)) {
    const std::string warning = "the unit store could not take this unit's start: " + error;
    reporter.Change([&warning](UnitSnapshot& unit) { unit.warnings.push_back(warning); }, StationEvent::Kind::kWarning,
                    warning);
  }
  UnitHid hid(parts.hid);
  UnitOperator ui(reporter, parts.clock, update, record);
  DeviceContext context{hid, parts.clock, ui, parts.codec};
  const std::string path = device.path;
  DeviceOpener open = [&context, path] { return OpenDevicePath(context, path); };

  ReadFields(context, open, options, record_file, record, reporter);
  std::optional<UnitIdentity> identity;
  if (options.plan && options.store) identity.emplace(parts, options, device, reporter);
  // What the unit carries is read first; then a slot of its release's cap, then its values.
  const bool read = !identity || reporter.Stopped() || identity->ReadBefore(context, open, record);
  const bool slot = read && (reporter.Stopped() || ClaimReleaseSlot(parts, options, reporter, record));
  const bool may_update = slot && (!identity || reporter.Stopped() || identity->ClaimBefore(context, record));
  if (!may_update) {
    SettleFailureCode(record);
    record.ended_ms = wall_offset_ms + parts.clock.NowMs();
    return record;
  }
  // A unit stopped before its update began sends no OTA command: its files stay "not sent".
  UpdateOutcome outcome = UpdateOutcome::kCancelled;
  UpdateFailure failure = UpdateFailure::kNone;
  if (!reporter.Stopped()) {
    ui.StartUpdate();
    UpdateRunOptions run_options;
    run_options.watcher = &ui;
    run_options.present_after_pause = [&] { return PresentAfterPause(parts, options, device, reporter); };
    run_options.failure = &failure;
    LoadedSource source(update);
    outcome = UpdateRun(context, open, source, run_options);
    reporter.ExpectRestart(false);  // a stop in the pause leaves it on
  }

  // The operator's stop decides, whatever the device last answered (a status refused or never
  // given after the stop): the unit was not flashed as a good one. A device that left is
  // unplugged still.
  SetRecordOutcome(record, reporter.Stopped() ? UpdateOutcome::kCancelled : outcome, reporter.Departed());
  if (outcome == UpdateOutcome::kNoFiles) failure = UpdateFailure::kFilesUnusable;
  record.code = UpdateEndCode(record.result, failure, record.unplugged, ui.Unpacking());
  if (identity && record.result == UnitResult::kPassed) identity->Provision(context, record);
  else if (identity) identity->Abandon(record);
  SettleFailureCode(record);
  record.ended_ms = wall_offset_ms + parts.clock.NowMs();
  return record;
}

}  // namespace pellar

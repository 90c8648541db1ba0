#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text_codec.h"
#include "device/device_pair.h"
#include "device/device_system.h"
#include "device/hid_api.h"
#include "info/device_field.h"
#include "label/label_printer.h"
#include "provision/provision_plan.h"
#include "provision/station_ports.h"
#include "record/record_medium.h"
#include "record/unit_record.h"
#include "station/unit_state.h"
#include "store/store_file.h"
#include "store/unit_store.h"
#include "update/loaded_update.h"

namespace pellar {

struct StationOptions {
  std::vector<DevicePair> matches;  // the devices to flash: those of any of these pairs
  // Only devices in these ports, each with its slot from the start; empty: any port.
  std::vector<StationPort> ports;
  std::string record_path;                      // one JSON line per unit; empty: no record
  std::vector<const DeviceField*> reads;        // read before the update, into the record
  std::shared_ptr<RecordMedium> record_medium;  // how the record reaches its file; null: the system
  // Every unit also has a row in the store, from when it starts; null: none.
  std::shared_ptr<UnitStore> store;
  // The store's file as it was opened: a unit claims nothing while another file (or none) is there.
  std::shared_ptr<const StoreFile> store_file;
  StationRun run;  // this process in the store
  // With a profile: each unit whose update passed gets its identity, written and read back.
  std::shared_ptr<const ProvisionPlan> plan;
  std::string profile_name;
  std::string profile_sha256;
  std::optional<RecordedRelease> release;  // a verified bundle's, named in every record
  // The release's cap: each unit takes a slot of it in the store before its update.
  std::optional<std::int64_t> release_max_units;
  // Units held (their values cannot be claimed) end, not flashed, once no unit runs that is not
  // held: a run that ends by itself (--once) never waits forever.
  bool end_held_when_alone = false;
  // Makes the printer of the plan's label; null: the printer it names (MakeLabelPrinter).
  std::function<std::unique_ptr<LabelPrinter>(const std::string& printer)> label_printer;
  // How long the end of the station waits for labels still to print; then they are recorded as
  // not printed (for a reprint).
  int label_drain_ms = 60'000;
};

// What the station works on: shared by every unit, each safe to use from several threads.
struct StationParts {
  HidApi& hid;
  Clock& clock;
  DeviceSystem& system;
  const TextCodec& codec;
};

// News for a front that prints one line per event. Called from the engine's threads, one call at
// a time; it must not call back into the station.
struct StationEvent {
  // kRecord: news of the record file (a line it could not take, the file writable again, ...),
  // which the operator must see at once.
  // kHeld: the unit waits, not flashed, for values it cannot be given now (`text` says why).
  // kLabel: a good unit's label printed, or not (`text`: the print's fate code, then its detail).
  enum class Kind {
    kArrived,
    kStarted,
    kFileStarted,
    kPausing,
    kMessage,
    kWarning,
    kEnded,
    kLeft,
    kRecord,
    kHeld,
    kLabel
  };
  Kind kind;
  UnitSnapshot unit;  // the slot as it stands after the event
  std::string text;   // the message or warning; the file's name for kFileStarted
};
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  virtual void OnEvent(const StationEvent& event) = 0;
};

// Flashes every matching device at once, each on its own thread and handle opened by path, each
// conversation exactly that of a single update. The HID library is set up once by Begin and shut
// down once by End; units never call init or exit. The first failure ends that unit only.
class Station {
 public:
  Station(const StationParts& parts, std::shared_ptr<const LoadedUpdate> update, StationOptions options,
          StationObserver* observer = nullptr);
  ~Station();  // End()
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Opens the record for appending (false with *error when it cannot be written) and sets the HID
  // library up. Nothing else works before it.
  bool Begin(std::string* error);
  // Tells, as warnings, the runs of stations that were gone (killed, crashed) and that Begin ended
  // in the store: their running units interrupted, their values void. A front calls it once it
  // has said that the station began.
  void TellGoneRuns();
  // Looks at the attached devices now: a matching device new in an allowed port is a new unit
  // (idle) in that port's slot; a slot whose device left keeps its ended unit.
  void Rescan();
  // Flashes every idle slot now; the number of units started. None while the record cannot be
  // written: units already running finish, and their lines are kept until it can.
  int StartIdle();
  // Flashes again the failed and cancelled units whose device is still attached, each as a new
  // unit; the number started.
  int RetryFailed();
  // Empties the slot (its key, UnitSnapshot::slot) of an ended unit whose device is gone; false
  // when it holds no such unit. An ended unit still attached stays: it must be removed first.
  bool Clear(const std::string& slot);
  // The same for every such slot; the number emptied.
  int ClearEnded();
  // Counts from zero again: passed, failed, cancelled, yield and pace.
  void ResetCounters();
  // The update units are given from now on; false (and nothing changed) while units run.
  bool ChangeUpdate(std::shared_ptr<const LoadedUpdate> update);
  // Keeps looking for devices that come and go on a thread of its own (udev events, or the
  // simulated device's script) until End.
  void Watch();
  // While on, a device that arrives is flashed at once.
  void SetAutoStart(bool on);
  bool AutoStart() const;
  // Cuts every running unit short (they end as cancelled) and turns auto-start off. Labels of units
  // that passed still print; a stop while the station ends cancels those not yet printed. A unit ends as
  // the protocol says: at its next data packet, its status asked and its device closed, which
  // takes up to every repeat of a silent device. Called again, it cuts the waits of the units it
  // stopped before short at once: nothing more goes to their devices, which are closed.
  void Stop();
  // Blocks until no unit runs.
  void WaitUntilIdle();
  // The same for at most this long (real time); whether no unit runs.
  bool WaitUntilIdleFor(int timeout_ms);
  // Stops watching, waits for the units and their labels (at most label_drain_ms), shuts the HID
  // library down. Safe to call twice.
  void End();

  // Every slot in port order, as it stands now on the station's clock.
  std::vector<UnitSnapshot> Snapshot() const;
  StationCounters Counters() const;
  // Why the record cannot be written now, with the lines it lacks; empty while it can.
  std::string RecordProblem() const;
  // After End: the lines the record never took, whole JSON, for the program to print; empty when
  // every line was written.
  std::vector<std::string> UnwrittenLines() const;
  std::shared_ptr<const LoadedUpdate> update() const;
  const StationOptions& options() const;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace pellar

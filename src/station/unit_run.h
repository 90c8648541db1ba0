#pragma once

#include <functional>
#include <optional>
#include <string>

#include "record/record_file.h"
#include "station/station.h"

namespace pellar {

// The running unit that is given a bound unit's identity again.
struct ReworkHolder {
  std::string unit_id;
  std::string port;
  std::string station = {};  // another station's, when the store says so; empty: this one
};

// How a unit's thread tells its slot what happens. Called from that thread only.
class UnitReporter {
 public:
  virtual ~UnitReporter() = default;
  // Applies the change to the slot under the station's lock, then tells the observer the event.
  virtual void Change(const std::function<void(UnitSnapshot&)>& change,
                      std::optional<StationEvent::Kind> event = std::nullopt, const std::string& text = {}) = 0;
  // Whether the unit is to stop: the station's Stop, or the end of the program.
  virtual bool Stopped() const = 0;
  // Whether the device left while the unit ran.
  virtual bool Departed() const = 0;
  // After its update a device may restart: while this is on, a device that arrives in the unit's
  // port is the same unit coming back, not a new one.
  virtual void ExpectRestart(bool on) = 0;
  // The device restarted after its update and came back under this path: still this unit's.
  virtual void Moved(const std::string& path) = 0;
  // The unit cannot be given values now and waits, not flashed (`reason`); empty: it goes on.
  virtual void Held(const std::string& reason) = 0;
  // Whether a held unit is to end now, not flashed: the station ends held units once nothing else
  // runs (--once), and every running unit is held.
  virtual bool HeldInVain() const = 0;
  // A rework is given to one device at a time: grants this unit the rework of the unit `bound_unit`
  // until it ends, or returns the unit that has it now (its id and port) and grants nothing.
  virtual std::optional<ReworkHolder> GrantRework(const std::string& bound_unit) = 0;
};

// The device a unit works on, as the scan found it.
struct UnitDevice {
  std::string path;
  std::string port;
  DevicePair pair;
  std::string manufacturer;
  std::string product;
  std::string label = {};        // the port's label, when it has one
  std::string unit_id = {};      // the unit's UUID, given when its device arrived; empty: a new one
  std::string device_unit = {};  // the first attempt's UUID on this device; empty: this is the first
  int attempt = 1;
};

// One unit, on the calling thread: reads the asked fields, runs the update over the station's
// loaded files on a handle opened by path, and returns its record (not yet written).
// `wall_offset_ms` turns the clock's time into wall time for the record.
UnitRecord RunUnit(const StationParts& parts, const LoadedUpdate& update, const StationOptions& options,
                   const RecordFile* record, const UnitDevice& device, UnitReporter& reporter, double wall_offset_ms);

}  // namespace pellar

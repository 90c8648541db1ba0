#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/wait_cut.h"
#include "provision/station_ports.h"
#include "station/station.h"
#include "station/unit_run.h"
#include "update/loaded_update.h"

namespace pellar {

// One slot: a fixed place on the station's display for a port, and the unit in it.
struct Slot {
  UnitSnapshot unit;
  UnitDevice device;
  bool departed = false;  // left while its unit ran
  // Its unit waits for the device to restart after its update: a device that comes into the port
  // meanwhile is that device, not a new unit.
  bool restarting = false;
  // A departed unit still ending after a new device took its place: shown nowhere, recorded and
  // counted when it ends, then removed.
  bool orphan = false;
  bool seen = false;              // listed by the scan being taken
  std::atomic<bool> stop{false};  // the operator's first stop: the unit ends as the protocol says
  WaitCut cut;                    // the second: its waits end now
  std::thread thread;
};

// The station's slots in port order (PortBefore): one per port, and "PORT#2", … for the second
// and later device of the pair in one port. A slot keeps its place for the station's life; a
// port given with the ports has its slot from the start, empty until a device comes. An ended
// unit stays in its slot until a new device comes into the port or the operator clears it.
// Not thread-safe: the engine holds its lock around every call.
class SlotTable {
 public:
  SlotTable(std::vector<StationPort> ports, std::shared_ptr<const LoadedUpdate> update);

  // Whether a device in this port is the station's: any port when none were given.
  bool Admits(const std::string& port) const;
  // The update that units from now on are given; idle and empty slots show its size.
  void SetUpdate(std::shared_ptr<const LoadedUpdate> update);
  const std::shared_ptr<const LoadedUpdate>& update() const { return update_; }

  // Takes a scan's devices (every matching device attached now): a device new in its port gets a
  // new unit in a free slot of the port, or a new slot; a slot whose device is gone keeps its
  // ended unit, goes back to empty when the unit never ran, and marks a running one departed.
  // Threads of units replaced go to `finished`, to be joined outside the lock.
  void Scan(const std::vector<UnitDevice>& found, std::vector<StationEvent>& events,
            std::vector<std::thread>& finished);
  // Empties the slot of an ended unit whose device is no longer attached; false otherwise.
  bool Clear(Slot& slot, std::vector<std::thread>& finished);
  // A new unit for the device still attached in the slot (a unit that is to run again).
  void Renew(Slot& slot, std::vector<std::thread>& finished);
  // Removes an orphan whose unit has ended; its thread goes to `finished`.
  void RemoveOrphan(Slot& slot, std::vector<std::thread>& finished);

  // Every slot in order, orphans among them (skip those).
  std::list<Slot>& slots() { return slots_; }
  const std::list<Slot>& slots() const { return slots_; }
  Slot* Find(const std::string& key);

 private:
  bool AwaitedInPort(const std::string& port) const;
  Slot& PlaceFor(const UnitDevice& device);
  Slot& AddSlot(const std::string& port);
  Slot& TakeOver(Slot& departed);
  void NewUnit(Slot& slot, const UnitDevice& device, std::vector<std::thread>& finished);
  void Empty(Slot& slot);
  std::string LabelOf(const std::string& port) const;

  std::vector<StationPort> ports_;
  std::shared_ptr<const LoadedUpdate> update_;
  std::list<Slot> slots_;  // a list: slots stay where they are while units point at them
  std::uint64_t last_unit_id_ = 0;
};

}  // namespace pellar

#include "station/slot_table.h"

#include <algorithm>

#include "base/process_identity.h"
#include "provision/port_order.h"

namespace pellar {

SlotTable::SlotTable(std::vector<StationPort> ports, std::shared_ptr<const LoadedUpdate> update)
    : ports_(std::move(ports)), update_(std::move(update)) {
  for (const StationPort& port : ports_) AddSlot(port.port);
}

bool SlotTable::Admits(const std::string& port) const {
  return ports_.empty() ||
         std::any_of(ports_.begin(), ports_.end(), [&port](const StationPort& given) { return given.port == port; });
}

std::string SlotTable::LabelOf(const std::string& port) const {
  for (const StationPort& given : ports_)
    if (given.port == port) return given.label;
  return {};
}

void SlotTable::SetUpdate(std::shared_ptr<const LoadedUpdate> update) {
  update_ = std::move(update);
  for (Slot& slot : slots_) {
    const UnitState state = slot.unit.state;
    if (slot.orphan || (state != UnitState::kIdle && state != UnitState::kEmpty && state != UnitState::kBusy)) continue;
    slot.unit.file_count = static_cast<int>(update_->files.size());
    slot.unit.unit_size = update_->TotalBytes();
    slot.unit.times.pauses_ahead_ms = update_->PausesFromMs();
  }
}

Slot* SlotTable::Find(const std::string& key) {
  auto found = std::find_if(slots_.begin(), slots_.end(),
                            [&key](const Slot& slot) { return !slot.orphan && slot.unit.slot == key; });
  return found == slots_.end() ? nullptr : &*found;
}

void SlotTable::Scan(const std::vector<UnitDevice>& found, std::vector<StationEvent>& events,
                     std::vector<std::thread>& finished) {
  std::vector<const UnitDevice*> arrived;
  for (Slot& slot : slots_) slot.seen = false;
  for (const UnitDevice& device : found) {
    auto same = std::find_if(slots_.begin(), slots_.end(), [&device](const Slot& slot) {
      return slot.unit.attached && slot.device.path == device.path;
    });
    if (same != slots_.end()) same->seen = true;
    else arrived.push_back(&device);
  }
  // Departures first: a unit swapped between two scans frees its slot for the one that came.
  for (Slot& slot : slots_) {
    if (slot.seen || !slot.unit.attached) continue;
    slot.unit.attached = false;
    if (slot.unit.state == UnitState::kRunning) {
      slot.departed = true;
      continue;
    }
    events.push_back({StationEvent::Kind::kLeft, slot.unit, ""});
    // A busy unit never began: it goes with its device, as an idle one does.
    if (slot.unit.state == UnitState::kIdle || slot.unit.state == UnitState::kBusy) Empty(slot);
  }
  for (const UnitDevice* device : arrived) {
    if (AwaitedInPort(device->port)) continue;  // its unit takes it
    Slot& slot = PlaceFor(*device);
    NewUnit(slot, *device, finished);
    events.push_back({StationEvent::Kind::kArrived, slot.unit, ""});
  }
}

bool SlotTable::AwaitedInPort(const std::string& port) const {
  return std::any_of(slots_.begin(), slots_.end(), [&port](const Slot& slot) {
    return slot.restarting && slot.unit.port == port && slot.unit.state == UnitState::kRunning;
  });
}

// A free slot of the device's port (the first in order); the slot of a unit whose device left
// that port and which still ends; or a new slot.
Slot& SlotTable::PlaceFor(const UnitDevice& device) {
  Slot* free = nullptr;
  Slot* ending = nullptr;
  for (Slot& slot : slots_) {
    if (slot.orphan || slot.unit.port != device.port || slot.unit.attached) continue;
    Slot*& candidate = slot.unit.state == UnitState::kRunning ? ending : free;
    if (candidate == nullptr) candidate = &slot;
  }
  if (free != nullptr) return *free;
  return ending != nullptr ? TakeOver(*ending) : AddSlot(device.port);
}

// A unit whose device left can take a while to end (its repeats); a device put into the port
// meanwhile takes the slot at once, in a new node in its place, and the old unit ends unseen.
Slot& SlotTable::TakeOver(Slot& departed) {
  auto place = std::find_if(slots_.begin(), slots_.end(), [&departed](const Slot& slot) { return &slot == &departed; });
  Slot& slot = *slots_.emplace(place);
  slot.unit.port = departed.unit.port;
  slot.unit.slot = departed.unit.slot;
  slot.unit.label = departed.unit.label;
  departed.orphan = true;
  Empty(slot);
  return slot;
}

void SlotTable::RemoveOrphan(Slot& slot, std::vector<std::thread>& finished) {
  if (!slot.orphan) return;
  if (slot.thread.joinable()) finished.push_back(std::move(slot.thread));
  slots_.remove_if([&slot](const Slot& candidate) { return &candidate == &slot; });
}

Slot& SlotTable::AddSlot(const std::string& port) {
  const auto in_port = std::count_if(slots_.begin(), slots_.end(),
                                     [&port](const Slot& slot) { return !slot.orphan && slot.unit.port == port; });
  auto place = std::find_if(slots_.begin(), slots_.end(),
                            [&port](const Slot& slot) { return PortBefore(port, slot.unit.port); });
  Slot& slot = *slots_.emplace(place);
  slot.unit.port = port;
  slot.unit.slot = in_port == 0 ? port : port + "#" + std::to_string(in_port + 1);
  slot.unit.label = LabelOf(port);
  Empty(slot);
  return slot;
}

void SlotTable::Empty(Slot& slot) {
  UnitSnapshot empty;
  empty.slot = slot.unit.slot;
  empty.port = slot.unit.port;
  empty.label = slot.unit.label;
  empty.state = UnitState::kEmpty;
  empty.file_count = static_cast<int>(update_->files.size());
  empty.unit_size = update_->TotalBytes();
  empty.times.pauses_ahead_ms = update_->PausesFromMs();
  slot.unit = std::move(empty);
  slot.device = UnitDevice{};
  slot.departed = false;
  slot.restarting = false;
}

void SlotTable::NewUnit(Slot& slot, const UnitDevice& device, std::vector<std::thread>& finished) {
  if (slot.thread.joinable()) finished.push_back(std::move(slot.thread));
  Empty(slot);
  slot.device = device;
  slot.device.label = slot.unit.label;
  slot.stop = false;
  slot.unit.unit_id = ++last_unit_id_;
  // Known from the unit's first event on, so that every event of one unit carries the same id.
  slot.unit.id = NewUuid();
  slot.device.unit_id = slot.unit.id;
  if (slot.device.device_unit.empty()) {
    slot.device.device_unit = slot.unit.id;
    slot.device.attempt = 1;
  }
  slot.unit.state = UnitState::kIdle;
  slot.unit.attached = true;
  slot.unit.path = device.path;
  slot.unit.manufacturer = device.manufacturer;
  slot.unit.product = device.product;
}

bool SlotTable::Clear(Slot& slot, std::vector<std::thread>& finished) {
  if (slot.orphan || !UnitEnded(slot.unit.state) || slot.unit.attached) return false;
  if (slot.thread.joinable()) finished.push_back(std::move(slot.thread));
  Empty(slot);
  return true;
}

// The device stayed in its port: its next attempt.
void SlotTable::Renew(Slot& slot, std::vector<std::thread>& finished) {
  UnitDevice device = slot.device;
  ++device.attempt;
  NewUnit(slot, device, finished);  // the same unit (device_unit), another attempt
}

}  // namespace pellar

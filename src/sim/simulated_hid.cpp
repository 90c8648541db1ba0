/*
 * Simulates HID devices behind calls shaped like a HID library's: enumerate, open, write request
 * frames, read answer frames, close, all timed by a Clock the caller supplies. A Write checks the
 * frame and passes it to Take, which matches it against the device's rules and leaves one Pending
 * answer; the next ReadTimeout writes that answer into the caller's buffer. Accepted requests also
 * change the device's fields or received files through TakeEffect. Closing a handle after a whole
 * file has been accepted ends the update, which may apply after_update fields and send the device
 * away to restart under another path. mutex_ guards the device list, handles and paths, each
 * Device's mutex guards its own state, and history_mutex_ guards the call log.
 */
#include "sim/simulated_hid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "device/command_codes.h"

namespace pellar {

// A DeviceHandle points at one of these. owner lets DeviceOf refuse handles of another simulation,
// device is an index into devices_, and Close clears open without freeing anything. The flags are
// atomics because Write and ReadTimeout read them without holding mutex_.
struct HidHandle {
  const SimulatedHid* owner = nullptr;
  int device = -1;
  std::atomic<bool> open{true};
  std::atomic<bool> nonblocking{false};
};

// The answer waiting for the next read: the frame is written straight into the reader's buffer.
struct SimulatedHid::Pending {
  // kFail makes the next read return -1; kUnplug also marks the device unplugged for good.
  enum class Kind { kAnswer, kFail, kUnplug } kind = Kind::kAnswer;
  std::uint16_t echo = 0;
  std::uint32_t status = 0;
  std::string payload;
  // The length put in the answer's header, which may differ from the payload's real size.
  std::uint16_t stated_length = 0;
};

struct SimulatedHid::Device {
  SimDeviceConfig config;  // fixed once built
  std::string path;        // changes when the device restarts; guarded by the simulation's lock
  std::mutex mutex;        // guards everything below but the atomics
  std::map<std::string, std::string> fields;
  std::vector<int> rule_seen;  // requests with the rule's command seen so far, per rule
  std::optional<Pending> pending;
  std::vector<CommandFrame> requests;
  int malformed = 0;
  std::vector<ReceivedFile> files;
  bool receiving = false;
  std::uint32_t next_packet = 1;
  bool file_accepted = false;          // a whole file since the last close: an update ended there
  std::atomic<bool> unplugged{false};  // also read by enumeration and open
  // Elapsed time at which a restarting device returns; 0 while it has never restarted.
  std::atomic<double> back_at_ms{0};   // away restarting until then
};

namespace {

// The identity field that a read code (or a write code, one more) names.
const char* FieldOfReadCode(std::uint16_t code) {
  switch (code) {
    case CMD_READ_VERSION: return "Version";
    case CMD_READ_MANUFACTURE: return "Manufacture";
    case CMD_READ_SN: return "SN";
    case CMD_READ_VID: return "VID";
    case CMD_READ_PID: return "PID";
    case CMD_READ_BCD: return "BCD";
    case CMD_READ_MODEL: return "Model";
    case CMD_READ_CMEI: return "CMEI";
    case CMD_READ_APPKEY: return "AppKey";
    default: return nullptr;
  }
}

bool IsFieldWrite(std::uint16_t code) {
  // An odd code whose predecessor is a read code counts as a write of that field, with
  // CMD_READ_VERSION itself never taken as a write.
  return (code & 1) != 0 && code != CMD_READ_VERSION && FieldOfReadCode(code - 1) != nullptr;
}

// The answer's first `size` bytes; the stated length replaces the real one after the checksum.
void WriteAnswer(std::uint8_t* out, std::size_t size, std::uint16_t command, std::uint32_t status,
                 const std::string& payload, std::uint16_t length) {
  // The payload is clipped to the frame's capacity, and bytes 6 and 7 are overwritten low byte
  // first: a stated length of 0x0203 puts 0x03 at 6 and 0x02 at 7. Because the checksum was
  // already computed, a test can send a frame whose header lies. The size guards allow a reader's
  // buffer shorter than a frame.
  std::size_t count = std::min(payload.size(), kPayloadCapacity);
  WriteFrame(out, size, command, kFlagComplete, status, reinterpret_cast<const std::uint8_t*>(payload.data()), count);
  if (size > 6) out[6] = static_cast<std::uint8_t>(length);
  if (size > 7) out[7] = static_cast<std::uint8_t>(length >> 8);
}

// The first rule that changes this request; every rule for its command counts it.
const SimRule* RuleFor(const SimDeviceConfig& config, std::vector<int>& rule_seen, std::uint16_t command) {
  const SimRule* rule = nullptr;
  for (std::size_t i = 0; i < config.rules.size(); ++i) {
    const SimRule& candidate = config.rules[i];
    if (candidate.command != command) continue;
    int seen = rule_seen[i]++;
    // With after 2 and count 1, requests seen as 0 and 1 pass untouched, the one seen as 2 is
    // changed, and from 3 on they pass again; without a count, every request from 2 on is changed.
    bool changes = seen >= candidate.after && (!candidate.count || seen < candidate.after + *candidate.count);
    if (rule == nullptr && changes) rule = &candidate;
  }
  return rule;
}

}  // namespace

// Checks run in frame order and the first failure is reported: length, report id, the two magic
// bytes, payload length, checksum, then zero fill. The checksum covers the checksummed header and
// then the payload, continuing from the header's sum.
bool CheckRequest(const std::uint8_t* data, std::size_t length, std::string* problem) {
  auto fail = [problem](const char* what) {
    if (problem != nullptr) *problem = what;
    return false;
  };
  if (length != kFrameSize) return fail("not 1024 bytes");
  if (data[0] != 0x01) return fail("report id is not 1");
  if (data[1] != 0x5A || data[2] != 0x5A) return fail("bad magic");
  const FrameHeader header = ReadFrameHeader(data);
  if (header.length > kPayloadCapacity) return fail("length over 1010");
  std::uint16_t expected = FrameChecksum(data, kChecksummedHeaderSize);
  expected = FrameChecksum(data + kHeaderSize, header.length, expected);
  if (header.checksum != expected) return fail("bad checksum");
  if (std::any_of(data + kHeaderSize + header.length, data + kFrameSize, [](std::uint8_t b) { return b != 0; }))
    return fail("no zero fill after the payload");
  return true;
}

// NaN in start_ms_ marks a clock not yet started; Elapsed reads 0 until the first open, so a
// device with a positive arrive time stays away until then. first_by_path_ keeps the first device
// index under each path, restart paths included, for PortOf and AccessOf. Fields and path are
// copied before the config is moved out, since the move empties device_config.
SimulatedHid::SimulatedHid(SimConfig config, Clock& clock)
    : clock_(clock),
      start_ms_(config.times_from_first_open ? std::numeric_limits<double>::quiet_NaN() : clock.NowMs()),
      keep_history_(config.keep_history) {
  for (SimDeviceConfig& device_config : config.devices) {
    auto device = std::make_unique<Device>();
    device->fields = device_config.fields;
    device->rule_seen.assign(device_config.rules.size(), 0);
    device->path = device_config.path;
    device->config = std::move(device_config);
    first_by_path_.try_emplace(device->config.path, devices_.size());
    if (device->config.restart_after_ms) first_by_path_.try_emplace(device->config.restart_path, devices_.size());
    devices_.push_back(std::move(device));
  }
}

SimulatedHid::~SimulatedHid() = default;

double SimulatedHid::Elapsed() const {
  // The start time is read once, so the NaN test and the subtraction see the same value.
  const double start = start_ms_;
  return std::isnan(start) ? 0 : clock_.NowMs() - start;
}

bool SimulatedHid::Attached(const Device& device) const {
  if (device.unplugged) return false;
  const double back_at = device.back_at_ms;
  // Most devices follow no script, and then no clock need be read for every request.
  if (device.config.arrive_ms <= 0 && !device.config.depart_ms && back_at <= 0) return true;
  const double now = Elapsed();
  // With arrive 1000 and depart 5000, the device is attached for elapsed times in [1000, 5000),
  // and never before back_at_ms.
  return now >= device.config.arrive_ms && now >= back_at &&
         (!device.config.depart_ms || now < *device.config.depart_ms);
}

void SimulatedHid::Record(const char* op, int device, int result) {
  // The history has its own lock, so calls made while holding mutex_ or a device's mutex can still
  // record.
  if (!keep_history_) return;
  std::lock_guard lock(history_mutex_);
  calls_.push_back({op, device, result});
}

int SimulatedHid::Init() {
  std::lock_guard lock(mutex_);
  Record("init", -1, 0);
  return 0;
}

int SimulatedHid::Exit() {
  std::lock_guard lock(mutex_);
  Record("exit", -1, 0);
  return 0;
}

// A vendor or product id of 0 matches any device. Devices are listed in file order under their
// current path, which changes after a restart; the list goes back through FreeEnumeration.
HidDeviceInfo* SimulatedHid::Enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::lock_guard lock(mutex_);
  HidDeviceInfo* head = nullptr;
  HidDeviceInfo** tail = &head;
  int count = 0;
  for (const auto& device : devices_) {
    const SimDeviceConfig& config = device->config;
    if (!Attached(*device)) continue;
    if (vendor_id != 0 && config.vendor_id != vendor_id) continue;
    if (product_id != 0 && config.product_id != product_id) continue;
    *tail = new HidDeviceInfo{device->path, config.vendor_id, config.product_id, config.manufacturer, config.product,
                              "",           nullptr};
    tail = &(*tail)->next;
    ++count;
  }
  Record("enumerate", -1, count);
  return head;
}

void SimulatedHid::FreeEnumeration(HidDeviceInfo* devices) {
  std::lock_guard lock(mutex_);
  DeleteDeviceList(devices);
  Record("free_enumeration", -1, 0);
}

// Called with mutex_ held. Handles stay in handles_ for the simulation's life, so a handle stays
// valid as a pointer after Close.
DeviceHandle SimulatedHid::NewHandle(int device) {
  if (std::isnan(start_ms_.load())) start_ms_ = clock_.NowMs();  // under the lock: one first open
  handles_.push_back(std::make_unique<HidHandle>());
  handles_.back()->owner = this;
  handles_.back()->device = device;
  return handles_.back().get();
}

// Unlike Enumerate, 0 is no wildcard here: both ids must match, and the first attached device that
// may be opened wins.
DeviceHandle SimulatedHid::Open(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const Device& device = *devices_[i];
    if (!Attached(device) || !device.config.may_open || device.config.vendor_id != vendor_id ||
        device.config.product_id != product_id)
      continue;
    Record("open", static_cast<int>(i), 1);
    return NewHandle(static_cast<int>(i));
  }
  Record("open", -1, 0);
  return nullptr;
}

// Matches the current path only, so after a restart the device opens under its new path and no
// longer under the old one.
DeviceHandle SimulatedHid::OpenPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const Device& device = *devices_[i];
    if (!Attached(device) || !device.config.may_open || device.path != path) continue;
    Record("open_path", static_cast<int>(i), 1);
    return NewHandle(static_cast<int>(i));
  }
  Record("open_path", -1, 0);
  return nullptr;
}

// Handles are never freed while the simulation lives, so an open one is found without a search.
SimulatedHid::Device* SimulatedHid::DeviceOf(DeviceHandle handle) const {
  // A null handle, one of another simulation, or one already closed gives nullptr, which each
  // caller turns into -1 or a bad close.
  if (handle == nullptr || handle->owner != this || !handle->open) return nullptr;
  return devices_[static_cast<std::size_t>(handle->device)].get();
}

// Lock order is mutex_ first, then the device's mutex; EndUpdate needs both, because it changes
// the path that mutex_ guards. Closing the same handle twice counts the second close in
// bad_closes_.
void SimulatedHid::Close(DeviceHandle device) {
  std::lock_guard lock(mutex_);
  Device* target = DeviceOf(device);
  if (target == nullptr) {
    ++bad_closes_;
    Record("close", -1, -1);
    return;
  }
  device->open = false;
  Record("close", device->device, 0);
  std::lock_guard device_lock(target->mutex);
  if (target->file_accepted) EndUpdate(*target);
}

// With restart_after_ms 3000 at elapsed 10000, the device is away until 13000. The path swaps
// between the configured path and the restart path, so a second update brings the device back
// under its first path.
void SimulatedHid::EndUpdate(Device& device) {
  device.file_accepted = false;
  for (const auto& [name, value] : device.config.after_update) device.fields[name] = value;
  if (!device.config.restart_after_ms) return;
  device.back_at_ms = Elapsed() + *device.config.restart_after_ms;
  device.path = device.path == device.config.path ? device.config.restart_path : device.config.path;
}

int SimulatedHid::SetNonblocking(DeviceHandle device, int nonblock) {
  Device* target = DeviceOf(device);
  int result = target == nullptr || !Attached(*target) ? -1 : 0;
  if (result == 0) device->nonblocking = nonblock != 0;
  Record("nonblocking", target != nullptr ? device->device : -1, result);
  return result;
}

// Any earlier answer is dropped on every write, even a malformed one, so a read after a malformed
// frame finds nothing and waits. The full length is returned either way, so the caller cannot tell
// the frame was refused.
int SimulatedHid::Write(DeviceHandle handle, const std::uint8_t* data, std::size_t length) {
  Device* device = DeviceOf(handle);
  if (device == nullptr) {
    Record("write", -1, -1);
    return -1;
  }
  std::unique_lock lock(device->mutex);
  if (!Attached(*device)) {
    lock.unlock();
    Record("write", handle->device, -1);
    return -1;
  }
  device->pending.reset();
  // Checked where it lies: the checksum once, and nothing copied unless a test keeps it.
  if (!CheckRequest(data, length)) {
    ++device->malformed;
  } else {
    if (keep_history_) {
      device->requests.emplace_back();
      std::memcpy(device->requests.back().bytes.data(), data, kFrameSize);
    }
    Take(*device, data);
  }
  // Unlocked before Record, so the device's state is not held while the history lock is taken.
  lock.unlock();
  Record("write", handle->device, static_cast<int>(length));
  return static_cast<int>(length);
}

// A silent rule leaves no answer, because Write has already cleared it, so the next read waits out
// its timeout. Fail and unplug answers carry no effect. Otherwise the answer echoes the request's
// command and, for a read code, carries the stored field. Only refuse and reply rules set a
// status, so an echo answer keeps status 0 and is still accepted. A reply rule without a status
// also takes effect.
void SimulatedHid::Take(Device& device, const std::uint8_t* request) {
  const FrameHeader header = ReadFrameHeader(request);
  const SimRule* rule = RuleFor(device.config, device.rule_seen, header.command);
  Pending pending;
  if (rule != nullptr && rule->answer == SimAnswer::kSilent) return;
  if (rule != nullptr && rule->answer == SimAnswer::kFail) pending.kind = Pending::Kind::kFail;
  if (rule != nullptr && rule->answer == SimAnswer::kUnplug) pending.kind = Pending::Kind::kUnplug;
  if (pending.kind != Pending::Kind::kAnswer) {
    device.pending = std::move(pending);
    return;
  }

  pending.echo = header.command;
  const char* read_field = FieldOfReadCode(header.command);
  if (read_field != nullptr) {
    auto found = device.fields.find(read_field);
    if (found != device.fields.end()) pending.payload = found->second;
  }
  if (rule != nullptr) {
    if (rule->answer == SimAnswer::kRefuse || rule->answer == SimAnswer::kReply) pending.status = rule->status;
    if (rule->echo) pending.echo = *rule->echo;
    if (rule->payload) pending.payload = *rule->payload;
  }
  // The stated length defaults to the payload's real size, clipped as WriteAnswer clips it.
  pending.stated_length = static_cast<std::uint16_t>(std::min(pending.payload.size(), kPayloadCapacity));
  if (rule != nullptr && rule->length) pending.stated_length = *rule->length;
  const bool accepted = pending.status == 0;
  device.pending = std::move(pending);
  if (accepted) TakeEffect(device, header, request + kHeaderSize);
}

// An accepted request takes effect: a field is stored, a file begins, grows or is complete.
void SimulatedHid::TakeEffect(Device& device, const FrameHeader& header, const std::uint8_t* payload) const {
  // A file begins with CMD_OTA_FILETYPE, named by its payload, and packets count from 1. A
  // CMD_OTA_PACK is added only when its number is the next one expected, so repeated or skipped
  // packets are ignored. CMD_OTA_STATUS while receiving completes the file and marks the update
  // accepted, and CMD_OTA_START stops receiving. File sizes always grow, but the data is kept only
  // with history.
  const auto* bytes = reinterpret_cast<const char*>(payload);
  const std::uint16_t command = header.command;
  if (IsFieldWrite(command)) {
    device.fields[FieldOfReadCode(command - 1)] = std::string(bytes, header.length);
  } else if (command == CMD_OTA_START) {
    device.receiving = false;
  } else if (command == CMD_OTA_FILETYPE) {
    device.files.push_back({std::string(bytes, header.length), "", 0, false});
    device.receiving = true;
    device.next_packet = 1;
  } else if (command == CMD_OTA_PACK && device.receiving && header.number == device.next_packet) {
    if (keep_history_) device.files.back().data.append(bytes, header.length);
    device.files.back().size += header.length;
    ++device.next_packet;
  } else if (command == CMD_OTA_STATUS && device.receiving) {
    device.files.back().complete = true;
    device.receiving = false;
    device.file_accepted = true;
  }
}

int SimulatedHid::ReadTimeout(DeviceHandle handle, std::uint8_t* data, std::size_t length, int milliseconds) {
  Device* device = DeviceOf(handle);
  if (device == nullptr) {
    Record("read", -1, -1);
    return -1;
  }
  int result = 0;
  bool wait = false;
  {
    std::lock_guard lock(device->mutex);
    if (!Attached(*device)) {
      result = -1;
    } else if (device->pending) {
      const Pending& pending = *device->pending;
      if (pending.kind == Pending::Kind::kAnswer) {
        // Each write gets at most one answer, written into no more than a frame's worth of the
        // caller's buffer; the answer is then cleared.
        const std::size_t count = std::min(length, kFrameSize);
        WriteAnswer(data, count, pending.echo, pending.status, pending.payload, pending.stated_length);
        result = static_cast<int>(count);
      } else {
        if (pending.kind == Pending::Kind::kUnplug) device->unplugged = true;
        result = -1;
      }
      device->pending.reset();
    } else {
      // In nonblocking mode, or with a timeout of 0 ms or less, a read with no answer returns 0 at
      // once.
      wait = !handle->nonblocking && milliseconds > 0;
    }
  }
  // Nothing will come: the whole timeout passes, while the other devices go on.
  if (wait) clock_.Sleep(milliseconds);
  Record("read", handle->device, result);
  return result;
}

// first_by_path_ is fixed at construction, so a device is found under both its original and its
// restart path; an unknown path gives empty text.
std::string SimulatedHid::PortOf(const std::string& hid_path) {
  std::lock_guard lock(mutex_);
  auto found = first_by_path_.find(hid_path);
  return found == first_by_path_.end() ? std::string() : devices_[found->second]->config.port;
}

DeviceAccess SimulatedHid::AccessOf(const std::string& hid_path) {
  std::lock_guard lock(mutex_);
  auto found = first_by_path_.find(hid_path);
  if (found == first_by_path_.end()) return DeviceAccess::kUnknown;
  return devices_[found->second]->config.may_open ? DeviceAccess::kAllowed : DeviceAccess::kDenied;
}

// Finds the nearest future arrive, depart or return time among all devices. With now at 2000, an
// arrival at 2500 and a timeout of 1000, it sleeps 500 and returns true; an event 1500 away sleeps
// the full 1000 and returns false. Before the first open, Elapsed reads 0.
bool SimulatedHid::WaitForChange(int timeout_ms) {
  double next = -1;
  {
    std::lock_guard lock(mutex_);
    const double now = Elapsed();
    for (const auto& device : devices_) {
      for (std::optional<double> at : {std::optional<double>(device->config.arrive_ms), device->config.depart_ms,
                                       std::optional<double>(device->back_at_ms.load())})
        if (at && *at > now && (next < 0 || *at < next)) next = *at;
    }
    if (next >= 0) next -= now;
  }
  if (next < 0 || next > timeout_ms) {
    clock_.Sleep(timeout_ms);
    return false;
  }
  clock_.Sleep(static_cast<int>(std::ceil(next)));
  return true;
}

std::vector<std::string> SimulatedHid::CallNames() const {
  std::lock_guard lock(history_mutex_);
  std::vector<std::string> names;
  for (const SimCall& call : calls_) names.push_back(call.op);
  return names;
}

// Devices are indexed in file order, and at throws std::out_of_range for an index past the end.
const std::vector<CommandFrame>& SimulatedHid::Requests(int device) const {
  return devices_.at(static_cast<std::size_t>(device))->requests;
}

int SimulatedHid::MalformedRequests(int device) const {
  Device& target = *devices_.at(static_cast<std::size_t>(device));
  std::lock_guard lock(target.mutex);
  return target.malformed;
}

const std::vector<ReceivedFile>& SimulatedHid::ReceivedFiles(int device) const {
  return devices_.at(static_cast<std::size_t>(device))->files;
}

std::optional<std::string> SimulatedHid::Field(int device, const std::string& name) const {
  Device& target = *devices_.at(static_cast<std::size_t>(device));
  std::lock_guard lock(target.mutex);
  auto found = target.fields.find(name);
  if (found == target.fields.end()) return std::nullopt;
  return found->second;
}

bool SimulatedHid::Unplugged(int device) const { return devices_.at(static_cast<std::size_t>(device))->unplugged; }

// Closed handles stay in handles_, so only those still marked open are counted.
int SimulatedHid::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& handle) { return handle->open.load(); }));
}

}  // namespace pellar

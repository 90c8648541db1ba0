/*
 * Wraps a HID seam so that opening a device also takes a DeviceLock on its path, with one lock per
 * path shared by every hold and open within this program. Open and OpenPath first hold the path
 * through Keep, then pass the open to the inner seam, and Opened records which path each returned
 * handle belongs to. Close looks the handle up and releases one count. When the count reaches
 * zero, the Held entry and its DeviceLock are destroyed. A refused hold gives a null handle and
 * leaves a DeviceRefusal under the calling thread's id for TakeRefusal. One mutex guards the three
 * maps.
 */
#include "device/locking_hid.h"

#include <map>
#include <mutex>
#include <thread>

#include "device/device_lock.h"
#include "device/forwarding_hid.h"

namespace pellar {
namespace {

class LockingHid final : public ForwardingHid {
 public:
  LockingHid(HidApi& inner, std::string scope) : ForwardingHid(inner), scope_(std::move(scope)) {}

  // The library opens the first device it lists with the pair: that is the one held.
  DeviceHandle Open(std::uint16_t vendor_id, std::uint16_t product_id) override {
    // The path is taken from the enumeration because this form of open names no path.
    const std::string path = FirstPathOf(vendor_id, product_id);
    // If no listed device matches, the open goes to the inner seam unheld. Its handle is never put
    // in open_paths_, so Close releases nothing for it.
    if (path.empty()) return inner().Open(vendor_id, product_id);
    // The hold comes before the open, so a device held by another program is never opened at all.
    if (!Keep(path)) return nullptr;
    return Opened(inner().Open(vendor_id, product_id), path);
  }
  DeviceHandle OpenPath(const std::string& path) override {
    if (!Keep(path)) return nullptr;
    return Opened(inner().OpenPath(path), path);
  }
  void Close(DeviceHandle device) override {
    // The inner handle is closed first. Handles missing from open_paths_ (unheld opens) return
    // without touching any hold.
    inner().Close(device);
    std::string path;
    {
      std::lock_guard lock(mutex_);
      auto found = open_paths_.find(device);
      if (found == open_paths_.end()) return;
      path = found->second;
      open_paths_.erase(found);
    }
    // Release is called outside the guard because it takes mutex_ itself, and std::mutex is not
    // recursive: calling it inside the guard would deadlock.
    Release(path);
  }

  std::optional<DeviceRefusal> Hold(const std::string& path) override {
    std::lock_guard lock(mutex_);
    // operator[] creates a zero-count entry for a new path. Only the first hold takes the lock.
    // Its name is the path alone, or the scope, a newline and the path: scope "sim.json" with
    // "/dev/hidraw3" gives "sim.json\n/dev/hidraw3".
    Held& held = held_[path];
    if (held.count == 0) {
      std::string holder;
      held.lock = DeviceLock::Take(scope_.empty() ? path : scope_ + "\n" + path, &holder);
      if (held.lock == nullptr) {
        // The entry made above is removed, so a refused attempt leaves no zero-count Held behind
        // and the next Hold tries the lock again.
        held_.erase(path);
        return DeviceRefusal{path, holder};
      }
    }
    // Later holds of a path already held only add to the count; they never touch the lock.
    ++held.count;
    return std::nullopt;
  }
  void Release(const std::string& path) override {
    std::lock_guard lock(mutex_);
    auto found = held_.find(path);
    // Releasing a path that is not held does nothing.
    if (found != held_.end() && --found->second.count == 0) held_.erase(found);
  }
  std::string Admit(const std::string& path) override {
    std::lock_guard lock(mutex_);
    auto found = held_.find(path);
    // Admit and Revoke reach the lock only while this program holds the path. Otherwise Admit
    // returns an empty string.
    if (found == held_.end() || found->second.lock == nullptr) return {};
    return found->second.lock->Admit();
  }
  void Revoke(const std::string& path) override {
    std::lock_guard lock(mutex_);
    auto found = held_.find(path);
    if (found != held_.end() && found->second.lock != nullptr) found->second.lock->Revoke();
  }
  std::optional<DeviceRefusal> TakeRefusal() override {
    std::lock_guard lock(mutex_);
    // Each thread sees only the refusal its own last failed open left. The entry is removed, so a
    // second call returns nullopt.
    auto found = refusals_.find(std::this_thread::get_id());
    if (found == refusals_.end()) return std::nullopt;
    DeviceRefusal refusal = std::move(found->second);
    refusals_.erase(found);
    return refusal;
  }

 private:
  // One per held path, alive while count is above zero.
  struct Held {
    std::unique_ptr<DeviceLock> lock;
    int count = 0;  // the holds and open handles of this program
  };

  std::string FirstPathOf(std::uint16_t vendor_id, std::uint16_t product_id) {
    HidDeviceInfo* devices = inner().Enumerate(vendor_id, product_id);
    std::string path;
    // Stops at the first entry matching both ids.
    for (HidDeviceInfo* entry = devices; entry != nullptr && path.empty(); entry = entry->next)
      if (entry->vendor_id == vendor_id && entry->product_id == product_id) path = entry->path;
    // The matching path was copied into a string above, so it outlives the freed list.
    inner().FreeEnumeration(devices);
    return path;
  }

  // Holds the device for an open; a refusal is kept for the thread to ask about.
  bool Keep(const std::string& path) {
    // Hold locks mutex_ itself, so it runs before this guard is taken.
    std::optional<DeviceRefusal> refusal = Hold(path);
    std::lock_guard lock(mutex_);
    if (!refusal) {
      // A successful hold clears the thread's earlier refusal, so TakeRefusal only ever reports
      // the latest open.
      refusals_.erase(std::this_thread::get_id());
      return true;
    }
    refusals_[std::this_thread::get_id()] = std::move(*refusal);
    return false;
  }

  DeviceHandle Opened(DeviceHandle device, const std::string& path) {
    if (device == nullptr) {
      // A failed inner open undoes the hold Keep took, so the count matches the handles actually
      // open.
      Release(path);
      return nullptr;
    }
    std::lock_guard lock(mutex_);
    open_paths_[device] = path;
    return device;
  }

  const std::string scope_;
  std::mutex mutex_;
  std::map<std::string, Held> held_;
  std::map<DeviceHandle, std::string> open_paths_;
  std::map<std::thread::id, DeviceRefusal> refusals_;
};

}  // namespace

std::unique_ptr<HidApi> MakeLockingHid(HidApi& inner, std::string scope) {
  return std::make_unique<LockingHid>(inner, std::move(scope));
}

}  // namespace pellar

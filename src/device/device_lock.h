#pragma once

#include <memory>
#include <string>

namespace pellar {

// The environment variable a holder's own child processes carry its pass in (DeviceLock::Admit).
inline constexpr const char* kDevicePassVariable = "PELLAR_DEVICE_PASS";

// One program's exclusive hold on one device, between Pellar programs: Linux lets any number of
// processes open a hidraw node and hands every input report to each, so two programs on one
// device would read each other's answers. hidapi does not show the node's own descriptor, so the
// hold is an flock on a lock file named after the device, in a directory every user shares
// (/run/lock), holding the holder's name and pid for the message of the one refused. The kernel
// lets go of it when the holder ends, however it ends.
class DeviceLock {
 public:
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // Takes the lock named by `key` at once; null when another holder has it, with *holder naming
  // it ("pellar-cli, pid 1234", or empty when it did not say), unless this process carries the
  // pass the holder gave (Admit): then it is let through without a hold of its own. Where no lock file can be made the
  // device is not kept from the caller: a lock that cannot be taken must not stop the work.
  static std::unique_ptr<DeviceLock> Take(const std::string& key, std::string* holder);

  // A process that presents this pass in kDevicePassVariable (the holder's own test program and
  // what it runs) is let through the hold; the lock file keeps only the pass's SHA-256, so that
  // reading the file, which any user may, does not give the pass away. Empty when no lock file
  // could be made. A new Admit replaces the pass; Revoke ends it.
  std::string Admit() const;
  void Revoke() const;

  // The lock file of a key, in LockDirectory().
  static std::string FileOf(const std::string& key);
  // /run/lock when it may be written, else $XDG_RUNTIME_DIR, else /tmp.
  static std::string LockDirectory();

 private:
  explicit DeviceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;  // -1: no lock file could be made
};

// What the one refused is told: "device PATH is in use by another Pellar program (HOLDER)".
std::string InUseMessage(const std::string& path, const std::string& holder);

}  // namespace pellar

/*
 * Finds where a known device is listed now and waits for it to come back: AwaitListed polls
 * ListedPath, which enumerates the place's pair and matches by exact path first, then by port.
 */
#include "device/device_presence.h"

namespace pellar {
namespace {

constexpr int kLookEveryMs = 250;

}  // namespace

std::string ListedPath(HidApi& hid, DeviceSystem& system, const DevicePlace& place) {
  std::string found;
  const DevicePair pair = place.pair;
  HidDeviceInfo* devices = hid.Enumerate(pair.vendor_id, pair.product_id);
  for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next) {
    const bool any = pair == DevicePair{};
    if (!any && (entry->vendor_id != pair.vendor_id || entry->product_id != pair.product_id)) continue;
    if (entry->path == place.path) {
      found = entry->path;
      break;
    }
    // The first port match is kept, but a later exact path match still replaces it and ends the
    // loop.
    if (found.empty() && !place.port.empty() && system.PortOf(entry->path) == place.port) found = entry->path;
  }
  hid.FreeEnumeration(devices);
  return found;
}

std::string AwaitListed(HidApi& hid, DeviceSystem& system, Clock& clock, const DevicePlace& place, int timeout_ms,
                        const std::function<bool()>& stopped) {
  // The last look comes at or past timeout_ms: with 600 it looks at 0, 250, 500 and 750.
  for (int waited = 0;; waited += kLookEveryMs) {
    std::string listed = ListedPath(hid, system, place);
    if (!listed.empty() || waited >= timeout_ms) return listed;
    if (clock.SleepUnless(
            kLookEveryMs, stopped ? stopped : [] { return false; }))
      return {};
  }
}

}  // namespace pellar

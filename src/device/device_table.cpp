#include "device/device_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "device/device_lock.h"

namespace pellar {

std::string FormatDeviceId(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

std::uint16_t ParseDeviceId(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 16);
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

DeviceTable ScanDevices(HidApi& hid) {
  DeviceTable table;
  HidDeviceInfo* devices = hid.Enumerate(0, 0);
  for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next) {
    if (entry->vendor_id == 0 || entry->product_id == 0) continue;
    table.push_back(DeviceRow{entry->manufacturer, entry->product, FormatDeviceId(entry->product_id),
                              FormatDeviceId(entry->vendor_id), entry->path});
  }
  hid.FreeEnumeration(devices);
  // The list inserts every row at position 1, past the end only while it is empty: the first device
  // stays first, the others follow in reverse. Reversing once keeps that order in linear time.
  if (table.size() > 2) std::reverse(table.begin() + 1, table.end());
  return table;
}

namespace {

// "HID open failed!", and when another Pellar program has the device, which one.
void ShowOpenFailed(DeviceContext& context) {
  std::optional<DeviceRefusal> refusal = context.hid.TakeRefusal();
  context.ui.ShowMessage("HID open failed!");
  if (refusal) context.ui.ShowMessage(InUseMessage(refusal->path, refusal->holder));
}

// Where the library lists devices of a pair now: whether one is at `path` (the row's own device is
// still there), and the first of them (the one that opening by the pair takes).
struct PairListing {
  bool at_path = false;
  std::string first_path;
};

PairListing ListPair(HidApi& hid, const std::string& path, std::uint16_t vendor_id, std::uint16_t product_id) {
  PairListing listing;
  HidDeviceInfo* devices = hid.Enumerate(vendor_id, product_id);
  for (HidDeviceInfo* entry = devices; entry != nullptr; entry = entry->next) {
    if (entry->vendor_id != vendor_id || entry->product_id != product_id) continue;
    if (listing.first_path.empty()) listing.first_path = entry->path;
    if (!path.empty() && entry->path == path) listing.at_path = true;
  }
  hid.FreeEnumeration(devices);
  return listing;
}

// Whether a row other than `mark` stands for the device at `path`: it is that row's unit, not
// one swapped in for the marked row's.
bool OtherRowHas(const DeviceTable& table, int mark, const std::string& path) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (static_cast<int>(i) != mark && !path.empty() && table[i].path == path) return true;
  return false;
}

}  // namespace

DeviceHandle OpenSelectedDevice(DeviceContext& context, const DeviceTable& table, const DeviceSelection& selection) {
  if (selection.selected_rows.empty()) {
    context.ui.ShowMessage("please select devices!");
    return nullptr;
  }
  // A mark outside the table reads as an empty row, as the list's text of such a row would.
  DeviceRow row;
  if (selection.mark >= 0 && selection.mark < static_cast<int>(table.size())) {
    row = table[static_cast<std::size_t>(selection.mark)];
  }
  std::uint16_t vendor_id = ParseDeviceId(row.vendor_id);
  std::uint16_t product_id = ParseDeviceId(row.product_id);
  context.hid.Init();
  // The row's own device when it is still there; otherwise the first with the pair, so that the
  // next unit plugged in after the scan is taken without a rescan, unless that one is the unit of
  // another row: flashing the twin the operator did not choose is worse than failing.
  DeviceHandle device = nullptr;
  const PairListing listing = row.path.empty() ? PairListing{} : ListPair(context.hid, row.path, vendor_id, product_id);
  if (listing.at_path) {
    device = context.hid.OpenPath(row.path);
  } else if (!OtherRowHas(table, selection.mark, listing.first_path)) {
    device = context.hid.Open(vendor_id, product_id);
  }
  if (device == nullptr) {
    ShowOpenFailed(context);
    context.hid.Exit();
  }
  return device;
}

std::string PathOpenedFor(HidApi& hid, const DeviceRow& row) {
  const PairListing listing = ListPair(hid, row.path, ParseDeviceId(row.vendor_id), ParseDeviceId(row.product_id));
  return listing.at_path ? row.path : listing.first_path;
}

DeviceHandle OpenDevicePath(DeviceContext& context, const std::string& path) {
  context.hid.Init();
  DeviceHandle device = context.hid.OpenPath(path);
  if (device == nullptr) {
    ShowOpenFailed(context);
    context.hid.Exit();
  }
  return device;
}

void CloseDevice(HidApi& hid, DeviceHandle device) {
  hid.Close(device);
  hid.Exit();
}

}  // namespace pellar

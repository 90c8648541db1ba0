#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/station.h"
#include "update/loaded_update.h"

namespace pellar {

// What the station window writes on a tile and in its header, kept free of the toolkit.

// Everything a tile may show of its slot; how much of it fits depends on the tile's size.
struct TileContent {
  std::string name;                   // the port's label, or the slot's key when it has none
  std::string port;                   // the slot's key beside a label; empty without one
  std::string caption;                // "RUNNING", "PASSED", "NO DEVICE", …: read from across the room
  std::string device_name;            // "Demo Camera"; cut first when room is short
  std::string path;                   // the HID path, always shown whole
  bool bar = false;                   // a progress bar (not for an empty slot)
  int percent = 0;                    // over every file of the unit; where it stopped, once ended
  std::string result;                 // what it does now, or what to do with it: "remove: reject"
  std::string figures;                // "60.2 KiB of 148.4 KiB · 27.8 KiB/s · 0:07 left"
  std::string elapsed;                // "0:35"
  std::vector<std::string> problems;  // failure messages and warnings, one a line
  std::string identity;               // "SN CAM1-000042 · version 2.1.0": in the tile's last line
  bool clearable = false;             // an ended unit whose device is gone: the operator may clear it
  std::string check_socket;           // why the report flags this slot's socket; empty: it does not
  bool operator==(const TileContent&) const = default;
};
TileContent ContentOf(const UnitSnapshot& unit);

// "IDLE", "RUNNING", "PASSED", "FAILED", "CANCELLED", "UNPLUGGED", "NO DEVICE".
std::string StateCaption(UnitState state);
// "Passed 3 · Failed 1 · Cancelled 0 · Running 2 · Yield 75% · 41 units/h · Attached 6".
std::string CountersLine(const StationCounters& counters);
// "2 files, 51.0 KiB".
std::string ListSummary(const LoadedUpdate& update);
// One line per file: "app.bin  40000 bytes  SHA-256 1f2e…".
std::string ListDetails(const LoadedUpdate& update);
// "station-2026-12-11.jsonl" for the given local date.
std::string DayRecordName(int year, int month, int day);

}  // namespace pellar

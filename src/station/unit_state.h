#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/failure_code.h"

namespace pellar {

// Where a slot stands. kEmpty: no device in the slot's port (a port given with --ports before its
// first device, or a slot the operator cleared). An ended state stays until a new device comes
// into the port or the operator clears it, also after the device was removed; a unit whose device
// left during its update is kUnplugged (and failed in its record). A unit is kBusy while another
// Pellar program has its device: it has not begun (no record, not counted), and starts by itself
// once the device is free; a stop or the device's departure makes it idle again.
enum class UnitState { kEmpty, kIdle, kRunning, kPassed, kFailed, kCancelled, kUnplugged, kBusy };

// "no device", "idle", "running", "passed", "failed", "cancelled", "unplugged", "busy".
const char* UnitStateName(UnitState state);
bool UnitEnded(UnitState state);

// What a running unit is doing: a unit that waits for a silent device or for the device to unpack
// a file must not look like one whose bytes flow. kTesting: the profile's test runs on it (or waits
// for its turn, with `test_waiting`).
enum class UnitActivity { kNone, kSending, kRepeating, kUnpacking, kTesting };

// A good unit's label: none (the unit did not pass, or the profile prints none), waiting for the
// printer or being printed, printed, or not printed (the operator reprints it).
enum class LabelPrintState { kNone, kPending, kPrinted, kUnprinted };

// When things happened to a unit, in ms on the station's clock. The engine derives the figures a
// front shows from them each time it takes a snapshot, on that clock.
struct UnitTimes {
  double started_ms = -1;  // -1: not started
  double ended_ms = -1;    // -1: not ended
  double moved_ms = -1;    // the last time the device took a byte, a file or a step
  double file_started_ms = -1;
  double pause_ends_ms = -1;    // the end of the pause after a ".lzma" file while in it
  double pauses_ahead_ms = 0;   // of the pauses still to come after files not yet sent
  double silent_until_ms = -1;  // in a repeat for a silent device: when the step gives up at the latest
  double test_started_ms = -1;  // its test began
};

// A value a profile gave a unit, and where it ended.
struct GivenValue {
  std::string field;     // "SN"
  std::string value;     // "CAM1-000042"
  std::string source;    // "counter", "pool", or "rework" for a value bound earlier to the unit reworked
  std::string name;      // the counter's or pool's name; for a rework, the unit it reworks
  std::int64_t key = 0;  // the counter's n or the pool's row
  std::string fate;      // "bound", "void" or "free"; a rework's values stay "bound" to the unit reworked
};

// One slot as the fronts show it: a copy, taken under the engine's lock, its derived figures
// computed at that moment.
struct UnitSnapshot {
  std::uint64_t unit_id = 0;  // a new number for every unit, also a new device in the same port
  std::string id;             // the unit's UUID in the record and the store, once it has started
  std::string slot;           // the slot's key: the port; "PORT#2" for a second device in one port
  std::string port;           // the USB port, or the HID path when none is known
  std::string label;          // the port's label given with the ports ("A1"); empty when none
  std::string path;
  std::string manufacturer;
  std::string product;
  UnitState state = UnitState::kIdle;
  bool attached = false;  // the unit's device is attached now
  std::string file;       // display name of the file being (or last) sent
  int file_number = 0;    // 1-based; 0 before the first
  int file_count = 0;
  std::int64_t sent = 0;       // bytes of the current file the device accepted
  std::int64_t size = 0;       // of the current file
  std::int64_t unit_sent = 0;  // over every file of the unit; where it stopped, once ended
  std::int64_t unit_size = 0;
  double rate = -1;          // bytes per second over the current file; -1 when not known
  double seconds_left = -1;  // for the whole unit, pauses included; -1 when not known
  UnitActivity activity = UnitActivity::kNone;
  int sending = 0;  // in a repeat: the step's sending, of at most `sendings_most`
  int sendings_most = 0;
  bool unanswered = false;         // in a repeat: the device did not answer (otherwise it refused)
  int unpacking_seconds_left = 0;  // in the pause after a ".lzma" file, rounded up
  int silent_seconds_left = 0;     // in a repeat for a silent device: at most this long still, rounded up
  int test_seconds = 0;            // testing: how long its test has run, rounded down
  bool test_waiting = false;       // testing: it waits for a turn, as many tests run as the profile allows
  bool stopping = false;           // running, and the operator stopped it: it ends as cancelled
  bool cut_off = false;            // stopped a second time: its waits are cut short
  bool stalled = false;            // running, yet nothing moved for a while: rate and time left unknown
  double elapsed_seconds = 0;      // since the unit started; fixed once it ended
  UnitTimes times;
  std::vector<std::string> messages;          // the failure messages, in order
  FailureCode code = FailureCode::kNone;      // once ended: why it did not pass
  std::vector<std::string> warnings;          // a failed field read, flashed twice
  bool repeat = false;                        // its serial number passed before
  std::map<std::string, std::string> fields;  // identity fields read before the update
  std::string sn;                             // the serial number it was given, or read before the update
  std::vector<GivenValue> given;              // what a profile gave it, once its provisioning ended
  std::string version;                        // read after the update
  std::string phase;                          // what a provisioned unit does after its update: "writing SN"
  LabelPrintState label_print = LabelPrintState::kNone;
  std::string label_problem;  // kUnprinted: why, in the station's words
  std::string holder;         // kBusy: the program that has the device ("pellar-cli, pid 1234"), if known
  // Why the last day's report flags this slot's socket (its first-pass yield significantly low);
  // empty: not flagged. Set by the front from the store watch, not by the engine.
  std::string check_socket;
};

// Units, not attempts: a unit flashed again counts once, by its last attempt.
struct StationCounters {
  int passed = 0;
  int failed = 0;  // kUnplugged counts here
  int cancelled = 0;
  int running = 0;
  int attached = 0;                      // devices of the station's pairs attached now, in its ports
  int idle = 0;                          // attached units waiting to be started
  int busy = 0;                          // units waiting for another Pellar program to let go of their device
  double yield_percent = -1;             // the final yield: passed of passed and failed; -1 before the first of them
  double first_pass_yield_percent = -1;  // of the same units, those that passed at their first attempt
  // Units ended per hour over the last hour (over the time since the first start while that is
  // shorter); -1 before 10 ended units over 10 minutes, when a rate would say nothing.
  double units_per_hour = -1;
  int labels_printed = 0;
  int labels_unprinted = 0;  // good units whose label did not print: each waits for a reprint
  std::string hold_reason;   // why units wait, not flashed (their values cannot be claimed); empty: none do
};

}  // namespace pellar

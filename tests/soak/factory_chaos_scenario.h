#pragma once

// The factory of the chaos test: stations and their profiles on one store, and shifts of station
// runs whose devices carry the mistakes and glitches a line meets.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace pellar::testing {

// One station: its profile names its counter and its pool; a1 and a2 share theirs.
struct ChaosStation {
  std::string name;
  std::string counter;
  std::string counter_range;  // the counter's `first = …, last = …`
  std::string pool;
};

inline const std::vector<ChaosStation>& ChaosStations() {
  static const std::vector<ChaosStation> stations = {
      {"a1", "sn", "first = 1, last = 49999", "cmei"},
      {"a2", "sn", "first = 1, last = 49999", "cmei"},
      {"b", "sn-b", "first = 50000, last = 89999", "cmei-b"},
      // A short range of the same number space, soon exhausted.
      {"c", "sn-c", "first = 90000, last = 90005", "cmei"},
  };
  return stations;
}

inline std::string ChaosProfile(const ChaosStation& station) {
  return "name = \"Chaos " + station.name +
         "\"\nlist = \"list.txt\"\nmatch = \"1234:5678\"\nexpect_version = \"2.0\"\nstore = \"units.db\"\n"
         "record = \"" +
         station.name + ".jsonl\"\nstation = \"" + station.name +
         "\"\nrestart_wait = 5\n[assign]\n"
         "SN = { counter = \"" +
         station.counter + "\", format = \"S{n:05}\", " + station.counter_range +
         " }\n"
         "CMEI = { pool = \"" +
         station.pool + "\" }\nAppKey = { pool = \"" + station.pool + "\" }\n";
}

// A unit's identity as the store bound it: the device it was first given to, and its fields.
struct BoundUnit {
  std::string unit_id;
  std::string first_device;
  std::map<std::string, std::string> fields;  // SN, CMEI, AppKey
};

// What a device is to the line when it arrives.
enum class Carried {
  kNothing,  // a new unit
  kForeign,  // an SN the store never issued
  kRework,   // the whole identity of a bound unit: the same unit again
  kTwin,     // a bound SN alone, on two devices of one run
  kClone,    // a bound SN with another CMEI: another unit given a copied SN
};

struct ChaosDevice {
  std::string path;  // unique in the whole test; a restart comes back under path + "+"
  Carried carried = Carried::kNothing;
  BoundUnit identity;  // whose SN it carries (rework, twin, clone)
  std::map<std::string, std::string> fields;
  std::vector<std::string> rules;  // simulated-device rules, as JSON
  std::string glitch;              // what its rules do, for messages
  bool restarts = false;
};

struct ChaosRun {
  std::string name;  // "w1-a2": the shift and the station
  const ChaosStation* station = nullptr;
  std::vector<ChaosDevice> devices;
  int kill_at_ms = -1;  // never, when < 0
};

// A pool import during the shift: rows of `file` into `pool`, at a moment.
struct ChaosImport {
  std::string pool;
  std::string file;
  int at_ms = 0;
};

struct ChaosShift {
  std::vector<ChaosRun> runs;
  std::vector<ChaosImport> imports;
  int lock_at_ms = -1;  // another connection holds the store's write lock from then ...
  int lock_for_ms = 0;  // ... for this long
};

inline const char* CarriedName(Carried carried) {
  switch (carried) {
    case Carried::kNothing: return "new";
    case Carried::kForeign: return "foreign SN";
    case Carried::kRework: return "rework";
    case Carried::kTwin: return "twin";
    case Carried::kClone: return "clone";
  }
  return "?";
}

// Builds the shifts from a seed and from what the store has bound so far.
class ChaosScenario {
 public:
  explicit ChaosScenario(std::mt19937& random) : random_(random) {}

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // The first shift: new units and foreign SNs on every station; the shared pool runs low and is
  // refilled; one station is killed.
  ChaosShift FirstShift() {
    ChaosShift shift;
    for (const ChaosStation& station : ChaosStations()) {
      ChaosRun& run = AddRun(shift, 0, station);
      for (int d = 0; d < 6; ++d) AddDevice(run, Pick(0, 3) == 0 ? Carried::kForeign : Carried::kNothing, {});
      // One unit takes seconds longer, so that the others may wait for the refill meanwhile.
      ChaosDevice& slow = run.devices.back();
      slow.rules.push_back(kSlowStatus);
      slow.glitch += slow.glitch.empty() ? "the update's status unanswered once"
                                         : ", the update's status unanswered once";
    }
    shift.imports.push_back({"cmei", "refill-0.csv", Pick(50, 1500)});
    KillOne(shift);
    return shift;
  }

  // A shift of reworks, twins and clones of bound units among new ones; the store is locked for
  // a while; the second line's pool is refilled, once by mistake with the shared pool's rows.
  ChaosShift ReworkShift(int number, const std::vector<BoundUnit>& bound) {
    ChaosShift shift;
    std::vector<BoundUnit> pick = bound;
    std::shuffle(pick.begin(), pick.end(), random_);
    std::size_t next = 0;
    auto take = [&]() -> const BoundUnit* { return next < pick.size() ? &pick[next++] : nullptr; };
    for (const ChaosStation& station : ChaosStations()) {
      if (station.name == "c") continue;
      ChaosRun& run = AddRun(shift, number, station);
      for (int r = 0; r < 2; ++r)
        if (const BoundUnit* unit = take()) AddDevice(run, Carried::kRework, *unit);
      if (const BoundUnit* unit = take()) AddDevice(run, Carried::kClone, *unit);
      if (const BoundUnit* unit = take(); unit != nullptr && Pick(0, 1) == 0) {
        AddDevice(run, Carried::kTwin, *unit);
        AddDevice(run, Carried::kTwin, *unit);
      }
      while (run.devices.size() < 6) AddDevice(run, Pick(0, 2) == 0 ? Carried::kForeign : Carried::kNothing, {});
    }
    shift.imports.push_back({"cmei", "refill-" + std::to_string(number) + ".csv", Pick(50, 2500)});
    shift.imports.push_back({"cmei-b", "refill-0.csv", Pick(50, 2500)});
    shift.lock_at_ms = Pick(0, 400);
    shift.lock_for_ms = Pick(2500, 4500);
    KillOne(shift);
    return shift;
  }

  // The last shift: every station once more, on new units, unkilled, so that the store knows
  // every killed station gone.
  ChaosShift ClosingShift(int number) {
    ChaosShift shift;
    for (const ChaosStation& station : ChaosStations()) {
      ChaosRun& run = AddRun(shift, number, station);
      AddDevice(run, Carried::kNothing, {});
    }
    shift.imports.push_back({"cmei-b", "refill-b.csv", 0});
    return shift;
  }

 private:
  static ChaosRun& AddRun(ChaosShift& shift, int number, const ChaosStation& station) {
    shift.runs.push_back({"w" + std::to_string(number) + "-" + station.name, &station, {}, -1});
    return shift.runs.back();
  }

  void KillOne(ChaosShift& shift) {
    // A unit's whole conversation takes a few hundred milliseconds.
    shift.runs[static_cast<std::size_t>(Pick(0, static_cast<int>(shift.runs.size()) - 1))].kill_at_ms = Pick(50, 600);
  }

  void AddDevice(ChaosRun& run, Carried carried, const BoundUnit& identity) {
    ChaosDevice device;
    device.path = run.name + "-d" + std::to_string(run.devices.size());
    device.carried = carried;
    device.identity = identity;
    if (carried == Carried::kForeign) device.fields["SN"] = "F-" + std::to_string(Pick(100000, 999999));
    if (carried == Carried::kRework) device.fields = identity.fields;
    if (carried == Carried::kTwin || carried == Carried::kClone) device.fields["SN"] = identity.fields.at("SN");
    if (carried == Carried::kClone) device.fields["CMEI"] = "X-" + std::to_string(Pick(100000, 999999));
    AddGlitch(device);
    device.fields["Version"] = "1.0";
    run.devices.push_back(std::move(device));
  }

  static constexpr const char* kSlowStatus = R"({"command":"0x3300","answer":"silent","count":1})";

  // Most devices behave; the others glitch once on a read, fail a read-back or a write, or restart.
  void AddGlitch(ChaosDevice& device) {
    static const std::vector<std::pair<std::string, std::string>> glitches = {
        {"the first SN read unanswered", R"({"command":"0x2010","answer":"silent","count":1})"},
        {"the first SN read refused", R"({"command":"0x2010","answer":"refuse","status":1,"count":1})"},
        {"the first CMEI read unanswered", R"({"command":"0x2F10","answer":"silent","count":1})"},
        {"CMEI reads back wrong", R"({"command":"0x2F10","answer":"reply","payload":"other","after":1})"},
        {"the SN write unanswered", R"({"command":"0x2011","answer":"silent"})"},
        {"the update's status unanswered once", kSlowStatus},
    };
    const int roll = Pick(0, 9);
    if (roll < static_cast<int>(glitches.size())) {
      device.glitch = glitches[static_cast<std::size_t>(roll)].first;
      device.rules.push_back(glitches[static_cast<std::size_t>(roll)].second);
    }
    device.restarts = roll == 7;
  }

  std::mt19937& random_;
};

}  // namespace pellar::testing

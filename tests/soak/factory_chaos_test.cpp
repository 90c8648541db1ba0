// A factory on one store, tried as a line is: stations with their own and shared profiles, devices
// carrying cloned, bound and foreign SNs, reads that glitch once, a pool that runs low and is
// refilled, stations killed at random moments, the store locked by another connection for a
// while. From the traces and the store: no value reached two units, no unit was flashed that
// could not claim its values, and every counter and pool adds up.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "soak/factory_chaos_scenario.h"
#include "soak/station_processes.h"
#include "support/json_lines.h"
#include "support/temp_dir.h"
#include "update/update_files.h"

namespace pellar::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReworkShifts = 2;
// A run still going after this long is stuck: it is killed, and that is a failure of its own.
constexpr int kLongestRunMs = 30'000;

std::string Normalised(const std::string& path) {
  return !path.empty() && path.back() == '+' ? path.substr(0, path.size() - 1) : path;
}

std::string PoolRows(const std::string& prefix, int count) {
  std::string csv = "CMEI,AppKey\n";
  for (int row = 0; row < count; ++row)
    csv += prefix + std::to_string(100000 + row) + ",k" + prefix + std::to_string(row) + "\n";
  return csv;
}

std::string DeviceJson(const ChaosDevice& device, int port) {
  nlohmann::json json = {{"vid", "0x1234"},
                         {"pid", "0x5678"},
                         {"path", device.path},
                         {"port", "1-" + std::to_string(port)},
                         {"fields", device.fields},
                         {"after_update", {{"Version", "2.0"}}},
                         {"rules", nlohmann::json::array()}};
  for (const std::string& rule : device.rules) json["rules"].push_back(nlohmann::json::parse(rule));
  if (device.restarts) json["restart"] = {{"after", 150}};
  return json.dump();
}

// Another connection holds the store's write lock: the store is unavailable to every station.
void LockStore(const std::string& store, int at_ms, int for_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(at_ms));
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &database), SQLITE_OK);
  sqlite3_busy_timeout(database, 10'000);
  EXPECT_EQ(sqlite3_exec(database, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(database);
  std::this_thread::sleep_for(std::chrono::milliseconds(for_ms));
  sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(database);
}

// The factory's folder and store, the runs so far, and the unit each device is.
class ChaosFactory {
 public:
  ChaosFactory() {
    folder_.Write("fw/app.bin", PatternBytes(1500, 5));
    folder_.Write("list.txt", "[Update_Info]\nfile_num=1\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n");
    for (const ChaosStation& station : ChaosStations()) folder_.Write(station.name + ".toml", ChaosProfile(station));
    for (int shift = 0; shift <= kReworkShifts; ++shift)
      folder_.Write("refill-" + std::to_string(shift) + ".csv", PoolRows("86" + std::to_string(shift + 1), 10));
    folder_.Write("refill-b.csv", PoolRows("87", 10));
    std::string error;
    store_ = OpenUnitStore(store(), &error);
    EXPECT_TRUE(store_) << error;
    Import(*store_, "cmei", PoolRows("860", 8));
    Import(*store_, "cmei-b", PoolRows("870", 6));
  }

  std::string store() const { return folder_.Path("units.db"); }
  UnitStore& unit_store() { return *store_; }
  const TempDir& folder() const { return folder_; }
  const std::vector<ChaosRun>& runs() const { return runs_; }

  void Run(const ChaosShift& shift);
  std::vector<BoundUnit> Bound();

  // The unit a device is: itself, or for a rework or twin, the unit whose identity it carries.
  std::string UnitOf(const std::string& device) const {
    auto found = unit_of_.find(Normalised(device));
    return found == unit_of_.end() ? Normalised(device) : found->second;
  }
  const ChaosDevice* Device(const std::string& path) const {
    auto found = devices_.find(Normalised(path));
    return found == devices_.end() ? nullptr : &found->second;
  }

 private:
  static void Import(UnitStore& store, const std::string& pool, const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) rows.push_back({line.substr(0, line.find(',')), line.substr(line.find(',') + 1)});
    std::string error;
    EXPECT_TRUE(store.ImportPool(pool, {"CMEI", "AppKey"}, rows, &error)) << error;
  }

  pid_t Start(const ChaosRun& run);
  void Book(const ChaosRun& run);

  TempDir folder_;
  std::unique_ptr<UnitStore> store_;
  std::vector<ChaosRun> runs_;
  std::map<std::string, std::string> unit_of_;
  std::map<std::string, ChaosDevice> devices_;
};

pid_t ChaosFactory::Start(const ChaosRun& run) {
  std::string devices;
  for (std::size_t d = 0; d < run.devices.size(); ++d)
    devices += (d ? "," : "") + DeviceJson(run.devices[d], static_cast<int>(d) + 1);
  const std::string file = folder_.Write(run.name + ".devices.json", R"({"devices":[)" + devices + "]}");
  return SpawnCli({"--simulate", file, "--trace", folder_.Path(run.name + ".trace.jsonl"), "station", "--profile",
                   folder_.Path(run.station->name + ".toml"), "--once", "--json"},
                  folder_.Path(run.name + ".events.jsonl"));
}

void ChaosFactory::Book(const ChaosRun& run) {
  runs_.push_back(run);
  for (const ChaosDevice& device : runs_.back().devices) {
    const bool same_unit = device.carried == Carried::kRework || device.carried == Carried::kTwin;
    unit_of_[device.path] = same_unit ? UnitOf(device.identity.first_device) : device.path;
    devices_[device.path] = device;
  }
}

// Runs a shift: its stations at once, its imports, kills and lock at their moments.
void ChaosFactory::Run(const ChaosShift& shift) {
  for (const ChaosRun& run : shift.runs) Book(run);
  std::thread lock;
  if (shift.lock_at_ms >= 0) lock = std::thread(LockStore, store(), shift.lock_at_ms, shift.lock_for_ms);
  const Clock::time_point begun = Clock::now();
  std::map<pid_t, const ChaosRun*> running;
  for (const ChaosRun& run : shift.runs) running[Start(run)] = &run;
  std::vector<ChaosImport> imports = shift.imports;
  std::vector<pid_t> importers;
  std::set<pid_t> stuck;
  while (!running.empty() || !imports.empty() || !importers.empty()) {
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    for (auto import = imports.begin(); import != imports.end();) {
      if (import->at_ms > now_ms) {
        ++import;
        continue;
      }
      importers.push_back(SpawnCli({"pool", "import", import->pool, folder_.Path(import->file), "--store", store()}));
      import = imports.erase(import);
    }
    for (auto child = running.begin(); child != running.end();) {
      const bool killed = child->second->kill_at_ms >= 0 && now_ms >= child->second->kill_at_ms;
      if (now_ms >= kLongestRunMs && stuck.insert(child->first).second)
        ADD_FAILURE() << "station run " << child->second->name << " still ran after " << kLongestRunMs << " ms";
      if (killed || now_ms >= kLongestRunMs) kill(child->first, SIGKILL);
      child = waitpid(child->first, nullptr, WNOHANG) == child->first ? running.erase(child) : std::next(child);
    }
    std::erase_if(importers, [](pid_t importer) { return waitpid(importer, nullptr, WNOHANG) == importer; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (lock.joinable()) lock.join();
}

// Every SN the store has bound, with the identity a rework gets and the unit that first had it.
std::vector<BoundUnit> ChaosFactory::Bound() {
  std::string error;
  std::optional<std::vector<UnitRow>> units = store_->Units({}, &error);
  EXPECT_TRUE(units) << error;
  if (!units) return {};
  std::map<std::string, const UnitRow*> unit_by_id;
  std::set<std::string> serials;
  for (const UnitRow& unit : *units) {
    unit_by_id[unit.id] = &unit;
    if (unit.result == UnitResult::kPassed && !unit.sn.empty()) serials.insert(unit.sn);
  }
  // A rework's identity was first given to the unit it is a rework of.
  auto first_device = [&unit_by_id](std::string id) {
    for (int step = 0; step < 100 && unit_by_id.contains(id) && !unit_by_id[id]->rework_of.empty(); ++step)
      id = unit_by_id[id]->rework_of;
    return unit_by_id.contains(id) ? unit_by_id[id]->path : std::string();
  };
  std::vector<BoundUnit> bound;
  for (const std::string& sn : serials) {
    std::optional<BoundIdentity> identity = store_->FindBoundSerial(sn, &error);
    if (!identity) continue;
    BoundUnit unit{identity->unit_id, UnitOf(first_device(identity->unit_id)), identity->fields};
    unit.fields["SN"] = sn;
    bound.push_back(std::move(unit));
  }
  return bound;
}

// What reached each device, from every run's trace.
struct DeviceHistory {
  std::string run;
  std::map<std::string, std::set<std::string>> given;  // field -> values written
  int firmware_packets = 0;
};

std::map<std::string, DeviceHistory> Histories(const ChaosFactory& factory) {
  std::map<std::string, DeviceHistory> histories;
  for (const ChaosRun& run : factory.runs())
    for (const TracedWrite& write : TracedWrites(factory.folder().Path(run.name + ".trace.jsonl"))) {
      DeviceHistory& history = histories[Normalised(write.device)];
      history.run = run.name;
      if (const char* field = IdentityFieldWritten(write.command)) history.given[field].insert(write.payload);
      history.firmware_packets += write.command == CMD_OTA_PACK;
    }
  return histories;
}

std::string Describe(const ChaosFactory& factory, const std::string& path) {
  const ChaosDevice* device = factory.Device(path);
  if (device == nullptr) return path;
  std::string text = path + " (" + CarriedName(device->carried);
  if (device->carried != Carried::kNothing && device->carried != Carried::kForeign)
    text += " of unit " + device->identity.unit_id + " SN " + device->identity.fields.at("SN");
  for (const auto& [field, value] : device->fields)
    if (field != "Version") text += ", carried " + field + " " + value;
  if (!device->glitch.empty()) text += ", " + device->glitch;
  return text + ")";
}

// No value of any field reached two units. A rework is the same unit again; twins of one run are
// two devices, and only one of them may have the unit's identity.
void ExpectNoValueOnTwoUnits(const ChaosFactory& factory, const std::map<std::string, DeviceHistory>& histories) {
  std::map<std::string, std::set<std::string>> devices_of_value;
  for (const auto& [device, history] : histories)
    for (const auto& [field, values] : history.given)
      for (const std::string& value : values) devices_of_value[field + " \"" + value + "\""].insert(device);
  for (const auto& [value, devices] : devices_of_value) {
    std::set<std::string> units;
    std::set<std::pair<std::string, std::string>> units_in_runs;
    bool twice_in_a_run = false;
    for (const std::string& device : devices) {
      units.insert(factory.UnitOf(device));
      twice_in_a_run |= !units_in_runs.insert({histories.at(device).run, factory.UnitOf(device)}).second;
    }
    if (units.size() < 2 && !twice_in_a_run) continue;
    std::string reached;
    for (const std::string& device : devices) reached += "\n  " + Describe(factory, device);
    ADD_FAILURE() << value << " reached "
                  << (units.size() > 1 ? std::to_string(units.size()) + " different units:"
                                       : "two devices of one run carrying one unit's SN:")
                  << reached;
  }
}

// A device that carries a unit's identity (a rework, a twin) is given that identity or nothing:
// never a second one.
void ExpectNoUnitGivenASecondIdentity(const ChaosFactory& factory,
                                      const std::map<std::string, DeviceHistory>& histories) {
  for (const auto& [path, history] : histories) {
    const ChaosDevice* device = factory.Device(path);
    if (device == nullptr || (device->carried != Carried::kRework && device->carried != Carried::kTwin)) continue;
    for (const auto& [field, values] : history.given)
      for (const std::string& value : values) {
        auto bound = device->identity.fields.find(field);
        if (bound != device->identity.fields.end() && bound->second == value) continue;
        const std::string had = bound == device->identity.fields.end()
                                    ? "has no " + field + " bound"
                                    : "has " + field + " \"" + bound->second + "\" bound";
        ADD_FAILURE() << Describe(factory, path) << " is a unit that " << had << ", but was given " << field << " \""
                      << value << "\": a second identity";
      }
  }
}

// Whether a unit ended because it could not claim its values: its code says so, or (a store that
// failed while the unit waited) its messages do.
bool CouldNotClaim(const nlohmann::json& line, std::string* why) {
  const std::string code = line.value("code", "");
  if (code == "values-exhausted" || code == "values-unusable") return *why = code, true;
  const nlohmann::json messages = line.value("message", nlohmann::json::array());
  static const std::vector<std::string> reasons = {"exhausted",       "is empty",      "no values could be claimed",
                                                   "could not claim", "cannot claim",  "stayed busy",
                                                   "unavailable",     "not reachable", "waiting for the database"};
  for (const nlohmann::json& message : messages) {
    const std::string text = message.is_string() ? message.get<std::string>() : message.dump();
    for (const std::string& reason : reasons)
      if (text.find(reason) != std::string::npos) return *why = text, true;
  }
  return false;
}

// A unit that ended because its source was empty or exhausted or the store unavailable was never
// sent firmware: a unit claims before its update.
void ExpectNoUnitFlashedWithoutItsValues(const ChaosFactory& factory,
                                         const std::map<std::string, DeviceHistory>& histories) {
  for (const ChaosStation& station : ChaosStations()) {
    if (!factory.folder().Exists(station.name + ".jsonl")) continue;
    for (const nlohmann::json& line : ReadJsonLines(factory.folder().Path(station.name + ".jsonl"))) {
      std::string why;
      // A unit that passed had its values, whatever its end met in the store afterwards.
      if (line.value("result", "") == "passed") continue;
      if (!CouldNotClaim(line, &why)) continue;
      const std::string path = Normalised(line.value("path", ""));
      auto history = histories.find(path);
      if (history == histories.end() || history->second.firmware_packets == 0) continue;
      ADD_FAILURE() << "unit " << line.value("unit_id", "?") << " on " << Describe(factory, path) << " was sent "
                    << history->second.firmware_packets
                    << " firmware packets though it could not claim its values: " << why;
    }
  }
}

std::string ResultsSummary(UnitStore& store) {
  std::string error;
  std::optional<std::vector<UnitRow>> units = store.Units({}, &error);
  if (!units) return error;
  std::map<std::string, int> results;
  for (const UnitRow& unit : *units) ++results[UnitResultName(unit.result)];
  std::string summary;
  for (const auto& [result, count] : results) summary += " " + result + " " + std::to_string(count);
  return summary;
}

TEST(FactoryChaos, NoValueReachesTwoUnitsAndNoUnitIsFlashedWithoutItsValues) {
  const unsigned seed = SoakSeed();
  std::cout << "[ chaos    ] seed " << seed << " (PELLAR_SOAK_SEED=" << seed << " repeats it)\n";
  SCOPED_TRACE("seed " + std::to_string(seed) + " (PELLAR_SOAK_SEED=" + std::to_string(seed) + " repeats it)");
  std::mt19937 random(seed);
  ChaosScenario scenario(random);
  ChaosFactory factory;

  factory.Run(scenario.FirstShift());
  for (int shift = 1; shift <= kReworkShifts; ++shift) factory.Run(scenario.ReworkShift(shift, factory.Bound()));
  factory.Run(scenario.ClosingShift(kReworkShifts + 1));

  // The traces, records and store stay for a look when PELLAR_SOAK_KEEP names a folder.
  if (const char* keep = std::getenv("PELLAR_SOAK_KEEP"))
    std::filesystem::copy(factory.folder().path(), keep, std::filesystem::copy_options::recursive);
  const std::map<std::string, DeviceHistory> histories = Histories(factory);
  std::cout << "[ chaos    ] " << factory.runs().size() << " station runs, " << histories.size()
            << " devices talked to; units:" << ResultsSummary(factory.unit_store()) << '\n';
  ExpectNoValueOnTwoUnits(factory, histories);
  ExpectNoUnitGivenASecondIdentity(factory, histories);
  ExpectNoUnitFlashedWithoutItsValues(factory, histories);
  ExpectEverySourceAddsUp(factory.unit_store());
}

}  // namespace
}  // namespace pellar::testing

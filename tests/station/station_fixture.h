#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "station/station.h"
#include "support/sim_bench.h"
#include "support/temp_dir.h"
#include "update/update_files.h"
#include "update/update_run.h"

namespace pellar::testing {

using Lines = std::vector<std::string>;

// A device of the station's pair, with its own path, port and rules.
inline std::string Device(int number, const std::string& extra = "") {
  return R"({"manufacturer":"Acme","product":"Cam","vid":"0x1234","pid":"0x5678","path":"sim:)" +
         std::to_string(number) + R"(","port":"1-1.)" + std::to_string(number) + "\"" + extra + "}";
}
inline std::string Devices(const Lines& devices) {
  std::string text = R"({"devices":[)";
  for (std::size_t i = 0; i < devices.size(); ++i) text += (i > 0 ? "," : "") + devices[i];
  return text + "]}";
}

// What a unit's conversation was, from the trace: every call and wait of that device, in order.
inline Lines ConversationOf(const SimBench& bench, const std::string& device) {
  Lines lines;
  for (const auto& entry : bench.trace()) {
    const std::string op = entry["op"];
    if (op == "init" || op == "exit" || op == "enumerate" || op == "free_enumeration") continue;
    if (!device.empty() && entry.value("device", "") != device) continue;
    nlohmann::ordered_json copy = entry;
    copy.erase("t");
    copy.erase("device");
    if (op == "open") copy = {{"op", "open"}};  // by path in the station, by pair alone
    lines.push_back(copy.dump());
  }
  return lines;
}

// Every event the station tells, kept for the test; safe from the engine's threads.
class EventLog final : public StationObserver {
 public:
  void OnEvent(const StationEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<StationEvent> Of(StationEvent::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<StationEvent> found;
    for (const StationEvent& event : events_)
      if (event.kind == kind) found.push_back(event);
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<StationEvent> events_;
};

// The test's thread takes part in virtual time while one lives: time stands still until the test
// sleeps on the clock, so it can act while the units wait.
class TimeHold {
 public:
  explicit TimeHold(VirtualClock& clock) : clock_(clock) { clock_.ThreadJoins(); }
  ~TimeHold() { Release(); }
  TimeHold(const TimeHold&) = delete;
  TimeHold& operator=(const TimeHold&) = delete;
  // Lets `ms` of virtual time pass for the units.
  void Pass(int ms) { clock_.Sleep(ms); }
  // Lets time run by itself again; needed before waiting for the units to end.
  void Release() {
    if (held_) clock_.ThreadLeaves();
    held_ = false;
  }

 private:
  VirtualClock& clock_;
  bool held_ = true;
};

class StationTest : public ::testing::Test {
 protected:
  StationTest() {
    firmware_ = PatternBytes(2500, 7);
    folder_.Write("fw/app.bin", firmware_);
    folder_.Write("fw/res.bin", PatternBytes(700, 3));
    list_ = folder_.Write("list.txt",
                          "[Update_Info]\nfile_num=2\n[file1]\nfilename=fw/app.bin\nDevicefilePath=app.bin\n"
                          "[file2]\nfilename=fw/res.bin\nDevicefilePath=res.lzma\n");
  }

  std::unique_ptr<Station> MakeStation(SimBench& bench, StationObserver* observer = nullptr) {
    return MakeStation(bench, Options(), observer);
  }
  // The station's options as MakeStation gives them: the pair, the record in the folder, SN read.
  StationOptions Options() const {
    StationOptions options;
    options.matches = {{0x1234, 0x5678}};
    options.record_path = folder_.Path("record.jsonl");
    options.reads.push_back(FindDeviceField("sn"));
    return options;
  }
  std::unique_ptr<Station> MakeStation(SimBench& bench, StationOptions options, StationObserver* observer = nullptr) {
    std::vector<std::string> problems;
    std::optional<LoadedUpdate> update = LoadUpdate(list_, bench.context().codec, Slashed(folder_), &problems);
    EXPECT_TRUE(update) << (problems.empty() ? "" : problems.front());
    auto station = std::make_unique<Station>(
        StationParts{bench.context().hid, bench.context().clock, bench.sim(), bench.context().codec},
        std::make_shared<const LoadedUpdate>(std::move(*update)), options, observer);
    std::string error;
    EXPECT_TRUE(station->Begin(&error)) << error;
    return station;
  }

  // The same list sent by a single update to one device of the same rules.
  Lines SingleUpdateConversation(const std::string& device_json, const std::string& path) {
    SimBench single(Devices({device_json}));
    DeviceContext& context = single.context();
    UpdateRunOptions options;
    options.executable_dir = Slashed(folder_);
    UpdateRun(
        context, [&context, &path] { return OpenDevicePath(context, path); }, list_, options);
    return ConversationOf(single, "");
  }

  TempDir folder_;
  std::string firmware_;
  std::string list_;
};

}  // namespace pellar::testing

#include <iostream>
#include <random>

#include "base/process_identity.h"
#include "record/unit_record.h"
#include "store/store_bench.h"
#include "store/unit_store.h"

namespace pellar::testing {
namespace {

// The codes of a realistic day, most common first, with their weights.
constexpr std::pair<FailureCode, int> kCodeMix[] = {
    {FailureCode::kDataRefused, 35},      {FailureCode::kNoAnswer, 20},        {FailureCode::kStatusRefused, 12},
    {FailureCode::kUnplugged, 10},        {FailureCode::kVersionMismatch, 8},  {FailureCode::kReadbackMismatch, 6},
    {FailureCode::kFieldWriteRefused, 5}, {FailureCode::kIdentityConflict, 4},
};

FailureCode PickCode(std::mt19937& random) {
  int total = 0;
  for (const auto& [code, weight] : kCodeMix) total += weight;
  int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
  for (const auto& [code, weight] : kCodeMix) {
    if (pick < weight) return code;
    pick -= weight;
  }
  return FailureCode::kUnknown;
}

// A slot's chance to fail a first attempt: C3 and F6 are bad sockets, every slot on hub 1-5 (row
// E) sits on a bad hub port, the rest fail 2 %.
double FailRate(int hub, int socket) {
  if ((hub == 3 && socket == 3) || (hub == 6 && socket == 6)) return 0.20;
  if (hub == 5) return 0.10;
  return 0.02;
}

}  // namespace

int RunReportStoreBench(const std::string& location, int units) {
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(location, &error);
  const StationRun run{NewUuid(), "line1", "bench", 1, "1", "", ""};
  if (store == nullptr || !store->BeginRun(run, &error)) {
    std::cerr << error << '\n';
    return 1;
  }
  std::mt19937 random(28);
  std::uniform_real_distribution<double> chance(0, 1);
  double clock_ms = 1'796'000'000'000.0;
  auto attempt = [&](int hub, int socket, const std::string& device, int number) {
    UnitRow unit;
    unit.id = NewUuid();
    unit.run_id = run.run_id;
    unit.station = run.station;
    unit.port = "1-" + std::to_string(hub) + "." + std::to_string(socket);
    unit.label = std::string(1, static_cast<char>('A' + hub - 1)) + std::to_string(socket);
    unit.path = "/dev/hidraw" + std::to_string(hub * 8 + socket);
    unit.device_unit = device.empty() ? unit.id : device;
    unit.attempt = number;
    unit.started = IsoTimeUtc(clock_ms);
    unit.record = "{}";
    const bool passed = chance(random) >= (number == 1 ? FailRate(hub, socket) : 0.1);
    if (!store->StartUnit(unit, &error)) return std::string();
    unit.result = passed ? UnitResult::kPassed : UnitResult::kFailed;
    unit.code = passed ? FailureCode::kNone : PickCode(random);
    unit.ended = IsoTimeUtc(clock_ms + 30000 + chance(random) * 30000);
    if (passed) unit.sn = "SN-" + unit.device_unit.substr(0, 13);
    if (!store->EndUnit(unit, {}, &error)) return std::string();
    clock_ms += 350;  // 64 slots, a unit a slot about every 22 s
    return passed ? std::string() : unit.device_unit;
  };
  for (int made = 0; made < units; ++made) {
    const int slot = made % 64;
    const std::string failed = attempt(slot / 8 + 1, slot % 8 + 1, "", 1);
    if (!error.empty()) break;
    // Most failed units are retried in their port ("Retry failed").
    if (!failed.empty() && chance(random) < 0.8) attempt(slot / 8 + 1, slot % 8 + 1, failed, 2);
  }
  if (!error.empty()) {
    std::cerr << error << '\n';
    return 1;
  }
  std::cout << "made " << units << " units at " << location << '\n';
  return 0;
}

}  // namespace pellar::testing

#include "store/store_bench.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "base/process_identity.h"
#include "store/station_store.h"
#include "store/unit_store.h"

// Stations as processes, each with its units as threads on its one store, all at once: what a
// factory's PostgreSQL does per second and how long each call waits.
namespace pellar::testing {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// One unit as the provisioning flow drives the store: start, claim, end with both values bound.
void OneUnit(UnitStore& store, const std::string& run_id, const std::string& id, std::vector<double>* claims,
             std::vector<double>* rows) {
  std::string error;
  UnitRow unit;
  unit.id = id;
  unit.run_id = run_id;
  unit.station = "bench";
  unit.port = "1-1";
  unit.result = UnitResult::kRunning;
  unit.started = IsoTimeUtc(NowMilliseconds());
  unit.record = "{}";
  auto begin = Clock::now();
  store.StartUnit(unit, &error);
  rows->push_back(Milliseconds(Clock::now() - begin));
  begin = Clock::now();
  ClaimResult claimed = store.Claim(id, {{ClaimRequest::Kind::kCounter, "sn"}, {ClaimRequest::Kind::kPool, "cmei"}});
  claims->push_back(Milliseconds(Clock::now() - begin));
  if (claimed.outcome != ClaimOutcome::kClaimed) std::cerr << "claim: " << claimed.message << '\n';
  unit.result = UnitResult::kPassed;
  unit.ended = IsoTimeUtc(NowMilliseconds());
  unit.sn = claimed.claims.empty() ? "" : claimed.claims[0].values[""];
  std::vector<Settlement> settlements;
  for (const Claim& claim : claimed.claims) settlements.push_back({claim, ValueFate::kBound});
  begin = Clock::now();
  store.EndUnit(unit, settlements, &error);
  rows->push_back(Milliseconds(Clock::now() - begin));
}

// A station: its units at once, each on a thread; latencies written to `out`, one "c MS" or "r MS" a line.
void Station(const std::string& uri, int station, int units, const std::string& out) {
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(uri, &error);
  if (store == nullptr) {
    std::cerr << error << '\n';
    _exit(1);
  }
  StationRun run{NewUuid(), "bench" + std::to_string(station), ThisHost(), getpid(), ProcessStartTime(getpid()), "",
                 ""};
  store->BeginRun(run, &error);
  std::vector<std::vector<double>> claims(units), rows(units);
  std::vector<std::thread> threads;
  for (int unit = 0; unit < units; ++unit) {
    threads.emplace_back([&, unit] {
      OneUnit(*store, run.run_id, run.station + "-" + std::to_string(unit), &claims[unit], &rows[unit]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::ofstream file(out);
  for (int unit = 0; unit < units; ++unit) {
    for (double ms : claims[unit]) file << "c " << ms << '\n';
    for (double ms : rows[unit]) file << "r " << ms << '\n';
  }
  store->EndRun(&error);
}

// Units one after another, as a station's ports end them minutes apart: the store's own time per
// unit without units queueing for it.
double SequentialUnitMs(UnitStore& store, const std::string& run_id, const std::string& prefix, int units) {
  std::vector<double> claims, rows;
  for (int unit = 0; unit < units; ++unit) OneUnit(store, run_id, prefix + std::to_string(unit), &claims, &rows);
  double total = 0;
  for (double ms : claims) total += ms;
  for (double ms : rows) total += ms;
  return total / units;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

}  // namespace

int RunStoreBench(const std::string& uri, int stations, int units, const std::string& folder) {
  const auto begin = Clock::now();
  std::vector<pid_t> children;
  for (int station = 0; station < stations; ++station) {
    pid_t child = fork();
    if (child == 0) {
      Station(uri, station, units, folder + "/station" + std::to_string(station));
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) waitpid(child, nullptr, 0);
  const double seconds = Milliseconds(Clock::now() - begin) / 1000;
  std::vector<double> claims, rows;
  for (int station = 0; station < stations; ++station) {
    std::ifstream file(folder + "/station" + std::to_string(station));
    std::string kind;
    double ms = 0;
    while (file >> kind >> ms) (kind == "c" ? claims : rows).push_back(ms);
  }
  double store_ms = 0;
  for (double ms : claims) store_ms += ms;
  for (double ms : rows) store_ms += ms;
  std::printf("%d stations x %d units at once: %.2f s\n", stations, units, seconds);
  std::printf("claims: %zu, %.0f/s, p50 %.2f ms, p99 %.2f ms\n", claims.size(), claims.size() / seconds,
              Percentile(claims, 0.5), Percentile(claims, 0.99));
  std::printf("unit rows (start + end): %zu, %.0f/s, p50 %.2f ms, p99 %.2f ms\n", rows.size(), rows.size() / seconds,
              Percentile(rows, 0.5), Percentile(rows, 0.99));
  std::printf("store time per unit (start + claim + end), all at once: %.2f ms\n",
              store_ms / std::max<std::size_t>(1, claims.size()));
  std::string error;
  std::unique_ptr<UnitStore> store = OpenUnitStore(uri, &error);
  StationRun run{NewUuid(), "bench-alone", ThisHost(), getpid(), ProcessStartTime(getpid()), "", ""};
  if (store != nullptr && store->BeginRun(run, &error)) {
    std::printf("store time per unit, one at a time: %.2f ms\n", SequentialUnitMs(*store, run.run_id, "q", 16));
    store->EndRun(&error);
  }
  return claims.size() == static_cast<std::size_t>(stations * units) ? 0 : 1;
}

int RunStationStoreBench(const std::string& uri, int units) {
  std::string error;
  StationStore station = OpenStationStore(uri, "bench-station", units, &error);
  if (station.units == nullptr) {
    std::cerr << error << '\n';
    return 1;
  }
  StationRun run{NewUuid(), "bench-station", ThisHost(), getpid(), ProcessStartTime(getpid()), "", ""};
  station.units->BeginRun(run, &error);
  station.units->PoolColumns("cmei", &error);
  station.units->DefineCounter({"sn", "SN-{n:07}", 1, 9999999}, &error);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    auto left = station.status->State().reserve_left;
    if (left["counter sn"] >= units && left["pool cmei"] >= units) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::vector<double>> claims(units), rows(units);
  std::vector<std::thread> threads;
  const auto begin = Clock::now();
  for (int unit = 0; unit < units; ++unit)
    threads.emplace_back(
        [&, unit] { OneUnit(*station.units, run.run_id, "s" + std::to_string(unit), &claims[unit], &rows[unit]); });
  for (std::thread& thread : threads) thread.join();
  const double seconds = Milliseconds(Clock::now() - begin) / 1000;
  std::vector<double> all_claims, all_rows;
  for (int unit = 0; unit < units; ++unit) {
    all_claims.insert(all_claims.end(), claims[unit].begin(), claims[unit].end());
    all_rows.insert(all_rows.end(), rows[unit].begin(), rows[unit].end());
  }
  double store_ms = 0;
  for (double ms : all_claims) store_ms += ms;
  for (double ms : all_rows) store_ms += ms;
  std::printf("one station through its outbox, %d units at once from its reserve: %.2f s\n", units, seconds);
  std::printf("outbox claims: p50 %.2f ms, p99 %.2f ms; outbox unit rows: p50 %.2f ms, p99 %.2f ms\n",
              Percentile(all_claims, 0.5), Percentile(all_claims, 0.99), Percentile(all_rows, 0.5),
              Percentile(all_rows, 0.99));
  std::printf("outbox time per unit (start + claim + end), all at once: %.2f ms\n", store_ms / units);
  std::printf("outbox time per unit, one at a time: %.2f ms\n", SequentialUnitMs(*station.units, run.run_id, "t", 16));
  const auto delivered = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < delivered && station.status->State().records_waiting > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("delivered to the server %.2f s after the units ended\n",
              Milliseconds(Clock::now() - begin) / 1000 - seconds);
  station.units->EndRun(&error);
  return 0;
}

}  // namespace pellar::testing

// The waits of one unit's transfer and nothing else, for COUNT units at once: what the pacing
// itself costs the machine, to set the station's own figures against. Each unit makes 102 packets
// of a 30 ms wait before the write and a 5 ms wait before the read, each wait to an absolute
// deadline taken when it begins, timer slack at its least, as the real clock does. The units begin
// spread evenly over the first 35 ms, as a station's units start over its first tens of
// milliseconds: units begun at one instant would wake together forever.
//   threads: one thread per unit, each sleeping its own waits (the station's design);
//   loop:    one thread for all units, sleeping until the earliest deadline and then ending every
//            wait that is due (a design with an event loop; no wait shorter than asked).
// Usage: pacing_floor COUNT [threads|loop]   (prints nothing: time it from outside)
#include <sys/prctl.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kPackets = 102;
constexpr std::int64_t kMillisecond = 1000000;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  const timespec deadline{static_cast<time_t>(deadline_ns / 1000000000LL), static_cast<long>(deadline_ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

// The wait that follows wait number `done` of a unit (0-based): 30 ms, then 5 ms, and so on.
std::int64_t WaitAfter(int done) { return (done % 2 == 0 ? 5 : 30) * kMillisecond; }

std::int64_t BeginNs(int unit, int count) {
  static const std::int64_t start = NowNs();
  return start + 35 * kMillisecond * unit / count;
}

void OneThreadPerUnit(int count) {
  std::vector<std::thread> units;
  units.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    units.emplace_back([begin = BeginNs(i, count)] {
      prctl(PR_SET_TIMERSLACK, 1UL);
      SleepUntilNs(begin);
      for (int wait = 0; wait < 2 * kPackets; ++wait) SleepUntilNs(NowNs() + (wait % 2 == 0 ? 30 : 5) * kMillisecond);
    });
  for (std::thread& unit : units) unit.join();
}

void OneLoopForAll(int count) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  using Due = std::pair<std::int64_t, int>;  // deadline, unit
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  std::vector<int> waits_done(static_cast<std::size_t>(count), 0);
  for (int unit = 0; unit < count; ++unit) due.emplace(BeginNs(unit, count) + 30 * kMillisecond, unit);
  while (!due.empty()) {
    SleepUntilNs(due.top().first);
    const std::int64_t now = NowNs();
    while (!due.empty() && due.top().first <= now) {
      const int unit = due.top().second;
      due.pop();
      int& done = waits_done[static_cast<std::size_t>(unit)];
      if (++done < 2 * kPackets) due.emplace(NowNs() + WaitAfter(done - 1), unit);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  if (argc > 2 && std::strcmp(argv[2], "loop") == 0) OneLoopForAll(count);
  else OneThreadPerUnit(count);
}

// The waits of one unit's transfer and nothing else, in COUNT threads at once: what the pacing
// itself costs the machine with one thread per unit, to set the station's own figures against.
// Each thread sleeps as the real clock does (to absolute deadlines, timer slack at its least):
// 102 packets of a 30 ms wait before the write and a 5 ms wait before the read.
// Usage: pacing_floor COUNT   (prints nothing: time it from outside)
#include <sys/prctl.h>
#include <time.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void SleepMs(int milliseconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += milliseconds * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

void OneUnitsWaits() {
  prctl(PR_SET_TIMERSLACK, 1UL);
  for (int packet = 0; packet < 102; ++packet) {
    SleepMs(30);
    SleepMs(5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  std::vector<std::thread> units;
  units.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) units.emplace_back(OneUnitsWaits);
  for (std::thread& unit : units) unit.join();
}

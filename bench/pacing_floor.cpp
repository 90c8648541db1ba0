// The waits of one unit's transfer and nothing else, for COUNT units at once: what the pacing
// itself costs the machine, to set the station's own figures against. Each unit makes 102 packets
// of a 30 ms wait before the write and a 5 ms wait before the read, each wait to an absolute
// deadline taken when it begins, timer slack at its least, as the real clock does. The units begin
// spread evenly over the first 35 ms, as a station's units start over its first tens of
// milliseconds: units begun at one instant would wake together forever.
//   threads: one thread per unit, each sleeping its own waits (the station's design);
//   loop:    one thread for all units, sleeping until the earliest deadline and then ending every
//            wait that is due (a design with an event loop; no wait shorter than asked).
// The simulated device takes a write at once. A real one does not: on Linux, writing a HID output
// report blocks the writing thread until the USB transfer is over (usbhid sends it with a
// synchronous interrupt or control message, whatever the descriptor's flags), so whatever serves a
// real unit must have a thread to lend to each write. The -usb modes add that write, held for
// 1 ms in the kernel (a high-speed device; a full-speed one takes about 17 ms for 1,025 bytes):
//   threads-usb: the unit's own thread writes;
//   loop-usb:    the loop hands each write to a pool of WRITERS threads (default: as many as
//                units), which give the loop the wait after it, waking the loop only when that
//                wait is due before the loop's next.
// Usage: pacing_floor COUNT [threads|loop|threads-usb|loop-usb [WRITERS]]
//        (prints nothing: time it from outside)
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kPackets = 102;
constexpr std::int64_t kMillisecond = 1000000;
// How long the kernel holds a write of a real device (see the top).
constexpr std::int64_t kUsbWriteNs = 1 * kMillisecond;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  const timespec deadline{static_cast<time_t>(deadline_ns / 1000000000LL),
                          static_cast<long>(deadline_ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

// The wait that follows wait number `done` of a unit (0-based): 30 ms, then 5 ms, and so on.
std::int64_t WaitAfter(int done) { return (done % 2 == 0 ? 5 : 30) * kMillisecond; }

std::int64_t BeginNs(int unit, int count) {
  static const std::int64_t start = NowNs();
  return start + 35 * kMillisecond * unit / count;
}

// A real device's write: the thread sleeps in the kernel until the transfer's end wakes it.
void UsbWrite() { SleepUntilNs(NowNs() + kUsbWriteNs); }

void OneThreadPerUnit(int count, bool usb) {
  std::vector<std::thread> units;
  units.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    units.emplace_back([begin = BeginNs(i, count), usb] {
      prctl(PR_SET_TIMERSLACK, 1UL);
      SleepUntilNs(begin);
      for (int wait = 0; wait < 2 * kPackets; ++wait) {
        SleepUntilNs(NowNs() + (wait % 2 == 0 ? 30 : 5) * kMillisecond);
        if (usb && wait % 2 == 0) UsbWrite();
      }
    });
  for (std::thread& unit : units) unit.join();
}

using Due = std::pair<std::int64_t, int>;  // deadline, unit

// The loop's waits, given also by writer threads; the loop sleeps on `changed` until the earliest.
struct DueWaits {
  std::mutex mutex;
  std::condition_variable changed;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  std::int64_t loop_wakes_at = 0;  // 0: the loop is not sleeping
  int units_left = 0;

  void Add(std::int64_t deadline, int unit) {
    std::lock_guard lock(mutex);
    due.emplace(deadline, unit);
    if (loop_wakes_at != 0 && deadline < loop_wakes_at) changed.notify_one();
  }
};

// Threads that make the units' writes for the loop, taking them in turn from one queue. A pool
// smaller than the writes under way at once lets them queue: the units' waits then begin late.
class Pool {
 public:
  Pool(DueWaits& waits, int size) : waits_(waits) {
    for (int i = 0; i < size; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      wake_.notify_all();
    }
    for (std::thread& thread : threads_) thread.join();
  }
  void Give(int unit) {
    std::lock_guard lock(mutex_);
    queue_.push(unit);
    if (idle_ > 0) wake_.notify_one();  // a busy writer takes it when its write is done
  }

 private:
  void Run() {
    prctl(PR_SET_TIMERSLACK, 1UL);
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
      --idle_;
      if (done_) return;
      const int unit = queue_.front();
      queue_.pop();
      lock.unlock();
      UsbWrite();
      waits_.Add(NowNs() + 5 * kMillisecond, unit);
      lock.lock();
    }
  }

  DueWaits& waits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::queue<int> queue_;
  int idle_ = 0;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

void OneLoopForAll(int count, bool usb, int writers) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  DueWaits waits;
  Pool pool(waits, usb ? writers : 0);
  for (int unit = 0; unit < count; ++unit) waits.due.emplace(BeginNs(unit, count) + 30 * kMillisecond, unit);
  std::vector<int> waits_done(static_cast<std::size_t>(count), 0);
  std::unique_lock lock(waits.mutex);
  waits.units_left = count;
  while (waits.units_left > 0) {
    if (waits.due.empty()) {  // every unit is writing
      waits.loop_wakes_at = INT64_MAX;
      waits.changed.wait(lock, [&] { return !waits.due.empty(); });
    }
    const std::int64_t next = waits.due.top().first;
    waits.loop_wakes_at = next;
    if (usb) {  // a writer may give a wait due sooner
      while (NowNs() < next && waits.due.top().first >= next)
        waits.changed.wait_for(lock, std::chrono::nanoseconds(next - NowNs()));
    } else {
      lock.unlock();
      SleepUntilNs(next);
      lock.lock();
    }
    waits.loop_wakes_at = 0;
    const std::int64_t now = NowNs();
    while (!waits.due.empty() && waits.due.top().first <= now) {
      const int unit = waits.due.top().second;
      waits.due.pop();
      int& done = waits_done[static_cast<std::size_t>(unit)];
      if (++done == 2 * kPackets) {
        --waits.units_left;
      } else if (usb && done % 2 == 1) {
        pool.Give(unit);  // it adds the 5 ms wait after the write
      } else {
        waits.due.emplace(NowNs() + WaitAfter(done - 1), unit);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::string mode = argc > 2 ? argv[2] : "threads";
  const bool usb = mode.ends_with("-usb");
  const int writers = argc > 3 ? std::atoi(argv[3]) : count;
  if (mode.starts_with("loop")) OneLoopForAll(count, usb, std::max(writers, 1));
  else OneThreadPerUnit(count, usb);
}

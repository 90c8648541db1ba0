// A cut ends a long wait of the real clock at once, from another thread or from a signal handler;
// an uncut wait is as long as asked.
#include "base/wait_cut.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "base/clock.h"

namespace pellar {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// How long one Sleep of `asked_ms` on the real clock takes, in a thread watching `cut`, when
// `cut_by` cuts it `after_ms` into the wait (never when after_ms is negative).
double SleepTakesMs(WaitCut& cut, int asked_ms, int after_ms, const std::function<void(std::thread&)>& cut_by) {
  std::unique_ptr<Clock> clock = MakeRealClock();
  double took_ms = 0;
  std::atomic<bool> timing{false};
  std::thread sleeper([&] {
    const WaitCutScope scope(cut);
    const auto start = std::chrono::steady_clock::now();
    timing = true;
    clock->Sleep(asked_ms);
    took_ms = Milliseconds(std::chrono::steady_clock::now() - start).count();
  });
  if (after_ms >= 0) {
    // Counted from when the sleeper took its start: it waited at least this long, however late
    // it ran.
    while (!timing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    cut_by(sleeper);
  }
  sleeper.join();
  return took_ms;
}

WaitCut* signal_cut = nullptr;
void CutOnSignal(int /*signal*/) { signal_cut->Cut(); }

TEST(WaitCut, ALongWaitEndsWhenCutAndAnUncutOneLastsAsLongAsAsked) {
  WaitCut cut;
  // Far below the 30 s asked, far above any scheduling delay: the wait ended at the cut.
  const double cut_short_ms = SleepTakesMs(cut, 30000, 50, [&](std::thread&) { cut.Cut(); });
  EXPECT_LT(cut_short_ms, 10000);
  EXPECT_GE(cut_short_ms, 50);

  cut.Reset();
  EXPECT_GE(SleepTakesMs(cut, 250, -1, nullptr), 250.0) << "an uncut long wait";
  EXPECT_GE(SleepTakesMs(cut, 30, -1, nullptr), 30.0) << "an uncut short wait";

  cut.Cut();
  EXPECT_LT(SleepTakesMs(cut, 30000, -1, nullptr), 10000) << "a wait begun after the cut";
}

TEST(WaitCut, ASignalHandlerCutsTheWaitOfTheThreadItInterrupts) {
  WaitCut cut;
  signal_cut = &cut;
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = CutOnSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  const double took_ms = SleepTakesMs(cut, 30000, 50,
                                      [](std::thread& sleeper) { pthread_kill(sleeper.native_handle(), SIGUSR1); });
  sigaction(SIGUSR1, &before, nullptr);
  signal_cut = nullptr;
  EXPECT_LT(took_ms, 10000);
}

}  // namespace
}  // namespace pellar

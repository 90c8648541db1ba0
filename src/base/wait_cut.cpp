#include "base/wait_cut.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace pellar {
namespace {

thread_local const WaitCut* current_cut = nullptr;

// The kernel's wait on a word: std::atomic's own wait has no deadline.
long Futex(const std::atomic<int>& word, int operation, int value, const timespec* deadline) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-type-reinterpret-cast)
  return syscall(SYS_futex, reinterpret_cast<const int*>(&word), operation, value, deadline, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

void WaitCut::Cut() {
  const int saved_errno = errno;  // a signal handler must leave errno as it found it
  cut_ = 1;
  Futex(cut_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
  errno = saved_errno;
}

void WaitCut::WaitUntil(const timespec& deadline) const {
  // A bitset wait takes an absolute deadline on the monotonic clock: a wake-up by a signal neither
  // shortens nor stretches it.
  while (!IsCut()) {
    if (Futex(cut_, FUTEX_WAIT_BITSET_PRIVATE, 0, &deadline) == 0) continue;
    if (errno == ETIMEDOUT) return;
    if (errno == EINTR || errno == EAGAIN) continue;
    // No wait on the word: the wait is still as long as asked, only no longer cut.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return;
  }
}

WaitCutScope::WaitCutScope(const WaitCut& cut) { current_cut = &cut; }
WaitCutScope::~WaitCutScope() { current_cut = nullptr; }
const WaitCut* CurrentWaitCut() { return current_cut; }
bool WaitsCut() { return current_cut != nullptr && current_cut->IsCut(); }

}  // namespace pellar

#pragma once

#include <atomic>
#include <ctime>

namespace pellar {

// An operator's second stop: once cut, every wait of the threads that watch it ends at once (see
// WaitCutScope), on the real clock, on virtual time and in a read from a real device. Until then
// the waits are as long as asked.
class WaitCut {
 public:
  void Cut();  // lock-free and async-signal-safe: cut from a signal handler
  void Reset() { cut_ = 0; }
  bool IsCut() const { return cut_ != 0; }
  // Blocks until the monotonic clock reaches `deadline` or the cut comes, whichever is first; one
  // wake-up either way, however long the wait.
  void WaitUntil(const timespec& deadline) const;

 private:
  std::atomic<int> cut_{0};  // int-sized: the kernel waits on it
};

// While one lives, the calling thread's waits watch `cut`. Scopes do not nest.
class WaitCutScope {
 public:
  explicit WaitCutScope(const WaitCut& cut);
  ~WaitCutScope();
  WaitCutScope(const WaitCutScope&) = delete;
  WaitCutScope& operator=(const WaitCutScope&) = delete;
};

// The cut the calling thread's waits watch; null when none.
const WaitCut* CurrentWaitCut();
// Whether the calling thread's waits have been cut.
bool WaitsCut();

}  // namespace pellar

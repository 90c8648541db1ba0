#pragma once

#include <atomic>

namespace pellar {

// An operator's second stop: once cut, every wait of the threads that watch it ends at once (see
// WaitCutScope), on the real clock, on virtual time and in a read from a real device. Until then
// the waits are as long as asked.
class WaitCut {
 public:
  void Cut() { cut_ = true; }  // lock-free: safe in a signal handler
  void Reset() { cut_ = false; }
  bool IsCut() const { return cut_; }

 private:
  std::atomic<bool> cut_{false};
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

#pragma once

#include <functional>

#include "base/clock.h"

namespace pellar {

// A clock that passes every call on to another; a layer derives from it and overrides only what it
// changes, so that no call (a thread joining virtual time, say) is ever lost on the way.
class ForwardingClock : public Clock {
 public:
  explicit ForwardingClock(Clock& inner) : inner_(inner) {}

  void Sleep(int milliseconds) override { inner_.Sleep(milliseconds); }
  bool SleepUnless(int milliseconds, const std::function<bool()>& stopped) override {
    return inner_.SleepUnless(milliseconds, stopped);
  }
  double NowMs() const override { return inner_.NowMs(); }
  void ThreadJoins() override { inner_.ThreadJoins(); }
  void ThreadLeaves() override { inner_.ThreadLeaves(); }

 protected:
  Clock& inner() const { return inner_; }

 private:
  Clock& inner_;
};

}  // namespace pellar

// clock.h: the time source that drives the CAN module.
//
// The module has no timer of its own: it asks the clock on every register access and catches up
// with everything that happened on the bus until then. Tests hand it a clock they advance by
// hand; nexosim hands it a SystemClock. Now() must never go backwards.
#ifndef NEXO_CAN_CLOCK_H_
#define NEXO_CAN_CLOCK_H_

#include <chrono>

#include "nexo/can/can_frame.h"

namespace nexo::can {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since the Unix epoch (for the frame log's time stamps).
  virtual Nanos Now() = 0;
};

// The wall-clock time at construction plus the steady time since, so that the log shows real
// dates yet bus time never steps when the system clock is set.
class SystemClock : public Clock {
 public:
  SystemClock()
      : wall_start_(
            std::chrono::duration_cast<Nanos>(std::chrono::system_clock::now().time_since_epoch())),
        steady_start_(std::chrono::steady_clock::now()) {}

  Nanos Now() override {
    return wall_start_ +
           std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - steady_start_);
  }

 private:
  Nanos wall_start_;
  std::chrono::steady_clock::time_point steady_start_;
};

// A clock that moves only when told to, for tests and benchmarks.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Nanos start = Nanos(0)) : now_(start) {}
  Nanos Now() override { return now_; }
  void Advance(Nanos by) { now_ += by; }

 private:
  Nanos now_;
};

}  // namespace nexo::can

#endif  // NEXO_CAN_CLOCK_H_

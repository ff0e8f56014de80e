// clock.h: the time source that drives the CAN module.
//
// The module has no timer of its own: it asks the clock on every register access and catches up
// with everything that happened on the bus until then. Tests hand it a clock they advance by
// hand (testing/manual_clock.h); nexosim and the library's adapter ports hand it a SystemClock.
// Now() must never go backwards.
#ifndef CAN_CLOCK_H_
#define CAN_CLOCK_H_

#include <chrono>

#include "can/can_frame.h"

namespace can {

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

  Nanos Now() override { return At(std::chrono::steady_clock::now()); }
  // This clock's reading at `time` on the steady clock.
  Nanos At(std::chrono::steady_clock::time_point time) const {
    return wall_start_ + std::chrono::duration_cast<Nanos>(time - steady_start_);
  }

 private:
  Nanos wall_start_;
  std::chrono::steady_clock::time_point steady_start_;
};

}  // namespace can

#endif  // CAN_CLOCK_H_

// manual_clock.h: a clock that moves only when told to, for tests and benchmarks of the module.
#ifndef CAN_TESTING_MANUAL_CLOCK_H_
#define CAN_TESTING_MANUAL_CLOCK_H_

#include "can/clock.h"

namespace can {

// A clock that moves only when told to, for tests and benchmarks.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Nanos start = Nanos(0)) : now_(start) {}
  Nanos Now() override { return now_; }
  void Advance(Nanos by) { now_ += by; }

 private:
  Nanos now_;
};

}  // namespace can

#endif  // CAN_TESTING_MANUAL_CLOCK_H_

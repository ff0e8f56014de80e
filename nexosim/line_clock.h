// line_clock.h: the time the simulated device lives in.
//
// The system's time, except while the link loop hands the device bytes that came off the line
// earlier than the loop got round to them (it was scheduled late): then it reads as the time
// those bytes came, so that the device meets its host's bytes at the pace of the line, not as
// one burst the line never carried. It never goes backwards. Single-threaded.
#ifndef NEXOSIM_LINE_CLOCK_H_
#define NEXOSIM_LINE_CLOCK_H_

#include <algorithm>
#include <chrono>
#include <optional>

#include "can/clock.h"

namespace nexosim {

class LineClock final : public can::Clock {
 public:
  can::Nanos Now() override {
    last_ = std::max(last_, held_ ? *held_ : system_.Now());
    return last_;
  }
  // Reads as `time` until Release(), or as its last reading if that was later.
  void HoldAt(std::chrono::steady_clock::time_point time) { held_ = system_.At(time); }
  void Release() { held_.reset(); }

 private:
  can::SystemClock system_;
  std::optional<can::Nanos> held_;
  can::Nanos last_{0};
};

}  // namespace nexosim

#endif  // NEXOSIM_LINE_CLOCK_H_

// wall_pace.h: holds gpsim's simulation back to the wall clock, for the bench's modules that
// meet a real host: each Wait() sleeps until the wall clock has caught up with the simulated
// time since the first Wait().
#ifndef FIRMWARE_BENCH_WALL_PACE_H_
#define FIRMWARE_BENCH_WALL_PACE_H_

#include <gpsim/gpsim_time.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace firmware_bench {

class WallPace {
 public:
  void Wait() {
    const uint64_t now = get_cycles().get();
    if (!started_) {
      prctl(PR_SET_TIMERSLACK, 1UL);  // a bit time is microseconds: wake to the microsecond
      wall_start_ = std::chrono::steady_clock::now();
      cycle_start_ = now;
      started_ = true;
    }
    std::this_thread::sleep_until(
        wall_start_ + std::chrono::nanoseconds(static_cast<int64_t>(
                          (now - cycle_start_) * 1e9 / get_cycles().instruction_cps())));
  }

 private:
  std::chrono::steady_clock::time_point wall_start_;
  uint64_t cycle_start_ = 0;
  bool started_ = false;
};

}  // namespace firmware_bench

#endif  // FIRMWARE_BENCH_WALL_PACE_H_

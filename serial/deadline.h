// deadline.h: a point in time that waits count down to, in whole milliseconds.
#ifndef SERIAL_DEADLINE_H_
#define SERIAL_DEADLINE_H_

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace serial {

class Deadline {
 public:
  explicit Deadline(int32_t timeout_ms) : Deadline(std::chrono::milliseconds(timeout_ms)) {}
  explicit Deadline(std::chrono::steady_clock::duration timeout)
      : end_(std::chrono::steady_clock::now() + timeout) {}

  // Milliseconds left, rounded up so that a wait never ends before the deadline; 0 once passed.
  int RemainingMs() const {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  }
  bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace serial

#endif  // SERIAL_DEADLINE_H_

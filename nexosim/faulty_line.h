// faulty_line.h: one direction of the serial line, with its faults and its line time.
//
// Bytes enter the line and leave it in order at their due time. Each whole frame of the
// protocol among the bytes pushed at once is, by chance, forged (frame_forgery.h). Each byte is,
// by chance and independently: dropped, damaged (XOR with a random non-zero value), duplicated,
// or delayed (it and all bytes after it arrive delay_ms later). With pacing, each byte also takes
// its line time after the one before it, and with a latency each transfer (the bytes pushed at
// once) arrives that long after its last byte, as through a USB adapter. The chances come from a
// generator seeded with `seed`, so the same seed and the same bytes give the same faults.
// Single-threaded.
#ifndef NEXOSIM_FAULTY_LINE_H_
#define NEXOSIM_FAULTY_LINE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "nexosim/frame_forgery.h"

namespace nexosim {

// Chances per byte, each from 0 to 1, but `forge`: per whole frame.
struct LineFaults {
  double forge = 0;
  double drop = 0;
  double damage = 0;
  double duplicate = 0;
  double delay = 0;
  int delay_ms = 0;
  std::chrono::microseconds latency{0};  // not a chance: every transfer takes it
};

class FaultyLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `kind`: the frames the line carries, for `forge`.
  FaultyLine(const LineFaults& faults, uint64_t seed, FrameKind kind);

  // Bytes entering the line at `now`; byte_time is the line time of one byte (0: no pacing).
  void Push(std::span<const uint8_t> bytes, Clock::time_point now, Clock::duration byte_time);

  // Appends to `out` every byte due by `now`; returns when the last of them was due.
  std::optional<Clock::time_point> PopDue(Clock::time_point now, std::vector<uint8_t>& out);

  // When the next byte is due, if any is on the line.
  std::optional<Clock::time_point> NextDue() const;
  bool empty() const { return queue_.empty(); }

 private:
  bool Chance(double probability);
  uint64_t NextRandom();
  void Enqueue(uint8_t byte, Clock::time_point now, Clock::duration extra);

  // Forges, by chance, each whole frame in `bytes`.
  void ForgeFrames(std::span<uint8_t> bytes);

  const LineFaults faults_;
  const FrameKind kind_;
  uint64_t random_state_;
  std::deque<std::pair<Clock::time_point, uint8_t>> queue_;
  Clock::time_point last_due_{};
  Clock::duration byte_time_{};
};

}  // namespace nexosim

#endif  // NEXOSIM_FAULTY_LINE_H_

#include "nexosim/faulty_line.h"

#include <algorithm>

#include "can/splitmix64.h"

namespace nexosim {

FaultyLine::FaultyLine(const LineFaults& faults, uint64_t seed, FrameKind kind)
    : faults_(faults), kind_(kind), random_state_(seed) {}

uint64_t FaultyLine::NextRandom() { return can::SplitMix64(random_state_); }

bool FaultyLine::Chance(double probability) {
  if (probability <= 0) return false;
  return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53 < probability;
}

void FaultyLine::Enqueue(uint8_t byte, Clock::time_point now, Clock::duration extra) {
  last_due_ = std::max(last_due_, now) + byte_time_ + extra;
  queue_.emplace_back(last_due_, byte);
}

void FaultyLine::ForgeFrames(std::span<uint8_t> bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t size = WholeFrameAt(kind_, bytes.subspan(at));
    if (size == 0) {
      ++at;
      continue;
    }
    if (Chance(faults_.forge)) Forge(kind_, bytes.subspan(at, size), NextRandom());
    at += size;
  }
}

void FaultyLine::Push(std::span<const uint8_t> pushed, Clock::time_point now,
                      Clock::duration byte_time) {
  byte_time_ = byte_time;
  std::vector<uint8_t> bytes(pushed.begin(), pushed.end());
  if (faults_.forge > 0) ForgeFrames(bytes);
  const size_t first = queue_.size();
  for (uint8_t byte : bytes) {
    if (Chance(faults_.drop)) continue;
    if (Chance(faults_.damage)) byte ^= static_cast<uint8_t>(1 + NextRandom() % 255);
    const Clock::duration extra = Chance(faults_.delay)
                                      ? Clock::duration(std::chrono::milliseconds(faults_.delay_ms))
                                      : Clock::duration::zero();
    Enqueue(byte, now, extra);
    if (Chance(faults_.duplicate)) Enqueue(byte, now, Clock::duration::zero());
  }
  if (faults_.latency > Clock::duration::zero()) {
    for (size_t i = first; i < queue_.size(); ++i) queue_[i].first = last_due_ + faults_.latency;
  }
}

std::optional<FaultyLine::Clock::time_point> FaultyLine::PopDue(Clock::time_point now,
                                                                std::vector<uint8_t>& out) {
  std::optional<Clock::time_point> last;
  while (!queue_.empty() && queue_.front().first <= now) {
    last = queue_.front().first;
    out.push_back(queue_.front().second);
    queue_.pop_front();
  }
  return last;
}

std::optional<FaultyLine::Clock::time_point> FaultyLine::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().first;
}

}  // namespace nexosim

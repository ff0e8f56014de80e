#include "nexosim/faulty_line.h"

#include <gtest/gtest.h>

#include <numeric>

namespace nexosim {
namespace {

using Clock = FaultyLine::Clock;
using std::chrono::milliseconds;

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

std::vector<uint8_t> PassAll(const LineFaults& faults, uint64_t seed,
                             const std::vector<uint8_t>& bytes) {
  FaultyLine line(faults, seed, FrameKind::kRequests);
  const Clock::time_point start = Clock::now();
  line.Push(bytes, start, Clock::duration::zero());
  std::vector<uint8_t> out;
  line.PopDue(start + std::chrono::hours(1), out);
  return out;
}

TEST(FaultyLineTest, WithoutFaultsBytesPassAtOnceAndInOrder) {
  FaultyLine line({}, 1, FrameKind::kRequests);
  const Clock::time_point now = Clock::now();
  line.Push(Counting(100), now, Clock::duration::zero());
  std::vector<uint8_t> out;
  line.PopDue(now, out);
  EXPECT_EQ(out, Counting(100));
  EXPECT_TRUE(line.empty());
}

struct FaultCase {
  const char* name;
  LineFaults faults;
  bool (*holds)(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out);
};

TEST(FaultyLineTest, EachFaultDoesWhatItSaysAtAboutItsRate) {
  const std::vector<uint8_t> in = Counting(200);
  const FaultCase cases[] = {
      {"drop all", {.drop = 1}, [](auto&, auto& out) { return out.empty(); }},
      {"duplicate all",
       {.duplicate = 1},
       [](auto& in, auto& out) {
         if (out.size() != 2 * in.size()) return false;
         for (size_t i = 0; i < in.size(); ++i) {
           if (out[2 * i] != in[i] || out[2 * i + 1] != in[i]) return false;
         }
         return true;
       }},
      {"damage all",
       {.damage = 1},
       [](auto& in, auto& out) {
         if (out.size() != in.size()) return false;
         for (size_t i = 0; i < in.size(); ++i) {
           if (out[i] == in[i]) return false;
         }
         return true;
       }},
      {"damage a tenth",
       {.damage = 0.1},
       [](auto& in, auto& out) {
         size_t changed = 0;
         for (size_t i = 0; i < in.size(); ++i) changed += out[i] != in[i];
         return changed > 5 && changed < 40;
       }},
      {"delay keeps every byte and the order",
       {.delay = 0.3, .delay_ms = 5},
       [](auto& in, auto& out) { return out == in; }},
  };
  for (const FaultCase& c : cases) {
    EXPECT_TRUE(c.holds(in, PassAll(c.faults, 42, in))) << c.name;
  }
}

TEST(FaultyLineTest, TheSameSeedGivesTheSameFaults) {
  const LineFaults faults = {.drop = 0.1, .damage = 0.1, .duplicate = 0.1};
  const std::vector<uint8_t> in = Counting(200);
  EXPECT_EQ(PassAll(faults, 7, in), PassAll(faults, 7, in));
  EXPECT_NE(PassAll(faults, 7, in), PassAll(faults, 8, in));
}

TEST(FaultyLineTest, DelayedAndPacedBytesBecomeDueLater) {
  const Clock::time_point start = Clock::now();
  FaultyLine delayed({.delay = 1, .delay_ms = 50}, 1, FrameKind::kRequests);
  delayed.Push(Counting(1), start, Clock::duration::zero());
  std::vector<uint8_t> out;
  delayed.PopDue(start + milliseconds(49), out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(delayed.NextDue(), start + milliseconds(50));

  FaultyLine paced({}, 1, FrameKind::kRequests);
  paced.Push(Counting(10), start, milliseconds(1));
  paced.PopDue(start + milliseconds(4), out);
  EXPECT_EQ(out.size(), 4u) << "one byte per millisecond";
  EXPECT_EQ(paced.NextDue(), start + milliseconds(5));
}

TEST(FaultyLineTest, WithLatencyATransferArrivesWholeThatLongAfterItsLastByte) {
  const Clock::time_point start = Clock::now();
  FaultyLine line({.latency = milliseconds(3)}, 1, FrameKind::kRequests);
  line.Push(Counting(4), start, milliseconds(1));
  std::vector<uint8_t> out;
  line.PopDue(start + milliseconds(6), out);
  EXPECT_TRUE(out.empty()) << "the last byte's line time ends at 4 ms, then 3 ms of latency";
  line.PopDue(start + milliseconds(7), out);
  EXPECT_EQ(out, Counting(4));
  // The next transfer's bytes take their line time after the first one's, not after its latency.
  line.Push(Counting(1), start + milliseconds(4), milliseconds(1));
  EXPECT_EQ(line.NextDue(), start + milliseconds(8));
}

}  // namespace
}  // namespace nexosim

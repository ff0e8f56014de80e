#include "nexosim/bus/bus_peer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace nexosim::bus {
namespace {

struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    near = std::make_unique<BusPeer>(fds[0]);
    far = std::make_unique<BusPeer>(fds[1]);
  }
  std::unique_ptr<BusPeer> near, far;
};

TEST(BusPeerTest, FramesAndHorizonsCrossWithEveryFieldInOrder) {
  Pair pair;
  const std::vector<BusPeer::TimedFrame> sent = {
      {{0x1ABCDEF5, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 0xFF}}, can::Nanos(1799108759549021000)},
      {{0x7FF, false, true, 3, {}}, can::Nanos(1)},
      {{0x6, true, false, 0, {}}, can::Nanos(0x7FFFFFFFFFFFFFFF)},
  };
  EXPECT_FALSE(pair.far->horizon());
  pair.near->SendHorizon(can::Nanos(1799108759549021001));
  for (const auto& timed : sent) pair.near->Send(timed.frame, timed.end);
  pair.near->SendHorizon(can::Nanos(1799108759549020000));  // an older one tells nothing new
  pair.near->SendReset();
  pair.far->SendRunning();
  pair.far->Send(sent[0].frame, sent[0].end);

  ASSERT_TRUE(pair.far->WaitReadable(1000));
  const std::vector<BusPeer::TimedFrame> got = pair.far->Receive();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].frame, sent[i].frame) << i;
    EXPECT_EQ(got[i].end, sent[i].end) << i;
  }
  EXPECT_EQ(pair.far->horizon(), can::Nanos(1799108759549021001));
  EXPECT_FALSE(pair.far->running());
  EXPECT_TRUE(pair.far->TakeReset());
  EXPECT_FALSE(pair.far->TakeReset()) << "once for each reset asked";
  ASSERT_TRUE(pair.near->WaitReadable(1000));
  const std::vector<BusPeer::TimedFrame> back = pair.near->Receive();
  EXPECT_TRUE(pair.near->running());
  EXPECT_FALSE(pair.near->TakeReset());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].frame, sent[0].frame);
  EXPECT_FALSE(pair.near->closed());
}

TEST(BusPeerTest, TheFarSidesEndIsSeenAndSendingThenLosesNothingElse) {
  Pair pair;
  pair.far->Send({0x5, true, false, 1, {9}}, can::Nanos(5));
  pair.far.reset();
  // What came before the end is still taken.
  EXPECT_EQ(pair.near->Receive().size(), 1u);
  EXPECT_TRUE(pair.near->closed());
  pair.near->Send({0x5, true, false, 1, {9}}, can::Nanos(6));
  EXPECT_TRUE(pair.near->Receive().empty());
}

}  // namespace
}  // namespace nexosim::bus

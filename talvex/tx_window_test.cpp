#include "talvex/tx_window.h"

#include <gtest/gtest.h>

namespace talvex {
namespace {

using std::chrono::milliseconds;

const can::CanFrame kA{0x5, true, false, 2, {1, 2}};
const can::CanFrame kB{0x5, true, false, 2, {3, 4}};
constexpr milliseconds kTimeOut{100};

TEST(TxWindowTest, EchoesConfirmTheFramesInTheOrderTheKernelTookThem) {
  TxWindow window(4);
  window.Push(kA, milliseconds(0));
  window.Push(kB, milliseconds(0));
  window.Push(kA, milliseconds(0));
  EXPECT_FALSE(window.Confirm(kB, milliseconds(1))) << "the echo of a frame with one before it";
  EXPECT_TRUE(window.Confirm(kA, milliseconds(1)));
  EXPECT_TRUE(window.Confirm(kB, milliseconds(1)));
  EXPECT_TRUE(window.Confirm(kA, milliseconds(1))) << "frames alike, told apart by their order";
  EXPECT_FALSE(window.Confirm(kA, milliseconds(1))) << "one echo too many";
  EXPECT_TRUE(window.empty());
}

TEST(TxWindowTest, OnceFullItHasRoomAgainOnlyWhenDrainedToHalf) {
  TxWindow window(4);
  for (int i = 0; i < 3; ++i) window.Push(kA, milliseconds(0));
  EXPECT_TRUE(window.has_room());
  EXPECT_EQ(window.to_drain(), 0u);
  window.Push(kB, milliseconds(0));
  EXPECT_FALSE(window.has_room());
  EXPECT_EQ(window.to_drain(), 2u);
  ASSERT_TRUE(window.Confirm(kA, milliseconds(1)));
  EXPECT_FALSE(window.has_room()) << "three of four in flight";
  EXPECT_EQ(window.to_drain(), 1u);
  ASSERT_TRUE(window.Confirm(kA, milliseconds(1)));
  EXPECT_TRUE(window.has_room());
  window.Push(kA, milliseconds(2));
  EXPECT_TRUE(window.has_room()) << "filling again";
  window.Push(kA, milliseconds(2));
  EXPECT_FALSE(window.has_room());

  TxWindow one(1);
  one.Push(kA, milliseconds(0));
  EXPECT_FALSE(one.has_room());
  EXPECT_EQ(one.to_drain(), 1u);
  ASSERT_TRUE(one.Confirm(kA, milliseconds(1)));
  EXPECT_TRUE(one.has_room());
}

TEST(TxWindowTest, TheOldestIsOverdueAWholeTimeOutAfterItWasTakenOrAfterTheEchoBeforeIt) {
  struct Case {
    const char* name;
    milliseconds echo_at;  // of kA, taken at 0; kB was taken at 10
    milliseconds now;
    bool overdue;
  };
  const Case cases[] = {
      {"kB taken after kA's echo: from its take", milliseconds(5), milliseconds(109), false},
      {"... a whole time-out after its take", milliseconds(5), milliseconds(110), true},
      {"kB queued behind kA: from kA's echo", milliseconds(50), milliseconds(149), false},
      {"... a whole time-out after kA's echo", milliseconds(50), milliseconds(150), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxWindow window(4);
    window.Push(kA, milliseconds(0));
    window.Push(kB, milliseconds(10));
    EXPECT_TRUE(window.Overdue(kTimeOut, kTimeOut)) << "kA, with no echo yet";
    ASSERT_TRUE(window.Confirm(kA, c.echo_at));
    EXPECT_EQ(window.Overdue(c.now, kTimeOut), c.overdue);
  }
  EXPECT_FALSE(TxWindow(4).Overdue(milliseconds(1000), kTimeOut)) << "nothing in flight";
}

}  // namespace
}  // namespace talvex

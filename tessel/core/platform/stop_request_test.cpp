#include "tessel/core/platform/stop_request.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace tessel {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Each case runs in a process of its own: the request lasts for the process.
class StopRequestTest : public ::testing::TestWithParam<int> {};

TEST_P(StopRequestTest, FirstSignalIsKeptAndWakesTheDescriptorForGood) {
  CatchStopSignals();
  ASSERT_GE(StopSignalFd(), 0);
  EXPECT_EQ(StopSignal(), 0);
  EXPECT_FALSE(Readable(StopSignalFd()));
  raise(GetParam());
  EXPECT_EQ(StopSignal(), GetParam());
  raise(GetParam() == SIGINT ? SIGTERM : SIGINT);  // a later one changes nothing
  EXPECT_EQ(StopSignal(), GetParam());
  EXPECT_TRUE(Readable(StopSignalFd()));
  EXPECT_TRUE(Readable(StopSignalFd()));  // watching it does not use it up
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequestTest, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const auto& info) { return SignalName(info.param); });

TEST(StopRequestStartTest, IgnoredFromTheStartStaysIgnored) {
  std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
  CatchStopSignals();
  raise(SIGHUP);
  EXPECT_EQ(StopSignal(), 0);
}

TEST(StopRequestStartTest, PendingSinceBeforeTheStartCounts) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  raise(SIGTERM);
  CatchStopSignals();
  EXPECT_EQ(StopSignal(), SIGTERM);
}

TEST(StopRequestPipeTest, SigpipeIsNoStopAndNoDeath) {
  CatchStopSignals();
  raise(SIGPIPE);
  EXPECT_EQ(StopSignal(), 0);
}

}  // namespace
}  // namespace tessel

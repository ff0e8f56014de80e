#include "talvex/adapter_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "can/can_registers.h"
#include "nexosim/bus/candump_reader.h"
#include "talvex/talvex.h"
#include "talvex/testing/fake_adapter.h"
#include "talvex/testing/stderr_capture.h"
#include "talvex/unconfirmed.h"
#include "tests/support/sim_link.h"

namespace talvex {
namespace {

using ::testing::ElementsAre;
using testing::FakeAdapter;

constexpr uint8_t kRate250k[] = {0xC1, 0xBA, 0x07};
// Identifier 0x12345 extended, two data bytes, as a host loads transmit buffer 0.
constexpr uint8_t kTxBuffer0Frame[] = {0x00, 0x09, 0x23, 0x45, 0x02, 0xAB, 0xCD};

class AdapterLinkTest : public ::testing::Test {
 protected:
  void Open(std::shared_ptr<FrameJournal> journal = nullptr) {
    link_ = AdapterLink::Open(adapter_->Line(), std::make_unique<can::SystemClock>(),
                              {"COM2", can::kDefaultOscHz, 100}, std::move(journal));
    ASSERT_NE(link_, nullptr);
  }
  int16_t Write(uint16_t address, std::span<const uint8_t> data) {
    return link_->Write(address, data, 0);
  }
  int16_t WriteByte(uint16_t address, uint8_t value) {
    return Write(address, std::span(&value, 1));
  }
  uint8_t ReadByte(uint16_t address) {
    uint8_t value = 0xEE;
    EXPECT_EQ(link_->Read(address, 1, 0, &value), 1);
    return value;
  }
  void OnTheBus() {
    ASSERT_EQ(Write(can::kBitTiming1, kRate250k), 1);
    ASSERT_EQ(WriteByte(can::kCanControl, can::kModeNormal), 1);
    adapter_->commands.clear();
  }
  void RequestFrame() {
    ASSERT_EQ(Write(can::kTxBuffers[0] + can::kBufferIdentifier, kTxBuffer0Frame), 1);
    ASSERT_EQ(WriteByte(can::kTxBuffers[0], can::kTxRequest), 1);
  }

  std::unique_ptr<FakeAdapter> adapter_ = std::make_unique<FakeAdapter>();
  std::unique_ptr<AdapterLink> link_;
};

TEST_F(AdapterLinkTest, OpeningPutsTheAdapterInAKnownStateAndNeedsAnAnswer) {
  Open();
  EXPECT_THAT(adapter_->commands, ElementsAre("C", "Z0"));

  auto silent = std::make_unique<FakeAdapter>();
  silent->command_answer = "";
  EXPECT_EQ(AdapterLink::Open(std::move(silent), std::make_unique<can::SystemClock>(),
                              {"COM2", can::kDefaultOscHz, 100}, nullptr),
            nullptr);
}

TEST_F(AdapterLinkTest, PlainMemoryAndRegistersReadBackAsInTheSimulator) {
  Open();
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(Write(0x100, bytes), 1);
  std::array<uint8_t, 3> back{};
  EXPECT_EQ(link_->Read(0x100, 3, 0, back.data()), 1);
  EXPECT_THAT(back, ElementsAre(1, 2, 3));
  EXPECT_EQ(ReadByte(can::kCanStatus), can::kModeConfiguration);
}

TEST_F(AdapterLinkTest, FailuresGiveTheirResultsAndLeaveTheBufferAsItWas) {
  Open();
  std::array<uint8_t, 2> buffer = {0xEE, 0xEE};
  EXPECT_EQ(link_->Read(0xFFF, 2, 0, buffer.data()), TALVEX_ERR_REFUSED);
  EXPECT_EQ(Write(0x1000, buffer), TALVEX_ERR_REFUSED);
  const uint8_t odd_rate[] = {0x05, 0xBA, 0x07};
  ASSERT_EQ(Write(can::kBitTiming1, odd_rate), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteByte(can::kCanControl, can::kModeNormal), TALVEX_ERR_REFUSED);
  ::testing::internal::GetCapturedStderr();

  adapter_->lost = true;
  EXPECT_EQ(link_->Read(can::kCanStatus, 1, 0, buffer.data()), TALVEX_ERR_PORT_LOST);
  EXPECT_EQ(WriteByte(can::kCanStatus, 0), TALVEX_ERR_PORT_LOST);
  EXPECT_THAT(buffer, ElementsAre(0xEE, 0xEE));
}

TEST_F(AdapterLinkTest, ARequestGoesToTheAdapterWithTheWriteThatMakesIt) {
  Open();
  OnTheBus();
  adapter_->frame_answer = "";
  RequestFrame();
  EXPECT_THAT(adapter_->commands, ElementsAre("T000123452ABCD"));
}

TEST_F(AdapterLinkTest, AReadThatFindsTheBufferBusyWaitsForTheAdapterAnswer) {
  Open();
  OnTheBus();
  adapter_->answers_only_to_waits = true;
  RequestFrame();
  EXPECT_EQ(ReadByte(can::kTxBuffers[0]) & can::kTxRequest, 0);
}

TEST_F(AdapterLinkTest, ClosingLetsTheRequestedFrameGoAndTheLeaveFinish) {
  Open();
  OnTheBus();
  adapter_->answers_only_to_waits = true;
  RequestFrame();
  ASSERT_EQ(WriteByte(can::kCanControl, 0x40), 1);
  ASSERT_EQ(WriteByte(can::kCanControl, 0x60), 1);
  EXPECT_THAT(adapter_->commands, ElementsAre("T000123452ABCD"));
  EXPECT_EQ(link_->Close(), 1);
  EXPECT_THAT(adapter_->commands, ElementsAre("T000123452ABCD", "C"));
}

TEST_F(AdapterLinkTest, ACloseFailsWhenAFrameTakenFromItsBufferIsNotConfirmedByThen) {
  struct Case {
    const char* name;
    std::string answer;
    int16_t closed;
  };
  const Case kCases[] = {
      {"no answer: it may be on the bus or not", "", UnconfirmedResult(1)},
      {"refused for the whole time-out: the host was told it had gone", "\a", UnconfirmedResult(1)},
      {"confirmed", "z\r", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Open();
    OnTheBus();
    adapter_->frame_answer = c.answer;
    RequestFrame();
    EXPECT_EQ(link_->Close(), c.closed);
  }
}

TEST_F(AdapterLinkTest, ThePortLostMidwayFailsEveryCallAtOnce) {
  Open();
  OnTheBus();
  adapter_->frame_answer = "";
  RequestFrame();
  adapter_->lost = true;
  uint8_t value = 0xEE;
  EXPECT_EQ(link_->Read(can::kTxBuffers[0], 1, 0, &value), TALVEX_ERR_PORT_LOST);
  EXPECT_EQ(value, 0xEE);
  EXPECT_EQ(WriteByte(can::kCanControl, can::kModeConfiguration), TALVEX_ERR_PORT_LOST);
}

TEST_F(AdapterLinkTest, TheJournalHasEveryFrameSentOrReceivedAsACandumpLine) {
  const std::string path = test_support::TempPath("journal.log");
  ASSERT_EQ(setenv("TALVEX_LOG", path.c_str(), 1), 0);
  std::string error;
  std::shared_ptr<FrameJournal> journal = FrameJournal::FromEnvironment(&error);
  ASSERT_NE(journal, nullptr) << error;
  EXPECT_EQ(FrameJournal::FromEnvironment(&error), journal);  // one per process

  Open(journal);
  OnTheBus();
  RequestFrame();
  adapter_->output += "t1232AABB\r";
  ReadByte(can::kCanStatus);

  // Read back while the journal is still open: each line is flushed as it is written.
  std::vector<std::string> frames;
  for (const std::string& line : test_support::Lines(path)) {
    candump::LoggedFrame logged;
    ASSERT_TRUE(nexosim::bus::ParseCandumpLine(line, &logged, &error)) << line << ": " << error;
    frames.push_back(line.substr(line.find(')') + 1));
  }
  EXPECT_THAT(frames, ElementsAre(" slcan0 00012345#ABCD", " slcan0 123#AABB"));
}

// The test runs with TALVEX_TRACE=1.
TEST_F(AdapterLinkTest, TheTraceHasALineForEachCommandAnswerAndReceivedFrame) {
  const std::string trace = test_support::TempPath("adapter.trace");
  {
    testing::StderrCapture capture(trace);
    link_ = AdapterLink::Open(adapter_->Line(), std::make_unique<can::SystemClock>(),
                              {"COM2", can::kDefaultOscHz, 100, 7}, nullptr);
    ASSERT_NE(link_, nullptr);
    OnTheBus();
    adapter_->frame_answers = {"\a"};  // refused once, then confirmed when offered again
    RequestFrame();
    // The fake does not wait, so time passes here until the frame may be offered again.
    for (int reads = 0; reads < 1000 && adapter_->commands.size() < 2; ++reads) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ReadByte(can::kCanStatus);
    }
    ReadByte(can::kCanStatus);
    adapter_->output += "t1231AB\rxyz\r\x01\r";
    ReadByte(can::kCanStatus);
  }
  const std::regex prefix(R"(talvex \d\d:\d\d:\d\d\.\d{6} handle=7 (.*))");
  std::vector<std::string> tails;
  for (const std::string& line : test_support::Lines(trace)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, prefix)) << line;
    tails.push_back(match[1]);
  }
  EXPECT_THAT(tails, ElementsAre("send cmd=C", "recv answer=CR", "send cmd=Z0", "recv answer=CR",
                                 "send cmd=S5", "recv answer=CR", "send cmd=O", "recv answer=CR",
                                 "send cmd=T000123452ABCD", "recv answer=BEL",
                                 "send cmd=T000123452ABCD", "recv answer=z", "recv frame=t1231AB",
                                 "recv unknown=xyz", "recv garbage"));
}

}  // namespace
}  // namespace talvex

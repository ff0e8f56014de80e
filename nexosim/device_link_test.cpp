#include "nexosim/device_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nexosim/plain_memory.h"
#include "wire/wire_codec.h"

namespace nexosim {
namespace {

using Bytes = std::vector<uint8_t>;
using wire::Status;

// Plain memory that counts the accesses made to it.
class CountingMemory : public can::DeviceMemory {
 public:
  bool Read(uint32_t address, std::span<uint8_t> out) override {
    ++reads;
    return memory_.Read(address, out);
  }
  bool Write(uint32_t address, std::span<const uint8_t> data) override {
    ++writes;
    return memory_.Write(address, data);
  }
  int reads = 0;
  int writes = 0;

 private:
  PlainMemory memory_;
};

Bytes Session(uint32_t nonce) {
  Bytes out;
  wire::AppendSessionRequest(nonce, out);
  return out;
}

Bytes Write(uint8_t sequence, uint16_t address, Bytes data) {
  Bytes out;
  wire::AppendWriteRequest(sequence, address, data, out);
  return out;
}

Bytes Read(uint8_t sequence, uint16_t address, uint8_t count) {
  Bytes out;
  wire::AppendReadRequest(sequence, address, count, out);
  return out;
}

struct Answer {
  uint8_t sequence;
  Status status;
  Bytes data;
  bool operator==(const Answer&) const = default;
};

std::vector<Answer> Answers(const Bytes& line) {
  wire::AnswerReader reader;
  reader.Append(line);
  std::vector<Answer> answers;
  while (auto answer = reader.Next()) {
    answers.push_back(
        {answer->sequence, answer->status, Bytes(answer->data.begin(), answer->data.end())});
  }
  return answers;
}

class DeviceLinkTest : public ::testing::Test {
 protected:
  std::vector<Answer> Send(const Bytes& request) {
    Bytes out;
    verdict = link.Receive(request, out);
    link.Idle(out);
    return Answers(out);
  }

  CountingMemory memory;
  DeviceFaults faults;
  DeviceLink link{memory, faults, nullptr};
  DeviceLink::Verdict verdict = DeviceLink::Verdict::kServe;
};

const Answer kWritten1 = {1, Status::kOk, {}};

TEST_F(DeviceLinkTest, ExecutesOnceAndAnswersARepeatFromItsCopy) {
  EXPECT_THAT(Send(Session(0xC0FFEE)),
              ::testing::ElementsAre(
                  Answer{0, Status::kOk, {wire::kProtocolVersion, 0xEE, 0xFF, 0xC0, 0x00}}));
  EXPECT_THAT(Send(Write(1, 0x0F70, {1, 2, 3})), ::testing::ElementsAre(kWritten1));
  EXPECT_THAT(Send(Write(1, 0x0F70, {1, 2, 3})), ::testing::ElementsAre(kWritten1));
  EXPECT_EQ(memory.writes, 1);

  EXPECT_THAT(Send(Read(2, 0x0F70, 3)), ::testing::ElementsAre(Answer{2, Status::kOk, {1, 2, 3}}));
  EXPECT_THAT(Send(Write(2, 0x0F70, {9})), ::testing::ElementsAre(Answer{2, Status::kOk, {}}))
      << "the same sequence number with other content is a new request";
  EXPECT_EQ(memory.writes, 2);
}

TEST_F(DeviceLinkTest, ANewSessionForgetsTheKeptAnswerARepeatedOneDoesNot) {
  Send(Session(1));
  Send(Write(1, 0x100, {7}));
  Send(Session(1));  // the host sending its session request again
  Send(Write(1, 0x100, {7}));
  EXPECT_EQ(memory.writes, 1);

  Send(Session(2));  // a reopened link starts again at sequence 1
  EXPECT_THAT(Send(Write(1, 0x100, {7})), ::testing::ElementsAre(kWritten1));
  EXPECT_EQ(memory.writes, 2);
}

TEST_F(DeviceLinkTest, WithoutASessionNothingIsExecuted) {
  EXPECT_THAT(Send(Write(4, 0x100, {7})),
              ::testing::ElementsAre(Answer{4, Status::kNoSession, {}}));
  EXPECT_EQ(memory.writes, 0);
}

// A host of another version, before or after its own session: told this device's version, and
// nothing it sends is executed; the first version's session request (command 0x01, CRC-16) is no
// frame at all, reported as damage.
TEST_F(DeviceLinkTest, ASessionOfAnotherVersionIsRefusedWithTheDevicesVersion) {
  const Answer refused = {0, Status::kOtherVersion, {wire::kProtocolVersion}};
  Bytes other;
  wire::AppendSessionRequest(5, other, wire::kProtocolVersion + 1);
  EXPECT_THAT(Send(other), ::testing::ElementsAre(refused));
  EXPECT_THAT(Send(Write(1, 0x100, {7})),
              ::testing::ElementsAre(Answer{1, Status::kNoSession, {}}));

  Send(Session(1));
  Send(Write(1, 0x100, {7}));
  EXPECT_THAT(Send(other), ::testing::ElementsAre(refused));
  EXPECT_THAT(Send(Write(2, 0x100, {8})), ::testing::ElementsAre(Answer{2, Status::kNoSession, {}}))
      << "the refusal ends the session it found";
  EXPECT_EQ(memory.writes, 1);

  const Bytes version1_session = {0xA5, 0x00, 0x01, 0x78, 0x56, 0x34, 0x12, 0xBB, 0x74};
  Bytes out;
  link.Receive(version1_session, out);
  link.Stalled(out);
  EXPECT_THAT(Answers(out), ::testing::ElementsAre(Answer{0, Status::kDamagedRequest, {}}));
}

TEST_F(DeviceLinkTest, RefusesRangesOutsideTheMemory) {
  Send(Session(1));
  EXPECT_THAT(Send(Read(1, 0x0FFF, 2)), ::testing::ElementsAre(Answer{1, Status::kRefused, {}}));
  EXPECT_THAT(Send(Write(2, 0x1000, {})), ::testing::ElementsAre(Answer{2, Status::kRefused, {}}));
  EXPECT_THAT(Send(Read(3, 0x0FFF, 1)), ::testing::ElementsAre(Answer{3, Status::kOk, {0}}));
}

TEST_F(DeviceLinkTest, ReportsADamagedRequestOnceAndAWholeOneNever) {
  Send(Session(1));
  Bytes damaged = Write(1, 0x100, {7});
  damaged[6] ^= 0xFF;
  const Answer report = {0, Status::kDamagedRequest, {}};
  EXPECT_THAT(Send(damaged), ::testing::ElementsAre(report));
  Bytes out;
  link.Idle(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(memory.writes, 0);

  Bytes both = damaged;
  Bytes whole = Write(1, 0x100, {7});
  both.insert(both.end(), whole.begin(), whole.end());
  EXPECT_THAT(Send(both), ::testing::ElementsAre(kWritten1));
}

TEST_F(DeviceLinkTest, ARequestWhoseBytesStopIsReportedOnceTheLineIsQuiet) {
  Send(Session(1));
  const Bytes whole = Write(1, 0x100, {7, 8});
  const Bytes read = Read(1, 0x100, 1);  // one byte short of it is less than a frame of garbage
  const Answer report = {0, Status::kDamagedRequest, {}};
  struct Case {
    const char* name;
    Bytes line;
  };
  const Case cases[] = {
      {"a byte of the data dropped", Bytes(whole.begin(), whole.end() - 1)},
      {"the start byte of a read dropped", Bytes(read.begin() + 1, read.end())},
      {"one stray byte", Bytes{0x13}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Send(c.line), ::testing::IsEmpty()) << c.name << ": bytes may still come";
    ASSERT_TRUE(link.unframed()) << c.name;
    Bytes out;
    link.Stalled(out);
    EXPECT_THAT(Answers(out), ::testing::ElementsAre(report)) << c.name;
    EXPECT_FALSE(link.unframed()) << c.name;
  }
  EXPECT_THAT(Send(whole), ::testing::ElementsAre(kWritten1)) << "the request sent again";
  EXPECT_FALSE(link.unframed());
  EXPECT_EQ(memory.writes, 1);
}

struct FaultCase {
  const char* name;
  DeviceFaults faults;
  // Answers seen for writes 1 to 4 (sequence 1 to 4), the last sent twice.
  std::vector<std::vector<Answer>> answers;
  int writes;
  bool closes;
};

TEST(DeviceLinkFaultsTest, RequestCountingFaults) {
  auto ok = [](uint8_t sequence) { return std::vector<Answer>{{sequence, Status::kOk, {}}}; };
  auto none = std::vector<Answer>{};
  auto no_session = [](uint8_t sequence) {
    return std::vector<Answer>{{sequence, Status::kNoSession, {}}};
  };
  const FaultCase cases[] = {
      {"none", {}, {ok(1), ok(2), ok(3), ok(4), ok(4)}, 4, false},
      {"stop after 2", {.stop_after = 2}, {ok(1), ok(2), none, none, none}, 2, false},
      {"close after 3", {.close_after = 3}, {ok(1), ok(2), ok(3), none, none}, 3, true},
      {"drop answer 4", {.drop_answer = 4}, {ok(1), ok(2), ok(3), none, ok(4)}, 4, false},
      {"restart before 3",
       {.restart_before = 3},
       {ok(1), ok(2), no_session(3), no_session(4), no_session(4)},
       2,
       false},
      {"restart after 2",
       {.restart_after = 2},
       {ok(1), none, no_session(3), no_session(4), no_session(4)},
       2,
       false},
  };
  for (const FaultCase& c : cases) {
    CountingMemory memory;
    DeviceLink link(memory, c.faults, nullptr);
    Bytes out;
    link.Receive(Session(1), out);
    bool closed = false;
    const uint8_t sequences[] = {1, 2, 3, 4, 4};
    for (size_t i = 0; i < std::size(sequences); ++i) {
      out.clear();
      closed = closed || link.Receive(Write(sequences[i], 0x10, {sequences[i]}), out) ==
                             DeviceLink::Verdict::kClosePort;
      if (closed) out.clear();
      EXPECT_EQ(Answers(out), c.answers[i]) << c.name << ", request " << i + 1;
    }
    EXPECT_EQ(memory.writes, c.writes) << c.name;
    EXPECT_EQ(closed, c.closes) << c.name;
  }
}

}  // namespace
}  // namespace nexosim

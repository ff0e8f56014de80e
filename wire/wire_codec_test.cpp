#include "wire/wire_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "wire/crc16.h"

namespace wire {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

TEST(Crc16Test, IsCcittFalse) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0x29B1);
}

// The frames of docs/wire-protocol.md, byte for byte.
struct GoldenFrame {
  const char* name;
  std::function<void(Bytes&)> append;
  Bytes bytes;
};

const Bytes kThreeBytes = {0x01, 0x02, 0x03};

const GoldenFrame kRequests[] = {
    {"read 1 byte at 0x0F74",
     [](Bytes& out) { AppendReadRequest(1, 0x0F74, 1, out); },
     {0xA5, 0x01, 0x08, 0x74, 0x0F, 0x01, 0xDA, 0x2E, 0xB4}},
    {"write 3 bytes at 0x0F70",
     [](Bytes& out) { AppendWriteRequest(2, 0x0F70, kThreeBytes, out); },
     {0xA5, 0x02, 0x09, 0x70, 0x0F, 0x03, 0xCF, 0x01, 0x02, 0x03, 0xD7, 0x2E}},
    {"open session",
     [](Bytes& out) { AppendSessionRequest(0x12345678, out); },
     {0xA5, 0x00, 0x01, 0x78, 0x56, 0x34, 0x12, 0xBB, 0x74}},
};

const GoldenFrame kAnswers[] = {
    {"read answered",
     [](Bytes& out) { AppendAnswer(1, Status::kOk, Bytes{0x42}, out); },
     {0x5A, 0x01, 0x00, 0x01, 0x42, 0xC3, 0xA9}},
    {"write answered",
     [](Bytes& out) { AppendAnswer(2, Status::kOk, {}, out); },
     {0x5A, 0x02, 0x00, 0x00, 0xFC, 0xA2}},
    {"refused",
     [](Bytes& out) { AppendAnswer(2, Status::kRefused, {}, out); },
     {0x5A, 0x02, 0x01, 0x00, 0xCD, 0x91}},
    {"no session",
     [](Bytes& out) { AppendAnswer(7, Status::kNoSession, {}, out); },
     {0x5A, 0x07, 0x02, 0x00, 0x6E, 0x2F}},
    {"damaged request",
     [](Bytes& out) { AppendAnswer(kSessionSequence, Status::kDamagedRequest, {}, out); },
     {0x5A, 0x00, 0x03, 0x00, 0xCF, 0x99}},
    {"module stuck",
     [](Bytes& out) { AppendAnswer(kSessionSequence, Status::kModuleStuck, {}, out); },
     {0x5A, 0x00, 0x05, 0x00, 0x69, 0x33}},
    {"session opened",
     [](Bytes& out) { AppendSessionAnswer(0x12345678, out); },
     {0x5A, 0x00, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12, 0x32, 0xA8}},
};

TEST(WireCodecTest, EncodesTheDocumentedBytes) {
  for (std::span<const GoldenFrame> table :
       {std::span<const GoldenFrame>(kRequests), std::span<const GoldenFrame>(kAnswers)}) {
    for (const GoldenFrame& golden : table) {
      Bytes out = {0xEE};  // appends after what is there
      golden.append(out);
      Bytes expected = {0xEE};
      expected.insert(expected.end(), golden.bytes.begin(), golden.bytes.end());
      EXPECT_THAT(out, ElementsAreArray(expected)) << golden.name;
      EXPECT_TRUE(CrcMatches(golden.bytes)) << golden.name;
    }
  }
}

TEST(WireCodecTest, FrameSizeIsKnownFromTheHeader) {
  for (const GoldenFrame& golden : kRequests) {
    EXPECT_EQ(RequestFrameSize(golden.bytes), golden.bytes.size()) << golden.name;
    EXPECT_EQ(RequestFrameSize(std::span(golden.bytes).first(2)), std::nullopt) << golden.name;
  }
  for (const GoldenFrame& golden : kAnswers) {
    EXPECT_EQ(AnswerFrameSize(golden.bytes), golden.bytes.size()) << golden.name;
    EXPECT_EQ(AnswerFrameSize(std::span(golden.bytes).first(3)), std::nullopt) << golden.name;
  }
  EXPECT_EQ(RequestFrameSize(Bytes{0xA5, 0x01, 0x07}), 0u) << "unknown command";
  EXPECT_EQ(AnswerFrameSize(Bytes{0x5A, 0x01, 0x04, 0x00}), 0u) << "unknown status";
  EXPECT_EQ(AnswerFrameSize(Bytes{0x5A, 0x01, 0x06, 0x00}), 0u) << "unknown status";
  EXPECT_EQ(RequestFrameSize(Bytes{0xA5, 0x01, 0x09, 0x00, 0x00, 0x03}), std::nullopt)
      << "a write's size needs its header check";
  Bytes damaged_count = kRequests[1].bytes;
  damaged_count[5] = 0xF0;
  EXPECT_EQ(RequestFrameSize(damaged_count), 0u) << "the header check guards the count";
}

TEST(WireCodecTest, DecodesRequests) {
  RequestFrame read = DecodeRequest(kRequests[0].bytes);
  EXPECT_EQ(read.sequence, 1);
  EXPECT_EQ(read.command, Command::kReadData);
  EXPECT_EQ(read.address, 0x0F74);
  EXPECT_EQ(read.count, 1);
  EXPECT_TRUE(read.data.empty());
  EXPECT_EQ(read.crc, 0xB42E);

  RequestFrame write = DecodeRequest(kRequests[1].bytes);
  EXPECT_EQ(write.command, Command::kWriteData);
  EXPECT_EQ(write.address, 0x0F70);
  EXPECT_EQ(write.count, 3);
  EXPECT_THAT(write.data, ElementsAreArray(kThreeBytes));

  RequestFrame session = DecodeRequest(kRequests[2].bytes);
  EXPECT_EQ(session.command, Command::kOpenSession);
  EXPECT_EQ(session.sequence, kSessionSequence);
  EXPECT_EQ(session.nonce, 0x12345678u);
}

TEST(WireCodecTest, DecodesAnswers) {
  AnswerFrame read = DecodeAnswer(kAnswers[0].bytes);
  EXPECT_EQ(read.sequence, 1);
  EXPECT_EQ(read.status, Status::kOk);
  EXPECT_THAT(read.data, ElementsAreArray(Bytes{0x42}));

  AnswerFrame refused = DecodeAnswer(kAnswers[2].bytes);
  EXPECT_EQ(refused.status, Status::kRefused);
  EXPECT_TRUE(refused.data.empty());

  EXPECT_EQ(ReadNonce(DecodeAnswer(kAnswers[6].bytes).data), 0x12345678u);
}

TEST(WireCodecTest, LargestFramesKeepTheirCount) {
  const Bytes data(kMaxCount, 0xA5);  // start bytes inside data need no escaping
  Bytes request;
  AppendWriteRequest(9, 0x0F01, data, request);
  ASSERT_EQ(request.size(), kMaxRequestSize);
  EXPECT_EQ(RequestFrameSize(request), kMaxRequestSize);
  EXPECT_THAT(DecodeRequest(request).data, ElementsAreArray(data));

  Bytes answer;
  AppendAnswer(9, Status::kOk, data, answer);
  ASSERT_EQ(answer.size(), kMaxAnswerSize);
  EXPECT_THAT(DecodeAnswer(answer).data, ElementsAreArray(data));
}

TEST(WireCodecTest, DataFrameTakesAtMost60BytesOnTheLine) {
  // The three requests of one CAN data frame: status read, 13-byte buffer write, request bit.
  const size_t total = ReadRequestSize() + AnswerSize(1) + WriteRequestSize(13) + AnswerSize(0) +
                       WriteRequestSize(1) + AnswerSize(0);
  EXPECT_LE(total, 60u);
}

}  // namespace
}  // namespace wire

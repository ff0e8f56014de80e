#include "wire/wire_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "wire/crc16.h"
#include "wire/crc32.h"

namespace wire {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

TEST(CheckTest, CheckValuesOfTheDocumentedCrcs) {
  const std::string check = "123456789";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size());
  EXPECT_EQ(Crc32c(bytes), 0xE3069283u);
  EXPECT_EQ(Crc16(bytes), 0x29B1);
  EXPECT_EQ(Crc8(bytes), 0xF4);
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
     {0xA5, 0x01, 0x08, 0x74, 0x0F, 0x01, 0xDA, 0xE8, 0xDC, 0x8A, 0x74}},
    {"write 3 bytes at 0x0F70",
     [](Bytes& out) { AppendWriteRequest(2, 0x0F70, kThreeBytes, out); },
     {0xA5, 0x02, 0x09, 0x70, 0x0F, 0x03, 0xCF, 0x01, 0x02, 0x03, 0x88, 0xFD, 0xAE, 0xAF}},
    {"open session",
     [](Bytes& out) { AppendSessionRequest(0x12345678, out); },
     {0xA5, 0x00, 0x02, 0x02, 0x78, 0x56, 0x34, 0x12, 0xC2, 0x43, 0xE4, 0xEA}},
};

const GoldenFrame kAnswers[] = {
    {"read answered",
     [](Bytes& out) { AppendAnswer(1, Status::kOk, Bytes{0x42}, out); },
     {0x5A, 0x01, 0x00, 0x01, 0x42, 0x43, 0x14, 0xC0, 0x26}},
    {"write answered",
     [](Bytes& out) { AppendAnswer(2, Status::kOk, {}, out); },
     {0x5A, 0x02, 0x00, 0x00, 0x77, 0xF1, 0x0B, 0x2F}},
    {"refused",
     [](Bytes& out) { AppendAnswer(2, Status::kRefused, {}, out); },
     {0x5A, 0x02, 0x01, 0x00, 0x00, 0x69, 0xA9, 0x3C}},
    {"no session",
     [](Bytes& out) { AppendAnswer(7, Status::kNoSession, {}, out); },
     {0x5A, 0x07, 0x02, 0x00, 0xFD, 0xF7, 0xD1, 0x33}},
    {"damaged request",
     [](Bytes& out) { AppendAnswer(kSessionSequence, Status::kDamagedRequest, {}, out); },
     {0x5A, 0x00, 0x03, 0x00, 0xE3, 0x0B, 0x83, 0x54}},
    {"session opened",
     [](Bytes& out) { AppendSessionAnswer(0x12345678, out); },
     {0x5A, 0x00, 0x00, 0x05, 0x02, 0x78, 0x56, 0x34, 0x12, 0x88, 0x67, 0xBB, 0x5B}},
    {"other version",
     [](Bytes& out) { AppendOtherVersionAnswer(kProtocolVersion, out); },
     {0x5A, 0x00, 0x04, 0x01, 0x02, 0x5D, 0x07, 0x20, 0x24}},
    {"module stuck",
     [](Bytes& out) { AppendAnswer(kSessionSequence, Status::kModuleStuck, {}, out); },
     {0x5A, 0x00, 0x05, 0x00, 0xD1, 0x5A, 0x4C, 0x3D}},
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
  EXPECT_EQ(RequestFrameSize(Bytes{0xA5, 0x00, 0x01}), 0u) << "the first version's session";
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
  EXPECT_EQ(read.crc, 0x748ADCE8u);

  RequestFrame write = DecodeRequest(kRequests[1].bytes);
  EXPECT_EQ(write.command, Command::kWriteData);
  EXPECT_EQ(write.address, 0x0F70);
  EXPECT_EQ(write.count, 3);
  EXPECT_THAT(write.data, ElementsAreArray(kThreeBytes));

  RequestFrame session = DecodeRequest(kRequests[2].bytes);
  EXPECT_EQ(session.command, Command::kOpenSession);
  EXPECT_EQ(session.sequence, kSessionSequence);
  EXPECT_EQ(session.version, kProtocolVersion);
  EXPECT_EQ(session.nonce, 0x12345678u);

  Bytes other;
  AppendSessionRequest(0x12345678, other, 7);
  EXPECT_EQ(DecodeRequest(other).version, 7);
}

TEST(WireCodecTest, DecodesAnswers) {
  AnswerFrame read = DecodeAnswer(kAnswers[0].bytes);
  EXPECT_EQ(read.sequence, 1);
  EXPECT_EQ(read.status, Status::kOk);
  EXPECT_THAT(read.data, ElementsAreArray(Bytes{0x42}));

  AnswerFrame refused = DecodeAnswer(kAnswers[2].bytes);
  EXPECT_EQ(refused.status, Status::kRefused);
  EXPECT_TRUE(refused.data.empty());

  AnswerFrame session = DecodeAnswer(kAnswers[5].bytes);
  ASSERT_EQ(session.data.size(), kSessionAnswerCount);
  EXPECT_EQ(session.data[0], kProtocolVersion);
  EXPECT_EQ(ReadNonce(session.data.subspan(1)), 0x12345678u);

  AnswerFrame other = DecodeAnswer(kAnswers[6].bytes);
  EXPECT_EQ(other.status, Status::kOtherVersion);
  EXPECT_THAT(other.data, ElementsAreArray(Bytes{kProtocolVersion}));

  AnswerFrame stuck = DecodeAnswer(kAnswers[7].bytes);
  EXPECT_EQ(stuck.status, Status::kModuleStuck);
  EXPECT_TRUE(stuck.data.empty());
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

TEST(WireCodecTest, DataFrameTakesAtMost72BytesOnTheLine) {
  // The three requests of one CAN data frame: status read, 13-byte buffer write, request bit;
  // six frames of a 32-bit check each.
  const size_t total = ReadRequestSize() + AnswerSize(1) + WriteRequestSize(13) + AnswerSize(0) +
                       WriteRequestSize(1) + AnswerSize(0);
  EXPECT_LE(total, 72u);
}

// Every damage of up to 32 bits in one run (a byte, or up to four neighbours) of a golden frame
// is found by its CRC, wherever it lies after the start byte.
TEST(WireCodecTest, EveryBurstOfUpTo32BitsIsFound) {
  for (std::span<const GoldenFrame> table :
       {std::span<const GoldenFrame>(kRequests), std::span<const GoldenFrame>(kAnswers)}) {
    for (const GoldenFrame& golden : table) {
      for (size_t at = kStartSize; at < golden.bytes.size(); ++at) {
        for (uint32_t pattern :
             {0x1u, 0x80u, 0xFFu, 0x8001u, 0xFFFFFFu, 0x80000001u, 0xFFFFFFFFu}) {
          Bytes damaged = golden.bytes;
          for (size_t i = 0; i < 4 && at + i < damaged.size(); ++i) {
            damaged[at + i] ^= static_cast<uint8_t>(pattern >> (8 * i));
          }
          if (damaged == golden.bytes) continue;
          EXPECT_FALSE(CrcMatches(damaged)) << golden.name << " at " << at << " " << pattern;
        }
      }
    }
  }
}

}  // namespace
}  // namespace wire

#include "slcan/slcan_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace slcan {
namespace {

can::CanFrame Frame(uint32_t id, bool extended, bool remote, std::vector<uint8_t> data,
                    uint8_t remote_length = 0) {
  can::CanFrame frame;
  frame.id = id;
  frame.extended = extended;
  frame.remote = remote;
  frame.length = remote ? remote_length : static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size(); ++i) frame.data[i] = data[i];
  return frame;
}

// Designated initializers would leave members out, which -Wextra warns of.
Command Of(CommandKind kind) {
  Command command;
  command.kind = kind;
  return command;
}

Command Rate(uint8_t code) {
  Command command = Of(CommandKind::kSetRate);
  command.rate_code = code;
  return command;
}

Command Timing(uint8_t btr0, uint8_t btr1) {
  Command command = Of(CommandKind::kSetTiming);
  command.btr0 = btr0;
  command.btr1 = btr1;
  return command;
}

Command Timestamps(bool on) {
  Command command = Of(CommandKind::kTimestamps);
  command.timestamps = on;
  return command;
}

Command FrameCommand(can::CanFrame frame) {
  Command command = Of(CommandKind::kFrame);
  command.frame = frame;
  return command;
}

struct GoldenCommand {
  const char* line;  // without CR
  Command command;
};

const GoldenCommand kCommands[] = {
    {"S0", Rate(0)},
    {"S5", Rate(5)},
    {"S8", Rate(8)},
    {"s031C", Timing(0x03, 0x1C)},
    {"O", Of(CommandKind::kOpen)},
    {"C", Of(CommandKind::kClose)},
    {"F", Of(CommandKind::kReadStatus)},
    {"V", Of(CommandKind::kVersion)},
    {"N", Of(CommandKind::kSerialNumber)},
    {"Z0", Timestamps(false)},
    {"Z1", Timestamps(true)},
    {"t1230", FrameCommand(Frame(0x123, false, false, {}))},
    {"t7FF811223344556677FF",
     FrameCommand(Frame(0x7FF, false, false, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xFF}))},
    {"T1FFFFFFF2ABCD", FrameCommand(Frame(0x1FFFFFFF, true, false, {0xAB, 0xCD}))},
    {"T000000000", FrameCommand(Frame(0, true, false, {}))},
    {"r0014", FrameCommand(Frame(0x001, false, true, {}, 4))},
    {"R123456788", FrameCommand(Frame(0x12345678, true, true, {}, 8))},
};

TEST(SlcanCodecTest, CommandsBuildAndParseAsTheirGoldenLines) {
  for (const auto& golden : kCommands) {
    SCOPED_TRACE(golden.line);
    std::string out = "x";
    AppendCommand(golden.command, out);
    EXPECT_EQ(out, std::string("x") + golden.line + "\r");
    EXPECT_EQ(ParseCommand(golden.line), golden.command);
  }
}

TEST(SlcanCodecTest, CommandsTakeLowerCaseHex) {
  EXPECT_EQ(ParseCommand("t7ff1ab"), FrameCommand(Frame(0x7FF, false, false, {0xAB})));
  EXPECT_EQ(ParseCommand("s0a1c"), Timing(0x0A, 0x1C));
}

TEST(SlcanCodecTest, MalformedCommandsAreRefused) {
  const char* const kBad[] = {
      "",             // empty
      "S9",           // no such rate
      "S",            // rate missing
      "S55",          // too long
      "s031",         // timing too short
      "s031CX",       // too long
      "s0G1C",        // not hex
      "Z2",           // neither on nor off
      "Z",            // a reply, not a command
      "O1",           // trailing text
      "Cx",           //
      "X",            // unknown letter
      "t800",         // standard identifier beyond 11 bits
      "T200000000",   // extended identifier beyond 29 bits
      "t1239",        // length beyond 8
      "t123",         // length missing
      "t12",          // identifier cut
      "t1232AA",      // data cut
      "t1231AABB",    // data beyond length
      "t1231AA1234",  // a time stamp has no place in a command
      "t1231GG",      // data not hex
      "r1231AA",      // a remote frame carries no data
  };
  for (const char* line : kBad) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseCommand(line), std::nullopt);
  }
}

struct GoldenReply {
  const char* bytes;  // as on the line
  Reply reply;
};

Reply Of(ReplyKind kind) {
  Reply reply;
  reply.kind = kind;
  return reply;
}

Reply Sent(bool extended) {
  Reply reply = Of(ReplyKind::kSent);
  reply.extended = extended;
  return reply;
}

Reply Status(uint8_t flags) {
  Reply reply = Of(ReplyKind::kStatus);
  reply.flags = flags;
  return reply;
}

Reply Info(ReplyKind kind, const char* text) {
  Reply reply = Of(kind);
  reply.text = text;
  return reply;
}

Reply FrameReply(can::CanFrame frame, std::optional<uint16_t> timestamp = std::nullopt) {
  Reply reply = Of(ReplyKind::kFrame);
  reply.frame = frame;
  reply.timestamp_ms = timestamp;
  return reply;
}

const GoldenReply kReplies[] = {
    {"\r", Of(ReplyKind::kOk)},
    {"\a", Of(ReplyKind::kError)},
    {"z\r", Sent(false)},
    {"Z\r", Sent(true)},
    {"F00\r", Status(0x00)},
    {"FA5\r", Status(0xA5)},
    {"V1013\r", Info(ReplyKind::kVersion, "1013")},
    {"NA123\r", Info(ReplyKind::kSerialNumber, "A123")},
    {"t1232AABB\r", FrameReply(Frame(0x123, false, false, {0xAA, 0xBB}))},
    {"t1232AABB1F40\r", FrameReply(Frame(0x123, false, false, {0xAA, 0xBB}), 0x1F40)},
    {"T0000ABCD0EA5F\r", FrameReply(Frame(0xABCD, true, false, {}), 0xEA5F)},
    {"r7FF3\r", FrameReply(Frame(0x7FF, false, true, {}, 3))},
    {"R1FFFFFFF00000\r", FrameReply(Frame(0x1FFFFFFF, true, true, {}, 0), 0x0000)},
};

TEST(SlcanCodecTest, RepliesBuildAndParseAsTheirGoldenBytes) {
  for (const auto& golden : kReplies) {
    SCOPED_TRACE(golden.bytes);
    std::string out;
    AppendReply(golden.reply, out);
    EXPECT_EQ(out, golden.bytes);
    if (golden.reply.kind == ReplyKind::kError) continue;  // a bell, not a line
    const std::string line(golden.bytes, out.size() - 1);
    EXPECT_EQ(ParseReply(line), golden.reply);
  }
}

TEST(SlcanCodecTest, MalformedRepliesAreRefused) {
  const char* const kBad[] = {
      "zz",                  // trailing text
      "Z1",                  // a command, not a reply
      "F0",                  // flags cut
      "F000",                // too long
      "FGG",                 // not hex
      "V",                   // version text missing
      "N",                   //
      "V12 3",               // space inside
      "V12345678901234567",  // longer than any adapter's
      "t1232AABB1F4",        // time stamp cut
      "t1232AABB1F400",      // time stamp too long
      "t1232AABBXXXX",       // time stamp not hex
      "?",                   //
  };
  for (const char* line : kBad) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseReply(line), std::nullopt);
  }
}

TEST(SlcanCodecTest, StandardRatesHaveTheirDigits) {
  for (uint8_t code = 0; code < kStandardRates.size(); ++code) {
    EXPECT_EQ(RateCode(kStandardRates[code]), code);
  }
  for (uint32_t rate : {0u, 9'999u, 83'333u, 250'001u, 2'000'000u}) {
    EXPECT_EQ(RateCode(rate), std::nullopt) << rate;
  }
}

}  // namespace
}  // namespace slcan

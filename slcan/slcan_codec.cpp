/*
 * Converts commands, replies and CAN frames to their ASCII lines and back, keeping nothing between
 * calls. The append side adds to the end of the caller's string and does not check its input; the
 * parse side gives std::nullopt unless the whole line fits. AppendFrame leaves the line ending to
 * AppendCommand and AppendReply, so that a time stamp can still follow the data. ParseCommand and
 * ParseReply choose by the first letter and hand frame lines to ParseFrame, but only ParseReply
 * lets it accept a time stamp.
 */
#include "slcan/slcan_codec.h"

#include <algorithm>

#include "digits/hex_digit.h"

namespace slcan {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kStandardIdDigits = 3;
constexpr size_t kExtendedIdDigits = 8;
constexpr size_t kTimestampDigits = 4;
// Version and serial number texts are four characters on most adapters; a few say more.
constexpr size_t kMaxInfoText = 16;

// Writes exactly `digits` digits, highest first, padded with zeros; bits above them are dropped.
// 0x1F in three digits is shifted by 8, 4 and 0, giving 01F. Testing before the decrement lets the
// unsigned index reach 0 and still end the loop.
void AppendHex(uint32_t value, size_t digits, std::string& out) {
  for (size_t i = digits; i-- > 0;) out.push_back(kHexDigits[(value >> (4 * i)) & 0xF]);
}

// The value of `text`, all hex digits, or std::nullopt.
std::optional<uint32_t> ParseHex(std::string_view text) {
  // Empty text gives 0, and past eight digits the highest are shifted out unnoticed, so callers
  // fix the length before calling.
  uint32_t value = 0;
  for (char c : text) {
    const auto digit = digits::HexDigitValue(c);
    if (!digit) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(*digit);
  }
  return value;
}

// Bytes from 0x80 up fail whether char is signed (negative, so not above the space) or unsigned
// (not below 0x7F).
bool IsInfoText(std::string_view text) {
  return !text.empty() && text.size() <= kMaxInfoText &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

char FrameLetter(const can::CanFrame& frame) {
  if (frame.remote) return frame.extended ? 'R' : 'r';
  return frame.extended ? 'T' : 't';
}

}  // namespace

std::optional<uint8_t> RateCode(uint32_t bit_rate) {
  // The position found is the digit itself: 500000 stands at index 6, so its code is 6.
  const auto it = std::find(kStandardRates.begin(), kStandardRates.end(), bit_rate);
  if (it == kStandardRates.end()) return std::nullopt;
  return static_cast<uint8_t>(it - kStandardRates.begin());
}

// Standard identifier 0x123 with bytes AA BB becomes t1232AABB. The length must be a single digit,
// as it is written as one character and also bounds the reads from the data.
void AppendFrame(const can::CanFrame& frame, std::string& out) {
  out.push_back(FrameLetter(frame));
  AppendHex(frame.id, frame.extended ? kExtendedIdDigits : kStandardIdDigits, out);
  out.push_back(static_cast<char>('0' + frame.length));
  // A remote frame states a length but carries no bytes: identifier 1 with length 4 ends here as
  // r0014.
  if (frame.remote) return;
  for (uint8_t i = 0; i < frame.length; ++i) AppendHex(frame.data[i], 2, out);
}

std::optional<can::CanFrame> ParseFrame(std::string_view line, std::optional<uint16_t>* timestamp) {
  if (line.empty()) return std::nullopt;
  can::CanFrame frame;
  switch (line[0]) {
    case 't':
      break;
    case 'T':
      frame.extended = true;
      break;
    case 'r':
      frame.remote = true;
      break;
    case 'R':
      frame.extended = frame.remote = true;
      break;
    default:
      return std::nullopt;
  }
  const size_t id_digits = frame.extended ? kExtendedIdDigits : kStandardIdDigits;
  // The letter, the identifier and the length digit must all be present before they are read: 5
  // characters for a standard frame, 10 for an extended one.
  if (line.size() < 1 + id_digits + 1) return std::nullopt;
  const auto id = ParseHex(line.substr(1, id_digits));
  const uint32_t id_mask = frame.extended ? can::kExtendedIdMask : can::kStandardIdMask;
  // The digit count alone does not bound the identifier: three digits reach FFF, so t800 parses as
  // hex but is refused here.
  if (!id || *id > id_mask) return std::nullopt;
  frame.id = *id;
  const char length = line[1 + id_digits];
  // This bound also keeps the loop below within the frame's data.
  if (length < '0' || length > '0' + can::kMaxDataLength) return std::nullopt;
  frame.length = static_cast<uint8_t>(length - '0');

  std::string_view rest = line.substr(2 + id_digits);
  // With no data digits counted for a remote frame, all that follows its length is left to be a
  // time stamp. In r1231AA the leftover AA is therefore refused.
  const size_t data_digits = frame.remote ? 0 : 2u * frame.length;
  if (rest.size() < data_digits) return std::nullopt;
  for (uint8_t i = 0; i < data_digits / 2; ++i) {
    const auto byte = ParseHex(rest.substr(2u * i, 2));
    if (!byte) return std::nullopt;
    frame.data[i] = static_cast<uint8_t>(*byte);
  }
  rest.remove_prefix(data_digits);

  // Clears a value left from an earlier call, so that a frame without a stamp does not seem to
  // have one. The refusals above leave the caller's value untouched.
  if (timestamp) *timestamp = std::nullopt;
  if (rest.empty()) return frame;
  // Leftover text must be exactly one stamp: in t1232AABB1F40 the data takes AABB, and 1F40 gives
  // 8000 ms.
  if (!timestamp || rest.size() != kTimestampDigits) return std::nullopt;
  const auto stamp = ParseHex(rest);
  if (!stamp) return std::nullopt;
  *timestamp = static_cast<uint16_t>(*stamp);
  return frame;
}

void AppendCommand(const Command& command, std::string& out) {
  switch (command.kind) {
    case CommandKind::kSetRate:
      out.push_back('S');
      out.push_back(static_cast<char>('0' + command.rate_code));
      break;
    case CommandKind::kSetTiming:
      out.push_back('s');
      AppendHex(command.btr0, 2, out);
      AppendHex(command.btr1, 2, out);
      break;
    case CommandKind::kOpen:
      out.push_back('O');
      break;
    case CommandKind::kClose:
      out.push_back('C');
      break;
    case CommandKind::kFrame:
      AppendFrame(command.frame, out);
      break;
    case CommandKind::kReadStatus:
      out.push_back('F');
      break;
    case CommandKind::kVersion:
      out.push_back('V');
      break;
    case CommandKind::kSerialNumber:
      out.push_back('N');
      break;
    case CommandKind::kTimestamps:
      out.push_back('Z');
      out.push_back(command.timestamps ? '1' : '0');
      break;
  }
  out.push_back(kLineEnd);
}

std::optional<Command> ParseCommand(std::string_view line) {
  if (line.empty()) return std::nullopt;
  Command command;
  const std::string_view argument = line.substr(1);
  switch (line[0]) {
    case 'S':
      // The size is tested first, so that a lone S is refused without reading a character that is
      // not there.
      if (argument.size() != 1 || argument[0] < '0' ||
          argument[0] >= static_cast<char>('0' + kStandardRates.size())) {
        return std::nullopt;
      }
      command.kind = CommandKind::kSetRate;
      command.rate_code = static_cast<uint8_t>(argument[0] - '0');
      return command;
    case 's': {
      // Exactly four digits keep the value within 16 bits; 031C then splits into 03 and 1C.
      const auto value = argument.size() == 4 ? ParseHex(argument) : std::nullopt;
      if (!value) return std::nullopt;
      command.kind = CommandKind::kSetTiming;
      command.btr0 = static_cast<uint8_t>(*value >> 8);
      command.btr1 = static_cast<uint8_t>(*value);
      return command;
    }
    case 'Z':
      if (argument != "0" && argument != "1") return std::nullopt;
      command.kind = CommandKind::kTimestamps;
      command.timestamps = argument == "1";
      return command;
    case 't':
    case 'T':
    case 'r':
    case 'R': {
      // No time stamp pointer is passed, so a frame line with a stamp is refused as a command.
      const auto frame = ParseFrame(line);
      if (!frame) return std::nullopt;
      command.kind = CommandKind::kFrame;
      command.frame = *frame;
      return command;
    }
    default:
      break;
  }
  // The letters still to be tried take no argument, so this one check refuses O1 or Cx for all of
  // them.
  if (!argument.empty()) return std::nullopt;
  switch (line[0]) {
    case 'O':
      command.kind = CommandKind::kOpen;
      return command;
    case 'C':
      command.kind = CommandKind::kClose;
      return command;
    case 'F':
      command.kind = CommandKind::kReadStatus;
      return command;
    case 'V':
      command.kind = CommandKind::kVersion;
      return command;
    case 'N':
      command.kind = CommandKind::kSerialNumber;
      return command;
    default:
      return std::nullopt;
  }
}

void AppendReply(const Reply& reply, std::string& out) {
  switch (reply.kind) {
    case ReplyKind::kOk:
      break;
    case ReplyKind::kError:
      out.push_back(kBell);
      // Returns past the line ending: a CR after the bell would reach the other end as an empty
      // line, which ParseReply takes for kOk.
      return;
    case ReplyKind::kSent:
      out.push_back(reply.extended ? 'Z' : 'z');
      break;
    case ReplyKind::kStatus:
      out.push_back('F');
      AppendHex(reply.flags, 2, out);
      break;
    case ReplyKind::kVersion:
      out.push_back('V');
      out += reply.text;
      break;
    case ReplyKind::kSerialNumber:
      out.push_back('N');
      out += reply.text;
      break;
    case ReplyKind::kFrame:
      AppendFrame(reply.frame, out);
      // Tests presence, not value, so a stamp of 0 is still written, as 0000.
      if (reply.timestamp_ms) AppendHex(*reply.timestamp_ms, kTimestampDigits, out);
      break;
  }
  out.push_back(kLineEnd);
}

std::optional<Reply> ParseReply(std::string_view line) {
  Reply reply;
  // A new Reply is already kOk, which is what a bare CR means.
  if (line.empty()) return reply;
  const std::string_view argument = line.substr(1);
  switch (line[0]) {
    case 'z':
    case 'Z':
      if (!argument.empty()) return std::nullopt;
      reply.kind = ReplyKind::kSent;
      reply.extended = line[0] == 'Z';
      return reply;
    case 'F': {
      const auto flags = argument.size() == 2 ? ParseHex(argument) : std::nullopt;
      if (!flags) return std::nullopt;
      reply.kind = ReplyKind::kStatus;
      reply.flags = static_cast<uint8_t>(*flags);
      return reply;
    }
    case 'V':
    case 'N':
      if (!IsInfoText(argument)) return std::nullopt;
      reply.kind = line[0] == 'V' ? ReplyKind::kVersion : ReplyKind::kSerialNumber;
      reply.text = argument;
      return reply;
    default: {
      // Unknown letters come here too and are refused by ParseFrame. The stamp goes straight into
      // the reply, which is dropped if parsing fails.
      const auto frame = ParseFrame(line, &reply.timestamp_ms);
      if (!frame) return std::nullopt;
      reply.kind = ReplyKind::kFrame;
      reply.frame = *frame;
      return reply;
    }
  }
}

}  // namespace slcan

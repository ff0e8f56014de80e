// slcan_codec.h: the lines of the ASCII serial-line CAN adapter protocol, both ways.
//
// The slcan folder is that protocol: this codec and the splitter that cuts a byte stream into
// its lines.
//
// Both ends use these functions: libtalvex.so builds commands and reads replies, nexosim's
// adapter face reads commands and builds replies. Every command and every reply but the error
// ends in CR; the error is a lone BEL. Parse functions take one line as LineSplitter gives it,
// without its CR, and accept hex digits in either case; Append functions write upper case.
//
//   command           line                   reply on success
//   kSetRate          S0 .. S8               CR
//   kSetTiming        sxxyy                  CR
//   kOpen, kClose     O, C                   CR
//   kFrame            tiiil<dd..>, Tiiiiiiiil<dd..>, riiil, Riiiiiiiil
//                                            z CR (standard), Z CR (extended), or a bare CR
//   kReadStatus       F                      Fxx CR
//   kVersion          V                      Vxxxx CR
//   kSerialNumber     N                      Nxxxx CR
//   kTimestamps       Z0, Z1                 CR
//
// Received frames come from the adapter as frame lines, followed by four hex digits of
// milliseconds when time stamps are on.
#ifndef SLCAN_SLCAN_CODEC_H_
#define SLCAN_SLCAN_CODEC_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "can/can_frame.h"

namespace slcan {

// Bits of the status flags (F).
inline constexpr uint8_t kStatusTransmitQueueFull = 0x02;
inline constexpr uint8_t kStatusErrorWarning = 0x04;
inline constexpr uint8_t kStatusDataOverrun = 0x08;
inline constexpr uint8_t kStatusErrorPassive = 0x20;
inline constexpr uint8_t kStatusBusError = 0x80;

inline constexpr char kLineEnd = '\r';
inline constexpr char kBell = '\a';

// The bit rates of S0 to S8, in bit/s; the index is the digit.
inline constexpr std::array<uint32_t, 9> kStandardRates = {
    10'000, 20'000, 50'000, 100'000, 125'000, 250'000, 500'000, 800'000, 1'000'000};

// The digit of `bit_rate` among kStandardRates, or std::nullopt for any other rate.
std::optional<uint8_t> RateCode(uint32_t bit_rate);

enum class CommandKind {
  kSetRate,
  kSetTiming,
  kOpen,
  kClose,
  kFrame,
  kReadStatus,
  kVersion,
  kSerialNumber,
  kTimestamps,
};

struct Command {
  CommandKind kind = CommandKind::kOpen;
  uint8_t rate_code = 0;  // kSetRate: 0 to 8
  uint8_t btr0 = 0;       // kSetTiming
  uint8_t btr1 = 0;
  bool timestamps = false;  // kTimestamps
  can::CanFrame frame;      // kFrame

  bool operator==(const Command&) const = default;
};

// Appends the command's line, CR included. A kSetRate code must be at most 8, a kFrame frame
// valid (identifier within its form, length at most 8).
void AppendCommand(const Command& command, std::string& out);
std::optional<Command> ParseCommand(std::string_view line);

enum class ReplyKind {
  kOk,            // CR
  kError,         // BEL
  kSent,          // z or Z, then CR
  kStatus,        // F and two hex digits
  kVersion,       // V and the version text
  kSerialNumber,  // N and the serial number text
  kFrame,         // a received frame
};

struct Reply {
  ReplyKind kind = ReplyKind::kOk;
  bool extended = false;                 // kSent: Z rather than z
  uint8_t flags = 0;                     // kStatus
  std::string text;                      // kVersion, kSerialNumber: what follows the letter
  can::CanFrame frame;                   // kFrame
  std::optional<uint16_t> timestamp_ms;  // kFrame, when time stamps are on

  bool operator==(const Reply&) const = default;
};

// Appends the reply: BEL alone for kError, the line and its CR for every other.
void AppendReply(const Reply& reply, std::string& out);
// A line from the adapter (an empty line is kOk). kError does not come as a line: it is the
// splitter's bell.
std::optional<Reply> ParseReply(std::string_view line);

// The frame part alone: appends a frame line without CR; parses one. With `timestamp` given,
// four hex digits after the data are taken as the time stamp (std::nullopt when absent);
// without it, a line with a time stamp is no frame.
void AppendFrame(const can::CanFrame& frame, std::string& out);
std::optional<can::CanFrame> ParseFrame(std::string_view line,
                                        std::optional<uint16_t>* timestamp = nullptr);

}  // namespace slcan

#endif  // SLCAN_SLCAN_CODEC_H_

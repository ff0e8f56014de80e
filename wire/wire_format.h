// wire_format.h: the frames of the serial line between libtalvex.so and the interface device.
//
// The wire folder is that protocol, shared by both ends: this format, the CRCs, the codec, the
// frame reader and the gap rule. docs/wire-protocol.md tells it byte for byte.
//
// Every frame is a start byte, a header, optional data and a CRC. Requests and answers have
// different start bytes, so neither end can take the other's frame (or an echo) for its own.
//
//   Request (host to device), reads and writes:
//     kRequestStart (1) sequence (1) command (1) address (2, LE) count (1) header check (1)
//     data (count bytes, writes only) crc (4, LE)
//   Request (host to device), session opening:
//     kRequestStart (1) sequence = kSessionSequence (1) kOpenSession (1) version (1)
//     nonce (4, LE) crc (4, LE)
//   Answer (device to host):
//     kAnswerStart (1) sequence (1) status (1) count (1) data (count bytes) crc (4, LE)
//
// The CRC is CRC-32C (crc32.h) over every byte after the start byte up to the CRC. The header
// check is CRC-8 (polynomial 0x07, initial value 0) over sequence, command, address and count:
// the device learns a write's length from its count, and a damaged count must not make it wait
// for bytes that never come. The host knows how long the answer it waits for can be, so
// answers need no header check.
//
// The session request and the answers to it keep their layout and their check in every version
// of the protocol, so that a host and a device of different versions tell each other theirs
// and stop there. docs/wire-protocol.md has the whole protocol with examples.
#ifndef WIRE_WIRE_FORMAT_H_
#define WIRE_WIRE_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace wire {

inline constexpr uint8_t kRequestStart = 0xA5;
inline constexpr uint8_t kAnswerStart = 0x5A;

// This protocol's version, told in the session request and its answer. Version 1 was the
// protocol of CRC-16 frames, which had no version field; its session command was 0x01.
inline constexpr uint8_t kProtocolVersion = 2;

// The sequence number of session frames; reads and writes use 1 to 255 in turn.
inline constexpr uint8_t kSessionSequence = 0;

enum class Command : uint8_t {
  kOpenSession = 0x02,
  kReadData = 0x08,  // the same values as DeviceRequest.Command
  kWriteData = 0x09,
};

enum class Status : uint8_t {
  kOk = 0x00,
  kRefused = 0x01,         // the address range is outside the data memory; nothing was done
  kNoSession = 0x02,       // the device has no open session (it restarted); nothing was done
  kDamagedRequest = 0x03,  // the device received a damaged frame; sequence 0, no data
  kOtherVersion = 0x04,    // answers a session request of another version; data: the device's
                           // version
  kModuleStuck = 0x05,     // to a session request: the CAN module did not enter configuration
                           // mode; no session is open; sequence 0, no data
};

// What a device of protocol version 1 sends for every frame of this version it receives (its
// damaged-request report, CRC-16): by it a host tells such a device and names its version.
inline constexpr uint8_t kVersion1DamageReport[] = {0x5A, 0x00, 0x03, 0x00, 0xCF, 0x99};

// Line time of one byte, in bits: start bit, 8 data bits, stop bit.
inline constexpr int kBitsPerByte = 10;

inline constexpr size_t kStartSize = 1;
inline constexpr size_t kCrcSize = 4;
inline constexpr size_t kNonceSize = 4;
// Bytes between the start byte and the data or the nonce.
inline constexpr size_t kRequestHeaderSize = 6;  // sequence, command, address (2), count, check
inline constexpr size_t kSessionHeaderSize = 3;  // sequence, command, version
inline constexpr size_t kAnswerHeaderSize = 3;   // sequence, status, count
// Offsets of the fields from the start byte.
inline constexpr size_t kSequenceOffset = 1;
inline constexpr size_t kCommandOffset = 2;       // requests
inline constexpr size_t kAddressOffset = 3;       // reads and writes
inline constexpr size_t kRequestCountOffset = 5;  // reads and writes
inline constexpr size_t kHeaderCheckOffset = 6;   // reads and writes
inline constexpr size_t kVersionOffset = 3;       // session requests
inline constexpr size_t kNonceOffset = 4;         // session requests
inline constexpr size_t kStatusOffset = 2;        // answers
inline constexpr size_t kAnswerCountOffset = 3;   // answers
inline constexpr size_t kMaxCount = 255;

inline constexpr size_t kRequestOverhead = kStartSize + kRequestHeaderSize + kCrcSize;  // 11
inline constexpr size_t kSessionRequestSize =
    kStartSize + kSessionHeaderSize + kNonceSize + kCrcSize;                          // 12
inline constexpr size_t kAnswerOverhead = kStartSize + kAnswerHeaderSize + kCrcSize;  // 8
// A session answer's data: the device's version, then (status ok) the nonce echoed.
inline constexpr size_t kSessionAnswerCount = 1 + kNonceSize;

inline constexpr size_t kMaxRequestSize = kRequestOverhead + kMaxCount;
inline constexpr size_t kMaxAnswerSize = kAnswerOverhead + kMaxCount;

// Whole frames on the line for one read or write of `count` bytes.
constexpr size_t ReadRequestSize() { return kRequestOverhead; }
constexpr size_t WriteRequestSize(size_t count) { return kRequestOverhead + count; }
constexpr size_t AnswerSize(size_t count) { return kAnswerOverhead + count; }

}  // namespace wire

#endif  // WIRE_WIRE_FORMAT_H_

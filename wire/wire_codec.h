// wire_codec.h: building and taking apart the frames of wire_format.h.
//
// Both ends use these functions: libtalvex.so builds requests and reads answers, nexosim reads
// requests and builds answers. The Append functions add one whole frame, CRC included, to `out`.
// The decoded frames refer to the bytes they were decoded from and live no longer than them.
#ifndef WIRE_WIRE_CODEC_H_
#define WIRE_WIRE_CODEC_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/wire_format.h"

namespace wire {

void AppendReadRequest(uint8_t sequence, uint16_t address, uint8_t count,
                       std::vector<uint8_t>& out);
// data.size() is at most kMaxCount.
void AppendWriteRequest(uint8_t sequence, uint16_t address, std::span<const uint8_t> data,
                        std::vector<uint8_t>& out);
// `version` is this protocol's but where a test plays a host of another.
void AppendSessionRequest(uint32_t nonce, std::vector<uint8_t>& out,
                          uint8_t version = kProtocolVersion);
// The answer to a session request of this version: status ok, the version, the nonce echoed.
void AppendSessionAnswer(uint32_t nonce, std::vector<uint8_t>& out);
// The answer to a session request of another version: the version the device speaks.
void AppendOtherVersionAnswer(uint8_t device_version, std::vector<uint8_t>& out);
// data.size() is at most kMaxCount.
void AppendAnswer(uint8_t sequence, Status status, std::span<const uint8_t> data,
                  std::vector<uint8_t>& out);

struct RequestFrame {
  uint8_t sequence = 0;
  Command command = Command::kReadData;
  uint16_t address = 0;           // reads and writes
  uint8_t count = 0;              // reads and writes: bytes to transfer
  std::span<const uint8_t> data;  // writes: the count bytes to write
  uint8_t version = 0;            // kOpenSession: the host's protocol version
  uint32_t nonce = 0;             // kOpenSession
  uint32_t crc = 0;               // tells a repeated request from a new one with its sequence
};

struct AnswerFrame {
  uint8_t sequence = 0;
  Status status = Status::kOk;
  // Reads: the bytes read; kOpenSession: the device's version, then for kOk the nonce echoed.
  std::span<const uint8_t> data;
};

// The size of the frame that starts with `head` (head[0] being the start byte): a size, 0 when
// these bytes cannot begin a frame, or std::nullopt when more bytes are needed to tell.
std::optional<size_t> RequestFrameSize(std::span<const uint8_t> head);
std::optional<size_t> AnswerFrameSize(std::span<const uint8_t> head);

// Whether the last four bytes of a whole frame are the CRC of the bytes after its start byte.
bool CrcMatches(std::span<const uint8_t> frame);

// Decode a whole frame whose size and CRC have been checked.
RequestFrame DecodeRequest(std::span<const uint8_t> frame);
AnswerFrame DecodeAnswer(std::span<const uint8_t> frame);

uint32_t ReadNonce(std::span<const uint8_t> four_bytes);

}  // namespace wire

#endif  // WIRE_WIRE_CODEC_H_

#include "wire/wire_codec.h"

#include "wire/crc16.h"
#include "wire/crc32.h"

namespace wire {
namespace {

void AppendLe16(uint16_t value, std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLe32(uint32_t value, std::vector<uint8_t>& out) {
  AppendLe16(static_cast<uint16_t>(value), out);
  AppendLe16(static_cast<uint16_t>(value >> 16), out);
}

uint16_t ReadLe16(std::span<const uint8_t> two_bytes) {
  return static_cast<uint16_t>(two_bytes[0] | (two_bytes[1] << 8));
}

uint32_t ReadLe32(std::span<const uint8_t> four_bytes) {
  return ReadLe16(four_bytes) | (static_cast<uint32_t>(ReadLe16(four_bytes.subspan(2))) << 16);
}

// Closes the frame that begins at out[start] with the CRC of its bytes after the start byte.
void AppendCrc(size_t start, std::vector<uint8_t>& out) {
  auto covered = std::span<const uint8_t>(out).subspan(start + kStartSize);
  AppendLe32(Crc32c(covered), out);
}

// The check of a read's or write's header, from the bytes from its start byte on.
uint8_t HeaderCheck(std::span<const uint8_t> head) {
  return Crc8(head.subspan(kSequenceOffset, kHeaderCheckOffset - kSequenceOffset));
}

void AppendDataRequest(uint8_t sequence, Command command, uint16_t address, uint8_t count,
                       std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.push_back(kRequestStart);
  out.push_back(sequence);
  out.push_back(static_cast<uint8_t>(command));
  AppendLe16(address, out);
  out.push_back(count);
  out.push_back(HeaderCheck(std::span<const uint8_t>(out).subspan(start)));
  out.insert(out.end(), data.begin(), data.end());
  AppendCrc(start, out);
}

bool IsKnownStatus(uint8_t status) { return status <= static_cast<uint8_t>(Status::kModuleStuck); }

}  // namespace

void AppendReadRequest(uint8_t sequence, uint16_t address, uint8_t count,
                       std::vector<uint8_t>& out) {
  AppendDataRequest(sequence, Command::kReadData, address, count, {}, out);
}

void AppendWriteRequest(uint8_t sequence, uint16_t address, std::span<const uint8_t> data,
                        std::vector<uint8_t>& out) {
  AppendDataRequest(sequence, Command::kWriteData, address, static_cast<uint8_t>(data.size()), data,
                    out);
}

void AppendSessionRequest(uint32_t nonce, std::vector<uint8_t>& out, uint8_t version) {
  const size_t start = out.size();
  out.push_back(kRequestStart);
  out.push_back(kSessionSequence);
  out.push_back(static_cast<uint8_t>(Command::kOpenSession));
  out.push_back(version);
  AppendLe32(nonce, out);
  AppendCrc(start, out);
}

void AppendSessionAnswer(uint32_t nonce, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.push_back(kAnswerStart);
  out.push_back(kSessionSequence);
  out.push_back(static_cast<uint8_t>(Status::kOk));
  out.push_back(static_cast<uint8_t>(kSessionAnswerCount));
  out.push_back(kProtocolVersion);
  AppendLe32(nonce, out);
  AppendCrc(start, out);
}

void AppendOtherVersionAnswer(uint8_t device_version, std::vector<uint8_t>& out) {
  AppendAnswer(kSessionSequence, Status::kOtherVersion, std::span(&device_version, 1), out);
}

void AppendAnswer(uint8_t sequence, Status status, std::span<const uint8_t> data,
                  std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.push_back(kAnswerStart);
  out.push_back(sequence);
  out.push_back(static_cast<uint8_t>(status));
  out.push_back(static_cast<uint8_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  AppendCrc(start, out);
}

std::optional<size_t> RequestFrameSize(std::span<const uint8_t> head) {
  if (head.size() <= kCommandOffset) return std::nullopt;
  switch (static_cast<Command>(head[kCommandOffset])) {
    case Command::kOpenSession:
      return kSessionRequestSize;  // the CRC alone guards a fixed size
    case Command::kReadData:
    case Command::kWriteData:
      break;
    default:
      return 0;
  }
  if (head.size() <= kHeaderCheckOffset) return std::nullopt;
  if (head[kHeaderCheckOffset] != HeaderCheck(head)) return 0;
  return head[kCommandOffset] == static_cast<uint8_t>(Command::kReadData)
             ? ReadRequestSize()
             : WriteRequestSize(head[kRequestCountOffset]);
}

std::optional<size_t> AnswerFrameSize(std::span<const uint8_t> head) {
  if (head.size() <= kAnswerCountOffset) return std::nullopt;
  if (!IsKnownStatus(head[kStatusOffset])) return 0;
  return AnswerSize(head[kAnswerCountOffset]);
}

bool CrcMatches(std::span<const uint8_t> frame) {
  if (frame.size() < kStartSize + kCrcSize) return false;
  const size_t covered = frame.size() - kStartSize - kCrcSize;
  return Crc32c(frame.subspan(kStartSize, covered)) == ReadLe32(frame.last(kCrcSize));
}

uint32_t ReadNonce(std::span<const uint8_t> four_bytes) { return ReadLe32(four_bytes); }

RequestFrame DecodeRequest(std::span<const uint8_t> frame) {
  RequestFrame request;
  request.sequence = frame[kSequenceOffset];
  request.command = static_cast<Command>(frame[kCommandOffset]);
  request.crc = ReadLe32(frame.last(kCrcSize));
  if (request.command == Command::kOpenSession) {
    request.version = frame[kVersionOffset];
    request.nonce = ReadNonce(frame.subspan(kNonceOffset, kNonceSize));
    return request;
  }
  request.address = ReadLe16(frame.subspan(kAddressOffset, 2));
  request.count = frame[kRequestCountOffset];
  if (request.command == Command::kWriteData) {
    request.data = frame.subspan(kStartSize + kRequestHeaderSize, request.count);
  }
  return request;
}

AnswerFrame DecodeAnswer(std::span<const uint8_t> frame) {
  AnswerFrame answer;
  answer.sequence = frame[kSequenceOffset];
  answer.status = static_cast<Status>(frame[kStatusOffset]);
  answer.data = frame.subspan(kStartSize + kAnswerHeaderSize, frame[kAnswerCountOffset]);
  return answer;
}

}  // namespace wire

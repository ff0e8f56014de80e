#include "nexosim/frame_forgery.h"

#include <optional>
#include <vector>

#include "can/splitmix64.h"
#include "wire/crc16.h"
#include "wire/wire_codec.h"

namespace nexosim {
namespace {

// Offsets of `frame` whose change keeps its size and kind: everything after the start byte but
// a request's command, count and header check (mended), an answer's status and count, and the
// last two bytes (where the first version's CRC-16 goes).
std::vector<size_t> Changeable(FrameKind kind, std::span<const uint8_t> frame) {
  std::vector<size_t> offsets;
  for (size_t at = wire::kStartSize; at + 2 < frame.size(); ++at) {
    if (kind == FrameKind::kRequests) {
      if (at == wire::kCommandOffset) continue;
      const bool data_request =
          frame[wire::kCommandOffset] != static_cast<uint8_t>(wire::Command::kOpenSession);
      if (data_request && (at == wire::kRequestCountOffset || at == wire::kHeaderCheckOffset)) {
        continue;
      }
    } else if (at == wire::kStatusOffset || at == wire::kAnswerCountOffset) {
      continue;
    }
    offsets.push_back(at);
  }
  return offsets;
}

}  // namespace

size_t WholeFrameAt(FrameKind kind, std::span<const uint8_t> bytes) {
  const bool requests = kind == FrameKind::kRequests;
  if (bytes.empty() || bytes[0] != (requests ? wire::kRequestStart : wire::kAnswerStart)) return 0;
  const std::optional<size_t> size =
      requests ? wire::RequestFrameSize(bytes) : wire::AnswerFrameSize(bytes);
  if (!size || *size == 0 || *size > bytes.size()) return 0;
  return wire::CrcMatches(bytes.first(*size)) ? *size : 0;
}

void Forge(FrameKind kind, std::span<uint8_t> frame, uint64_t random) {
  std::vector<size_t> offsets = Changeable(kind, frame);
  // Distinct bytes, each changed: the frame's content differs from what was sent.
  for (int changes = 1 + static_cast<int>(can::SplitMix64(random) % 3); changes > 0 && !offsets.empty();
       --changes) {
    const size_t pick = can::SplitMix64(random) % offsets.size();
    frame[offsets[pick]] ^= static_cast<uint8_t>(1 + can::SplitMix64(random) % 255);
    offsets.erase(offsets.begin() + static_cast<ptrdiff_t>(pick));
  }
  if (kind == FrameKind::kRequests &&
      frame[wire::kCommandOffset] != static_cast<uint8_t>(wire::Command::kOpenSession)) {
    frame[wire::kHeaderCheckOffset] = wire::Crc8(
        frame.subspan(wire::kSequenceOffset, wire::kHeaderCheckOffset - wire::kSequenceOffset));
  }
  const uint16_t old_check = wire::Crc16(frame.subspan(wire::kStartSize, frame.size() - 3));
  frame[frame.size() - 2] = static_cast<uint8_t>(old_check);  // little-endian, as it was sent
  frame[frame.size() - 1] = static_cast<uint8_t>(old_check >> 8);
}

}  // namespace nexosim

/*
 * Plays the device's side of a transmission and decodes recorded writes into frames. While the
 * download runs, AfterCall watches the control register and clears the request bit when the
 * scripted polls are used up. SentFrames works afterwards from the call list alone and needs no
 * attached buffer.
 */
#include "tessel/core/test_support/transmit_buffer.h"

#include <cstring>
#include <iomanip>

namespace tessel::test_support {
namespace {

using vireo::testing::RecordedCall;
using vireo::testing::TalvexFunction;

// Transmit buffer 0: control register, then the 13-byte image:
//   0..3 identifier register form | 4 length (bits 3-0), 0x40 remote | 5..12 data
constexpr int32_t kControlRegister = 0xF40;
constexpr int32_t kImageAddress = kControlRegister + 1;
constexpr uint8_t kTransmitRequest = 0x08;
constexpr uint8_t kExtendedFlag = 0x08;  // in byte 1 of the identifier form
constexpr uint8_t kRemoteFlag = 0x40;
constexpr uint8_t kLengthBits = 0x0F;
constexpr int kLengthByte = 4;
constexpr int kFirstDataByte = 5;

// The address lies in request bytes 4 to 7; memcpy reads it without needing alignment.
int32_t AddressOf(const RecordedCall& call) {
  int32_t address;
  std::memcpy(&address, &call.request[4], sizeof address);
  return address;
}

// Failed calls touch nothing. A 3-byte read at 0xF3E covers 0xF3E to 0xF40 and so counts as a
// poll.
bool Touches(const RecordedCall& call, int32_t address) {
  const int32_t first = AddressOf(call);
  const int32_t count = call.function == TalvexFunction::kWrite
                            ? static_cast<int32_t>(call.data.size())
                            : call.request[1];
  return call.result > 0 && address >= first && address < first + count;
}

// The extended form spreads 29 bits around the flag bits of byte 1: 91 A8 56 78 gives 0x12345678.
// The standard form has 11 bits: 00 80 gives 4.
int32_t Identifier(const std::vector<uint8_t>& image, bool extended) {
  if (extended) {
    return image[0] << 21 | (image[1] >> 5) << 18 | (image[1] & 0x03) << 16 | image[2] << 8 |
           image[3];
  }
  return image[0] << 3 | image[1] >> 5;
}

}  // namespace

void TransmitBuffer0::Attach(vireo::testing::RecordingState& device) {
  device_ = &device;
  device.after_call = [this](const RecordedCall& call) { AfterCall(call); };
}

// This runs after the call has taken effect, so a poll has already read the bit when it is cleared
// here. With busy_polls 2, two reads see the frame pending and the third sees the buffer free;
// with 0, the bit clears right after the write.
void TransmitBuffer0::AfterCall(const RecordedCall& call) {
  uint8_t& control = device_->memory[kControlRegister];
  if (call.function == TalvexFunction::kWrite && Touches(call, kControlRegister) &&
      (control & kTransmitRequest)) {
    // frames_ is still this frame's number, counted from 0, until the increment below.
    const bool stalled = stall_from != kNever && frames_ >= stall_from;
    ++frames_;
    polls_left_ = stalled ? kNever : busy_polls;
    busy_polls_seen_ = 0;
  } else if (call.function == TalvexFunction::kRead && Touches(call, kControlRegister) &&
             polls_left_ != 0) {
    ++busy_polls_seen_;
    // kNever is negative, so a stalled frame counts its polls but never reaches 0.
    if (polls_left_ > 0) --polls_left_;
  } else {
    return;
  }
  if (polls_left_ == 0) control &= ~kTransmitRequest;
}

std::ostream& operator<<(std::ostream& out, const SentFrame& frame) {
  out << std::hex << "{id 0x" << frame.id << (frame.extended ? " ext" : " std")
      << (frame.remote ? " rtr" : "") << " len " << int{frame.length} << ":";
  // int{byte} prints a number where a uint8_t would print as a character.
  for (uint8_t byte : frame.data) out << " " << std::setw(2) << std::setfill('0') << int{byte};
  return out << std::dec << "}";
}

std::vector<SentFrame> SentFrames(const std::vector<RecordedCall>& calls) {
  std::vector<SentFrame> frames;
  std::vector<uint8_t> image;
  for (const RecordedCall& call : calls) {
    if (call.function != TalvexFunction::kWrite || call.result <= 0) continue;
    if (AddressOf(call) == kImageAddress) {
      // The image is kept after a request, so a second request without a new image repeats the
      // frame.
      image = call.data;
    } else if (AddressOf(call) == kControlRegister && call.data == std::vector{kTransmitRequest} &&
               image.size() > kLengthByte) {
      SentFrame frame;
      frame.extended = (image[1] & kExtendedFlag) != 0;
      frame.id = Identifier(image, frame.extended);
      frame.remote = (image[kLengthByte] & kRemoteFlag) != 0;
      frame.length = image[kLengthByte] & kLengthBits;
      if (!frame.remote) {
        // Takes all the bytes written, whatever the length field says, so a mismatch shows when
        // frames are compared.
        for (std::size_t i = kFirstDataByte; i < image.size(); ++i) frame.data.push_back(image[i]);
      }
      frames.push_back(frame);
    }
  }
  return frames;
}

}  // namespace tessel::test_support

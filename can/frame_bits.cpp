#include "can/frame_bits.h"

#include <algorithm>
#include <array>

namespace can {
namespace {

constexpr uint16_t kCrcPolynomial = 0x4599;
constexpr int kCrcBits = 15;
// CRC delimiter, acknowledgement slot and delimiter, end of frame: never stuffed.
constexpr int kTrailerBits = 1 + 2 + 7;
// Longest stuffed stretch: extended header (39 bits), 64 data bits, CRC.
constexpr int kMaxStuffedBits = 39 + 64 + kCrcBits;

class BitStream {
 public:
  void Put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits_[size_++] = (value >> i) & 1;
  }
  uint16_t Crc() const {
    uint16_t crc = 0;
    for (int i = 0; i < size_; ++i) {
      const bool feedback = bits_[i] != ((crc >> (kCrcBits - 1)) & 1);
      crc = static_cast<uint16_t>((crc << 1) & 0x7FFF);
      if (feedback) crc ^= kCrcPolynomial;
    }
    return crc;
  }
  // After five equal bits the transmitter inserts one of the opposite value, which itself
  // starts the next run.
  int StuffBits() const {
    int stuffed = 0;
    int run = 0;
    bool last = false;
    for (int i = 0; i < size_; ++i) {
      if (i > 0 && bits_[i] == last) {
        ++run;
      } else {
        run = 1;
        last = bits_[i];
      }
      if (run == 5) {
        ++stuffed;
        run = 1;
        last = !last;
      }
    }
    return stuffed;
  }
  int size() const { return size_; }

 private:
  std::array<bool, kMaxStuffedBits> bits_{};
  int size_ = 0;
};

}  // namespace

int FrameBitCount(const CanFrame& frame) {
  const uint8_t length = std::min(frame.length, kMaxDataLength);
  BitStream bits;
  bits.Put(0, 1);  // start of frame
  if (frame.extended) {
    bits.Put(frame.id >> 18, 11);
    bits.Put(1, 1);  // substitute remote request
    bits.Put(1, 1);  // identifier extension
    bits.Put(frame.id, 18);
    bits.Put(frame.remote, 1);
    bits.Put(0, 2);  // reserved r1, r0
  } else {
    bits.Put(frame.id, 11);
    bits.Put(frame.remote, 1);
    bits.Put(0, 2);  // identifier extension, reserved r0
  }
  bits.Put(length, 4);
  if (!frame.remote) {
    for (int i = 0; i < length; ++i) bits.Put(frame.data[i], 8);
  }
  bits.Put(bits.Crc(), kCrcBits);
  return bits.size() + bits.StuffBits() + kTrailerBits;
}

uint32_t ArbitrationKey(const CanFrame& frame) {
  if (frame.extended) {
    return ((frame.id >> 18) & kStandardIdMask) << 21 | 1u << 20 | 1u << 19 |
           (frame.id & 0x3FFFF) << 1 | uint32_t{frame.remote};
  }
  return (frame.id & kStandardIdMask) << 21 | uint32_t{frame.remote} << 20;
}

}  // namespace can

// boot_target.h: the node on the simulated bus that takes a download.
//
// It listens to two extended identifiers. A control frame (8 bytes) is
//   bytes 0-2 address, low byte first; byte 3 unused; byte 4 control code; byte 5 command;
//   bytes 6-7 data field, low byte first
// and is taken only when its control code is the target's own (others are meant for someone
// else and ignored). Commands: 2 starts a download (the image, the sum and the verdict start
// afresh), 0 sets the address, 3 ends the download and checks that the 16-bit sum of all data
// bytes plus the data field is 0 modulo 0x10000. A data frame (1 to 8 bytes) is written at the
// address, which then advances by its length.
//
// Malformed, counted and not taken: a remote frame or a standard frame on either identifier, a
// control frame not of 8 bytes, an unknown command, an empty data frame, and frames out of
// sequence (address or end outside a download, data before an address). Frames on other
// identifiers are ignored.
#ifndef NEXOSIM_BUS_BOOT_TARGET_H_
#define NEXOSIM_BUS_BOOT_TARGET_H_

#include <cstdint>
#include <string>

#include "can/can_frame.h"
#include "nexosim/bus/sparse_image.h"

namespace nexosim::bus {

inline constexpr uint8_t kBootControlLength = 8;
inline constexpr int kBootAddressByte = 0;  // 3 bytes
inline constexpr int kBootCodeByte = 4;
inline constexpr int kBootCommandByte = 5;
inline constexpr int kBootDataFieldByte = 6;  // 2 bytes

enum BootCommand : uint8_t {
  kBootSetAddress = 0,
  kBootStart = 2,
  kBootEnd = 3,
};

struct BootTargetConfig {
  uint32_t control_id = 4;  // extended identifiers
  uint32_t data_id = 5;
  uint8_t code = 28;
};

// The control frame of `command`, as a host sends it to a target with `config`.
can::CanFrame BootControlFrame(const BootTargetConfig& config, uint8_t command, uint32_t address,
                               uint16_t field);

enum class ChecksumVerdict { kNoEnd, kGood, kBad };

class BootTarget {
 public:
  explicit BootTarget(BootTargetConfig config) : config_(config) {}

  void Take(const can::CanFrame& frame);

  const SparseImage& image() const { return image_; }
  uint64_t frames() const { return frames_; }        // taken since the last start
  uint64_t malformed() const { return malformed_; }  // since the beginning
  ChecksumVerdict checksum() const { return checksum_; }
  // An end command with a good checksum arrived and nothing malformed was ever seen.
  bool Complete() const { return checksum_ == ChecksumVerdict::kGood && malformed_ == 0; }

  // "boot target: 2 regions 0x000200-0x00020F 0x001000-0x00103F, 80 bytes, 14 frames,
  // 0 malformed, checksum good"; the end is "checksum bad (data sum 0x1234, end field 0x0000)"
  // or "no end command" otherwise.
  std::string Summary() const;

 private:
  enum class State { kIdle, kStarted, kAddressed };

  void TakeControl(const can::CanFrame& frame);
  void TakeData(const can::CanFrame& frame);

  BootTargetConfig config_;
  State state_ = State::kIdle;
  SparseImage image_;
  uint64_t address_ = 0;
  uint16_t sum_ = 0;
  uint16_t end_field_ = 0;
  uint64_t frames_ = 0;
  uint64_t malformed_ = 0;
  ChecksumVerdict checksum_ = ChecksumVerdict::kNoEnd;
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_BOOT_TARGET_H_

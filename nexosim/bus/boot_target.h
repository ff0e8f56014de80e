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
//
// With a verdict identifier the target answers each end command with a verdict frame, 6 bytes
// on that identifier, extended:
//   byte 0 verdict (BootVerdict) | bytes 1-2 its 16-bit sum of the data bytes, low byte first |
//   bytes 3-5 the count of data bytes received since the start, low byte first
// This target writes wherever it is told, so it never refuses bytes.
#ifndef NEXOSIM_BUS_BOOT_TARGET_H_
#define NEXOSIM_BUS_BOOT_TARGET_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

enum BootVerdict : uint8_t {
  kVerdictTaken = 0,     // image taken, application marked valid
  kVerdictChecksum = 1,  // checksum bad
  kVerdictRefused = 2,   // bytes addressed where the loader does not write were refused
};

inline constexpr uint8_t kVerdictLength = 6;
inline constexpr int kVerdictCodeByte = 0;
inline constexpr int kVerdictSumByte = 1;    // 2 bytes
inline constexpr int kVerdictCountByte = 3;  // 3 bytes

struct BootTargetConfig {
  uint32_t control_id = 4;  // extended identifiers
  uint32_t data_id = 5;
  uint8_t code = 28;
  std::optional<uint32_t> verdict_id = std::nullopt;  // unset: the target never answers
};

// The verdict frame on `id`.
can::CanFrame BootVerdictFrame(uint32_t id, uint8_t verdict, uint16_t sum, uint32_t count);

// The control frame of `command`, as a host sends it to a target with `config`.
can::CanFrame BootControlFrame(const BootTargetConfig& config, uint8_t command, uint32_t address,
                               uint16_t field);

enum class ChecksumVerdict { kNoEnd, kGood, kBad };

class BootTarget {
 public:
  explicit BootTarget(BootTargetConfig config) : config_(config) {}

  void Take(const can::CanFrame& frame);
  // The frame the target sends in answer to the last frame taken, once; none without one.
  std::optional<can::CanFrame> TakeAnswer() { return std::exchange(answer_, std::nullopt); }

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
  uint32_t data_bytes_ = 0;  // since the start
  std::optional<can::CanFrame> answer_;
  uint16_t end_field_ = 0;
  uint64_t frames_ = 0;
  uint64_t malformed_ = 0;
  ChecksumVerdict checksum_ = ChecksumVerdict::kNoEnd;
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_BOOT_TARGET_H_

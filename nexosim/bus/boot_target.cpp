#include "nexosim/bus/boot_target.h"

#include <cstdio>
#include <span>

namespace nexosim::bus {

can::CanFrame BootControlFrame(const BootTargetConfig& config, uint8_t command, uint32_t address,
                               uint16_t field) {
  can::CanFrame frame{config.control_id, true, false, kBootControlLength};
  frame.data[kBootAddressByte] = static_cast<uint8_t>(address);
  frame.data[kBootAddressByte + 1] = static_cast<uint8_t>(address >> 8);
  frame.data[kBootAddressByte + 2] = static_cast<uint8_t>(address >> 16);
  frame.data[kBootCodeByte] = config.code;
  frame.data[kBootCommandByte] = command;
  frame.data[kBootDataFieldByte] = static_cast<uint8_t>(field);
  frame.data[kBootDataFieldByte + 1] = static_cast<uint8_t>(field >> 8);
  return frame;
}

can::CanFrame BootVerdictFrame(uint32_t id, uint8_t verdict, uint16_t sum, uint32_t count) {
  can::CanFrame frame{id, true, false, kVerdictLength};
  frame.data[kVerdictCodeByte] = verdict;
  frame.data[kVerdictSumByte] = static_cast<uint8_t>(sum);
  frame.data[kVerdictSumByte + 1] = static_cast<uint8_t>(sum >> 8);
  for (int i = 0; i < 3; ++i) {
    frame.data[kVerdictCountByte + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  return frame;
}

void BootTarget::Take(const can::CanFrame& frame) {
  const uint32_t id = frame.id & can::kExtendedIdMask;
  const bool control = id == (config_.control_id & can::kExtendedIdMask);
  const bool data = id == (config_.data_id & can::kExtendedIdMask);
  if (!control && !data) return;
  if (!frame.extended || frame.remote) {
    ++malformed_;
    return;
  }
  if (control) {
    TakeControl(frame);
  } else {
    TakeData(frame);
  }
}

void BootTarget::TakeControl(const can::CanFrame& frame) {
  if (frame.length != kBootControlLength) {
    ++malformed_;
    return;
  }
  if (frame.data[kBootCodeByte] != config_.code) return;
  const uint32_t address = frame.data[kBootAddressByte] | frame.data[kBootAddressByte + 1] << 8 |
                           frame.data[kBootAddressByte + 2] << 16;
  const uint16_t field = static_cast<uint16_t>(frame.data[kBootDataFieldByte] |
                                               frame.data[kBootDataFieldByte + 1] << 8);
  switch (frame.data[kBootCommandByte]) {
    case kBootStart:
      image_ = SparseImage();
      sum_ = 0;
      data_bytes_ = 0;
      frames_ = 0;
      checksum_ = ChecksumVerdict::kNoEnd;
      state_ = State::kStarted;
      break;
    case kBootSetAddress:
      if (state_ == State::kIdle) {
        ++malformed_;
        return;
      }
      address_ = address;
      state_ = State::kAddressed;
      break;
    case kBootEnd:
      if (state_ == State::kIdle) {
        ++malformed_;
        return;
      }
      end_field_ = field;
      checksum_ =
          static_cast<uint16_t>(sum_ + field) == 0 ? ChecksumVerdict::kGood : ChecksumVerdict::kBad;
      state_ = State::kIdle;
      if (config_.verdict_id) {
        answer_ = BootVerdictFrame(
            *config_.verdict_id,
            checksum_ == ChecksumVerdict::kGood ? kVerdictTaken : kVerdictChecksum, sum_,
            data_bytes_);
      }
      break;
    default:
      ++malformed_;
      return;
  }
  ++frames_;
}

void BootTarget::TakeData(const can::CanFrame& frame) {
  if (frame.length == 0 || state_ != State::kAddressed) {
    ++malformed_;
    return;
  }
  const auto bytes = std::span(frame.data).first(frame.length);
  image_.Write(address_, bytes);
  address_ += frame.length;
  data_bytes_ += frame.length;
  for (uint8_t b : bytes) sum_ = static_cast<uint16_t>(sum_ + b);
  ++frames_;
}

std::string BootTarget::Summary() const {
  const std::vector<Region> regions = image_.Regions();
  std::string text = "boot target: " + std::to_string(regions.size()) +
                     (regions.size() == 1 ? " region" : " regions");
  char range[64];
  for (const Region& region : regions) {
    std::snprintf(range, sizeof range, " 0x%06llX-0x%06llX",
                  static_cast<unsigned long long>(region.start),
                  static_cast<unsigned long long>(region.end - 1));
    text += range;
  }
  text += ", " + std::to_string(image_.ByteCount()) + " bytes, " + std::to_string(frames_) +
          " frames, " + std::to_string(malformed_) + " malformed, ";
  switch (checksum_) {
    case ChecksumVerdict::kNoEnd:
      text += "no end command";
      break;
    case ChecksumVerdict::kGood:
      text += "checksum good";
      break;
    case ChecksumVerdict::kBad:
      std::snprintf(range, sizeof range, "checksum bad (data sum 0x%04X, end field 0x%04X)", sum_,
                    end_field_);
      text += range;
      break;
  }
  return text;
}

}  // namespace nexosim::bus

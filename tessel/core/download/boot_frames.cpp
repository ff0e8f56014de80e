// F_Feedback's boot protocol frames: control frames and the data frames of one region.
#include <algorithm>
#include <chrono>
#include <thread>

#include "automation/error.h"
#include "tessel/core/download/checked_add.h"
#include "tessel/core/download/f_feedback.h"

namespace tessel {
namespace {

// Control frame, 8 bytes on the control identifier, extended:
//   0..2 address, 24 bits low byte first | 3 zero | 4 control code | 5 command
//   6..7 command data, 16 bits low byte first
constexpr uint8_t kControlFrameLength = 8;
constexpr int32_t kDataArrayUpper = 8;  // CANData has indexes 0 to 8
constexpr uint8_t kCommandRegion = 0;
// A pause sleeps in steps, yielding between them so that Esc and the watchdog are seen, and
// spins through its last part, which a sleep would overshoot.
constexpr double kPaceSleepStepS = 0.001;
constexpr double kPaceSpinS = 0.0002;
// More than a port can have taken and not sent: two bursts of an adapter's largest window, and
// the frames of its queue.
constexpr std::size_t kLatestFrames = 256;

zantCAN::zantCANmsg ExtendedFrame(int32_t id, uint8_t length) {
  zantCAN::zantCANmsg frame;
  frame.CANId = id;
  frame.CANExtnd = automation::kTrue;
  frame.CANRTR = automation::kFalse;
  frame.CANDatLen = length;
  frame.CANData = automation::ByteArray::WithBounds(0, kDataArrayUpper);
  return frame;
}

}  // namespace

void F_Feedback::WaitForFreeBuffer() {
  // The watchdog, which ticks only in these yields, tells what it saw.
  waiting_for_buffer_ = true;
  for (;;) {
    if (CANComm1_.IsPutMsgRdy()) {
      AllFramesLeftTheBuffer();
      break;
    }
    if (AbortFlag) break;
    ui_.Yield();
  }
  waiting_for_buffer_ = false;
}

void F_Feedback::WaitForPace(int64_t address, int64_t length) {
  while (!AbortFlag) {
    const double wait = frame_pace_.WaitBefore(address, length, seconds_());
    if (wait <= 0) return;
    if (wait > kPaceSpinS) {
      ui_.Yield();
      // A look at the component lets the frame handed over last go now: behind an adapter it
      // waits for the answer to the one before, and would otherwise go with the next hand-over,
      // a pace late, and the last right behind the one before it.
      CANComm1_.IsPutMsgRdy();
      std::this_thread::sleep_for(
          std::chrono::duration<double>(std::min(wait - kPaceSpinS, kPaceSleepStepS)));
    }
  }
}

void F_Feedback::PutFrame(zantCAN::zantCANmsg& frame, uint8_t data_bytes) {
  CANComm1_.PutMsg(frame);
  ++handed_;
  latest_.push_back(data_bytes);
  if (latest_.size() > kLatestFrames) latest_.pop_front();
}

void F_Feedback::AllFramesLeftTheBuffer() {
  if (left_buffer_ == handed_) return;
  // A frame is handed only once the buffer read free: only the latest can have been in it.
  for (uint64_t back = 1; back <= handed_ - left_buffer_ && back <= latest_.size(); ++back) {
    left_buffer_bytes_ += latest_[latest_.size() - back];
  }
  left_buffer_ = handed_;
  const int64_t before = payload_.sent;
  CountConfirmed(0);
  if (payload_.sent != before) ReportPayload();
}

void F_Feedback::CountConfirmed(int32_t unconfirmed) {
  // The frames never sent are the last that left the buffer, before any still in it.
  const uint64_t in_buffer = handed_ - left_buffer_;
  int64_t never_sent = 0;
  for (uint64_t k = 0; k < static_cast<uint64_t>(std::max(unconfirmed, 0)); ++k) {
    const uint64_t back = in_buffer + k + 1;  // 1: the latest frame
    if (back > latest_.size()) break;
    never_sent += latest_[latest_.size() - back];
  }
  payload_.sent = left_buffer_bytes_ - never_sent;
}

void F_Feedback::WriteControl(int32_t VireoId, int32_t StartAddr, uint8_t CtlCode, uint8_t ImCmd,
                              int32_t ImCmdDat) {
  WaitForFreeBuffer();
  if (AbortFlag) return;
  zantCAN::zantCANmsg frame = ExtendedFrame(VireoId, kControlFrameLength);
  // Division truncates toward zero, as the frame's definition says.
  frame.CANData[0] = static_cast<uint8_t>(StartAddr & 0xFF);
  frame.CANData[1] = static_cast<uint8_t>((StartAddr / 256) & 0xFF);
  frame.CANData[2] = static_cast<uint8_t>((StartAddr / 65536) & 0xFF);
  frame.CANData[3] = 0;
  frame.CANData[4] = CtlCode;
  frame.CANData[5] = ImCmd;
  frame.CANData[6] = static_cast<uint8_t>(ImCmdDat & 0xFF);
  frame.CANData[7] = static_cast<uint8_t>((ImCmdDat / 256) & 0xFF);
  PutFrame(frame, 0);
}

int32_t F_Feedback::WriteMemory(const std::string& HEXFile, int32_t /*VireoId*/, int32_t CANDataId,
                                uint8_t /*BootCtlCode*/, int32_t StartAddr, int32_t EndAddr,
                                uint8_t BlockSize, int16_t ProgressBlock) {
  // The region command takes the settings' identifier and code, which Bootload also passes.
  if (!AbortFlag) WriteControl(BootControlId, StartAddr, BootCode, kCommandRegion, 0);
  zantCAN::zantCANmsg frame = ExtendedFrame(CANDataId, BlockSize);
  ui_.SetProgressMax(static_cast<float>(CheckedAdd(EndAddr, -int64_t{StartAddr})));
  ui_.SetProgressMin(0);
  int32_t address = StartAddr;
  int32_t sum = 0;
  while (address < EndAddr && !AbortFlag) {
    WatchdogCount = WatchdogMax;
    const int32_t block_start = address;
    for (int32_t k = 0; k < BlockSize; ++k) {
      const uint8_t byte = static_cast<uint8_t>(hexio_.GetHexByte(HEXFile, address) & 0xFF);
      // The data array has room for nine bytes.
      if (!frame.CANData.HasIndex(k)) throw automation::SubscriptOutOfRange();
      frame.CANData[k] = byte;
      sum = (sum + byte) & 0xFFFF;
      address = CheckedAdd(address, 1);
    }
    WaitForFreeBuffer();
    WaitForPace(block_start, BlockSize);
    if (!AbortFlag) {
      PutFrame(frame, BlockSize);
      // Once the frame is in the buffer: on a register-access line its request is the last write.
      frame_pace_.HandedOver(block_start, BlockSize, seconds_());
    }
    if (ProgressBlock == 0) throw automation::DivisionByZero();
    if (address % ProgressBlock == 0) {  // the remainder takes the sign of the address
      ui_.SetProgressValue(static_cast<float>(CheckedAdd(address, -int64_t{StartAddr})));
    }
    ui_.Yield();
  }
  return sum;
}

}  // namespace tessel

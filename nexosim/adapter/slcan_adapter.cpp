#include "nexosim/adapter/slcan_adapter.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "can/bit_timing.h"
#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "can/register_access.h"

namespace nexosim::adapter {
namespace {

using can::Nanos;
using slcan::Command;
using slcan::CommandKind;
using slcan::Reply;
using slcan::ReplyKind;

constexpr int kTxBufferCount = static_cast<int>(can::kTxBuffers.size());
// Each loaded frame ranks below the one loaded before it, so that the module, which sends the
// pending buffer of the highest priority first and of equal priorities the higher-numbered one,
// keeps their order also when they wait together (another node holding the bus). Rank r is
// priority r / 3 in buffer r % 3: consecutive ranks use the three buffers in turn.
constexpr int kRanks = 4 * kTxBufferCount;
// More than any frame takes, stuff bits and intermission included.
constexpr int kLongestFrameBits = 160;
// The shortest frame with its intermission, and the wait for normal mode.
constexpr int kShortestFrameBits = 47;
constexpr int kSyncBits = 11;
// How often a frame that is late (another node held the bus) is looked at again, in bits.
constexpr int kLateFramePollBits = 16;
// The receive buffers are emptied at least this often while the channel is open, and a frame
// later than a whole longest frame (a bus that may have stalled) is looked at this often.
constexpr can::Nanos kSlowPoll = std::chrono::milliseconds(1);
constexpr int64_t kTimestampModulusMs = 60'000;

Reply Answer(ReplyKind kind) {
  Reply reply;
  reply.kind = kind;
  return reply;
}

Reply Error() { return Answer(ReplyKind::kError); }

Reply Text(ReplyKind kind, const char* text) {
  Reply reply = Answer(kind);
  reply.text = text;
  return reply;
}

}  // namespace

SlcanAdapter::SlcanAdapter(can::DeviceMemory& module, can::Clock& clock, Confirm confirm,
                           size_t queue_frames)
    : module_(module), clock_(clock), confirm_(confirm), queue_frames_(queue_frames) {}

std::optional<Reply> SlcanAdapter::Execute(const Command& command) {
  // Frame commands that arrive together meet the queue as it stood when they arrived.
  if (command.kind != CommandKind::kFrame) MoveQueue(clock_.Now());
  switch (command.kind) {
    case CommandKind::kSetRate:
      return SetTiming(StandardRateTiming(command.rate_code));
    case CommandKind::kSetTiming:
      return SetTiming(ControllerTiming(command.btr0, command.btr1));
    case CommandKind::kOpen:
      return Open();
    case CommandKind::kClose:
      return Close();
    case CommandKind::kFrame:
      return Send(command.frame);
    case CommandKind::kReadStatus: {
      Reply status = Answer(ReplyKind::kStatus);
      status.flags = StatusFlags();
      return status;
    }
    case CommandKind::kVersion:
      return Text(ReplyKind::kVersion, kVersionText);
    case CommandKind::kSerialNumber:
      return Text(ReplyKind::kSerialNumber, kSerialNumberText);
    case CommandKind::kTimestamps:
      if (state_ != State::kClosed) return Error();
      timestamps_ = command.timestamps;
      return Answer(ReplyKind::kOk);
  }
  return Error();
}

Reply SlcanAdapter::SetTiming(const std::optional<TimingRegisters>& timing) {
  if (state_ != State::kClosed || !timing) return Error();
  timing_ = timing;
  const uint8_t registers[] = {timing->timing1, timing->timing2, timing->timing3};
  module_.Write(can::kBitTiming1, registers);
  return Answer(ReplyKind::kOk);
}

uint8_t SlcanAdapter::StatusFlags() {
  uint8_t flags = Waiting() >= queue_frames_ ? slcan::kStatusTransmitQueueFull : 0;
  const uint8_t comstat = can::ReadRegister(module_, can::kComStatus);
  if (comstat & can::kErrorWarning) flags |= slcan::kStatusErrorWarning;
  if (comstat & can::kOverflowBits) {
    flags |= slcan::kStatusDataOverrun;
    can::WriteRegister(module_, can::kComStatus, 0);  // told once
  }
  if (comstat & (can::kTxPassive | can::kRxPassive)) flags |= slcan::kStatusErrorPassive;
  if (comstat & can::kTxBusOff) flags |= slcan::kStatusBusError;
  return flags;
}

std::optional<Reply> SlcanAdapter::Open() {
  if (state_ == State::kOpening) {
    if ((can::ReadRegister(module_, can::kCanStatus) & can::kOpModeMask) != can::kModeNormal) {
      return std::nullopt;
    }
    state_ = State::kOpen;
    last_receive_poll_ = clock_.Now();
    return Answer(ReplyKind::kOk);
  }
  if (state_ != State::kClosed || !timing_) return Error();
  // Every frame of either kind passes: mask 0 with filters 0 (standard) and 1 (extended) for
  // receive buffer 0, and mask 1 likewise with filters 2 and 3 for receive buffer 1.
  for (uint32_t mask = 0; mask < 2; ++mask) {
    const uint32_t filters = can::kFilterBase + 2 * mask * can::kIdentifierFormSize;
    can::WriteIdentifierForm(module_, can::kMaskBase + mask * can::kIdentifierFormSize, {0, false});
    can::WriteIdentifierForm(module_, filters, {0, false});
    can::WriteIdentifierForm(module_, filters + can::kIdentifierFormSize, {0, true});
  }
  // Buffer 0 overflows into buffer 1, where every frame after the first comes (see Reception).
  can::WriteRegister(module_, can::kRxBuffers[0], can::kRxDoubleBuffer);
  can::WriteRegister(module_, can::kCanControl, can::kModeNormal);
  state_ = State::kOpening;
  return Open();
}

std::optional<Reply> SlcanAdapter::Close() {
  if (state_ == State::kOpen || state_ == State::kOpening) state_ = State::kClosing;
  if (state_ == State::kClosing) {
    const can::Nanos now = clock_.Now();
    if (Waiting() > 0 && !DropIfStalled(now)) return std::nullopt;
    GoOffBus();
  }
  return Answer(ReplyKind::kOk);
}

Reply SlcanAdapter::Send(const can::CanFrame& frame) {
  if (state_ != State::kOpen || Waiting() >= queue_frames_) return Error();
  queue_.push_back(frame);
  Load(clock_.Now());
  if (confirm_ == Confirm::kCr) return Answer(ReplyKind::kOk);
  Reply sent = Answer(ReplyKind::kSent);
  sent.extended = frame.extended;
  return sent;
}

can::Nanos SlcanAdapter::BitsTime(int bits) const {
  return can::BitTiming::FromRegisters(timing_->timing1, timing_->timing2, timing_->timing3)
      .Duration(bits, kAdapterOscHz);
}

void SlcanAdapter::GoOffBus() {
  can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
  state_ = State::kClosed;
  // Sent on already: released, so that it does not go to the host again after the next O.
  if (std::exchange(buffer0_held_, false)) can::WriteRegister(module_, can::kRxBuffers[0], 0);
}

void SlcanAdapter::MoveQueue(can::Nanos now) {
  while (!loaded_.empty() && !can::TxPending(module_, loaded_.front().buffer)) loaded_.pop_front();
  Load(now);
}

void SlcanAdapter::Load(can::Nanos now) {
  if (state_ == State::kClosed) return;
  while (!queue_.empty() && loaded_.size() < can::kTxBuffers.size()) {
    // Below the lowest rank the next frame waits until every loaded one has gone.
    const int rank = loaded_.empty() ? kRanks - 1 : loaded_.back().rank - 1;
    if (rank < 0) return;
    const can::CanFrame frame = queue_.front();
    queue_.pop_front();
    const int buffer = rank % kTxBufferCount;
    can::SendFrame(module_, buffer, frame, static_cast<uint8_t>(rank / kTxBufferCount));
    // Gone at the earliest after the frames before it, each with its intermission.
    const can::Nanos start = loaded_.empty() ? now : std::max(now, loaded_.back().due);
    loaded_.push_back(
        {buffer, rank, start + BitsTime(can::kIntermissionBits + can::FrameBitCount(frame))});
  }
}

bool SlcanAdapter::DropIfStalled(can::Nanos now) {
  if (loaded_.empty() || now < loaded_.front().due + BitsTime(kLongestFrameBits)) return false;
  // A leave request takes effect at once, with the requests left pending, only when nothing can
  // go any more; otherwise the module waits for the frames (or the first has just gone), and is
  // put back on the bus.
  can::WriteRegister(module_, can::kCanControl, can::kModeConfiguration);
  const bool off =
      (can::ReadRegister(module_, can::kCanStatus) & can::kOpModeMask) == can::kModeConfiguration;
  if (!off || !can::TxPending(module_, loaded_.front().buffer)) {
    can::WriteRegister(module_, can::kCanControl, can::kModeNormal);
    return false;
  }
  // Off the bus the requests can be withdrawn safely: no stale frame goes when the channel opens.
  for (const Loaded& loaded : loaded_)
    can::WriteRegister(module_, can::kTxBuffers[loaded.buffer], 0);
  loaded_.clear();
  queue_.clear();
  return true;
}

void SlcanAdapter::Service(std::vector<Reply>& received) {
  const can::Nanos now = clock_.Now();
  MoveQueue(now);
  if (state_ == State::kClosed) return;
  TakeReceived(now, received);
}

void SlcanAdapter::TakeReceived(can::Nanos now, std::vector<Reply>& received) {
  last_receive_poll_ = now;
  // Two buffers do not tell which holds the older frame once both have filled while the
  // firmware was not looking. So the first frame since O stays in buffer 0 once it has been
  // sent on: every later frame then comes through buffer 1 alone, in the order of the bus.
  auto send_on = [&](const can::CanFrame& frame) {
    Reply reply = Answer(ReplyKind::kFrame);
    reply.frame = frame;
    if (timestamps_) {
      const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
      reply.timestamp_ms = static_cast<uint16_t>(ms % kTimestampModulusMs);
    }
    received.push_back(reply);
  };
  if (!buffer0_held_) {
    if (!can::RxFull(module_, 0)) return;  // buffer 1 fills only while buffer 0 is full
    send_on(can::ReadFrame(module_, 0));
    buffer0_held_ = true;
  }
  while (can::RxFull(module_, 1)) send_on(can::TakeFrame(module_, 1));
}

std::optional<can::Nanos> SlcanAdapter::ServiceWithin() {
  const can::Nanos now = clock_.Now();
  std::optional<can::Nanos> within = TransmitWithin(now);
  if (state_ == State::kOpening) {
    within = BitsTime(kSyncBits);
  } else if (state_ != State::kClosed) {
    // A frame in buffer 1 must be out before the next one completes.
    const can::Nanos receive =
        std::max(can::Nanos(0), last_receive_poll_ + BitsTime(kShortestFrameBits) - now);
    within = within ? std::min(*within, receive) : receive;
  }
  return within;
}

std::optional<can::Nanos> SlcanAdapter::TransmitWithin(can::Nanos now) const {
  if (loaded_.empty()) return std::nullopt;
  const can::Nanos due = loaded_.front().due;
  if (now < due) return due - now;
  if (now < due + BitsTime(kLongestFrameBits)) return BitsTime(kLateFramePollBits);
  return kSlowPoll;
}

std::optional<can::Nanos> SlcanAdapter::Flush() {
  const can::Nanos now = clock_.Now();
  MoveQueue(now);
  if (Waiting() == 0 || DropIfStalled(now)) return std::nullopt;
  return TransmitWithin(now);
}

}  // namespace nexosim::adapter

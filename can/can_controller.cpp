#include "can/can_controller.h"

#include <algorithm>
#include <utility>

#include "can/can_registers.h"
#include "can/identifier_form.h"

namespace can {
namespace {

constexpr int kRxBuffer0Filters[] = {0, 1};
constexpr int kRxBuffer1Filters[] = {2, 3, 4, 5};
constexpr uint8_t kAllTxBuffers = 0x07;

int TxBufferAt(uint32_t address) {
  for (size_t i = 0; i < kTxBuffers.size(); ++i) {
    if (kTxBuffers[i] == address) return static_cast<int>(i);
  }
  return -1;
}

int RxBufferAt(uint32_t address) {
  for (size_t i = 0; i < kRxBuffers.size(); ++i) {
    if (kRxBuffers[i] == address) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

CanController::CanController(Clock& clock, CanBus& bus) : clock_(clock), bus_(bus) {
  memory_[kCanControl] = kModeConfiguration;
  memory_[kStatus] = kModeConfiguration;
}

bool CanController::InRange(uint32_t address, size_t size) const {
  return address < kDataMemorySize && size <= kDataMemorySize - address;
}

bool CanController::Read(uint32_t address, std::span<uint8_t> out) {
  if (!InRange(address, out.size())) return false;
  Advance(clock_.Now());
  std::copy_n(memory_.begin() + address, out.size(), out.begin());
  return true;
}

bool CanController::Write(uint32_t address, std::span<const uint8_t> data) {
  if (!InRange(address, data.size())) return false;
  const Nanos now = clock_.Now();
  Advance(now);
  for (size_t i = 0; i < data.size(); ++i) {
    if (!WriteByte(address + static_cast<uint32_t>(i), data[i], now)) return false;
  }
  return true;
}

void CanController::Advance(Nanos now) { bus_.Advance(*this, now); }

BitTiming CanController::timing() const {
  return BitTiming::FromRegisters(memory_[kBitTiming1], memory_[kBitTiming2], memory_[kBitTiming3]);
}

bool CanController::TxPending(int buffer) const {
  return (memory_[kTxBuffers[buffer]] & kTxRequest) && in_flight_ != buffer;
}

std::optional<CanController::TxContender> CanController::NextTx(Nanos bus_free) const {
  const uint8_t buffers = leave_request_ ? leaving_buffers_ : kAllTxBuffers;
  std::optional<TxContender> best;
  uint8_t best_priority = 0;
  for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
    if (!(buffers & (1u << i)) || !TxPending(i)) continue;
    const TxContender candidate{i, std::max(bus_free, tx_requested_[i])};
    const uint8_t priority = memory_[kTxBuffers[i]] & kTxPriorityMask;
    // Later buffers win ties, so >= on priority.
    if (!best || candidate.ready < best->ready ||
        (candidate.ready == best->ready && priority >= best_priority)) {
      best = candidate;
      best_priority = priority;
    }
  }
  return best;
}

CanFrame CanController::TxFrame(int buffer) const {
  const uint32_t base = kTxBuffers[buffer];
  const Identifier identifier =
      UnpackIdentifier(std::span(memory_).subspan(base + kBufferIdentifier, kIdentifierFormSize));
  CanFrame frame;
  frame.id = identifier.id;
  frame.extended = identifier.extended;
  const uint8_t length = memory_[base + kBufferLength];
  frame.remote = (length & kLengthRemote) != 0;
  // Classic CAN carries at most eight bytes; a larger code in the register sends eight.
  frame.length = std::min<uint8_t>(length & kLengthCodeMask, kMaxDataLength);
  if (!frame.remote) {
    std::copy_n(memory_.begin() + base + kBufferData, frame.length, frame.data.begin());
  }
  return frame;
}

CanFrame CanController::StartTx(int buffer) {
  in_flight_ = buffer;
  return TxFrame(buffer);
}

void CanController::TxDone() {
  const int buffer = *std::exchange(in_flight_, std::nullopt);
  memory_[kTxBuffers[buffer]] &= static_cast<uint8_t>(~kTxRequest);
  leaving_buffers_ &= static_cast<uint8_t>(~(1u << buffer));
  ++stats_.frames_sent;
}

void CanController::TxNotSent() { in_flight_.reset(); }

bool CanController::FinishLeaving() {
  if (!leave_request_ || in_flight_ || NextTx(Nanos(0))) return false;
  LeaveBus(*leave_request_);
  return true;
}

void CanController::LeaveStalled() {
  if (leave_request_) LeaveBus(*leave_request_);
}

bool CanController::WriteByte(uint32_t address, uint8_t value, Nanos now) {
  if (const int tx = TxBufferAt(address); tx >= 0) {
    WriteTxControl(tx, value, now);
  } else if (const int rx = RxBufferAt(address); rx >= 0) {
    WriteRxControl(rx, value);
  } else if (address == kCanControl) {
    return WriteCanControl(value, now);
  } else if (address != kStatus) {  // the status register is read-only
    memory_[address] = value;
  }
  return true;
}

void CanController::WriteTxControl(int buffer, uint8_t value, Nanos now) {
  uint8_t& control = memory_[kTxBuffers[buffer]];
  if (in_flight_ == buffer) {
    // A frame on its way goes on unless it never can; then clearing its request stops it.
    const bool withdrawn = !(value & kTxRequest) && bus_.DropIfStalled(*this, now);
    control = withdrawn ? value : static_cast<uint8_t>(value | kTxRequest);
    return;
  }
  if (!(control & kTxRequest) && (value & kTxRequest)) tx_requested_[buffer] = now;
  control = value;
  // A withdrawn request asked again counts as asked after a pending leave.
  if (!(control & kTxRequest)) leaving_buffers_ &= static_cast<uint8_t>(~(1u << buffer));
}

void CanController::WriteRxControl(int buffer, uint8_t value) {
  uint8_t& control = memory_[kRxBuffers[buffer]];
  const bool was_full = control & kRxFull;
  control = static_cast<uint8_t>((value & ~kRxFull) | (control & value & kRxFull));
  if (was_full && !(control & kRxFull)) DeliverWaiting();
}

bool CanController::WriteCanControl(uint8_t value, Nanos now) {
  if (value == kControlOnBus) {
    if (!on_bus_) {
      if (!bus_.Join(*this, now)) return false;
      if (!first_on_bus_) first_on_bus_ = now;
    }
    memory_[kCanControl] = value;
    leave_request_.reset();
    memory_[kStatus] = 0;
    on_bus_ = true;
    return true;
  }
  memory_[kCanControl] = value;
  if (!on_bus_ || bus_.DropIfStalled(*this, now)) {
    LeaveBus(value);
    return true;
  }
  if (!leave_request_) {
    leaving_buffers_ = 0;
    for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
      if (memory_[kTxBuffers[i]] & kTxRequest) leaving_buffers_ |= static_cast<uint8_t>(1u << i);
    }
  }
  leave_request_ = value;
  Advance(now);
  return true;
}

void CanController::LeaveBus(uint8_t value) {
  leave_request_.reset();
  // A value off the bus whose mode bits read "normal" still leaves the module in configuration.
  memory_[kStatus] = (value & kModeMask) ? (value & kModeMask) : kModeConfiguration;
  if (on_bus_) {
    on_bus_ = false;
    bus_.Leave(*this);
  }
}

uint8_t CanController::AcceptingBuffers(const CanFrame& frame) const {
  const Identifier identifier{frame.id, frame.extended};
  auto passes = [&](int mask, std::span<const int> filters) {
    const auto mask_form =
        std::span(memory_).subspan(kMaskBase + mask * kIdentifierFormSize, kIdentifierFormSize);
    return std::any_of(filters.begin(), filters.end(), [&](int filter) {
      return Accepts(mask_form,
                     std::span(memory_).subspan(kFilterBase + filter * kIdentifierFormSize,
                                                kIdentifierFormSize),
                     identifier);
    });
  };
  return static_cast<uint8_t>((passes(0, kRxBuffer0Filters) ? 1 : 0) |
                              (passes(1, kRxBuffer1Filters) ? 2 : 0));
}

void CanController::Receive(const CanFrame& frame) {
  const Waiting waiting{frame, AcceptingBuffers(frame)};
  if (waiting.buffers == 0) {
    ++stats_.frames_rejected;
    return;
  }
  ++stats_.frames_accepted;
  if (waiting_.empty() && Place(waiting)) return;
  ++stats_.overflows;
  waiting_.push_back(waiting);
}

bool CanController::Place(const Waiting& waiting) {
  for (size_t i = 0; i < kRxBuffers.size(); ++i) {
    const uint32_t base = kRxBuffers[i];
    if (!(waiting.buffers & (1u << i)) || (memory_[base] & kRxFull)) continue;
    const CanFrame& frame = waiting.frame;
    const IdentifierForm form = PackIdentifier({frame.id, frame.extended});
    std::copy(form.begin(), form.end(), memory_.begin() + base + kBufferIdentifier);
    memory_[base + kBufferLength] =
        static_cast<uint8_t>(frame.length | (frame.remote ? kLengthRemote : 0));
    std::copy(frame.data.begin(), frame.data.end(), memory_.begin() + base + kBufferData);
    memory_[base] |= kRxFull;
    return true;
  }
  return false;
}

void CanController::DeliverWaiting() {
  while (!waiting_.empty() && Place(waiting_.front())) waiting_.pop_front();
}

}  // namespace can

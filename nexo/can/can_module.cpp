/*
 * Plays a CAN controller and its bus together: register memory on one side, frames that take time
 * on the wire on the other. In-range reads and writes first run Advance(), which completes and
 * starts frames up to the clock's time, so a write acts on a state that has caught up. Transmit
 * buffers and injected frames compete for the wire; a completed injected frame passes the filters
 * into a receive buffer or a waiting queue. Writing the control register puts the module on the
 * bus or asks it to leave, and a leave can stay pending while earlier requests go out.
 */
#include "nexo/can/can_module.h"

#include <algorithm>
#include <utility>

#include "nexo/can/bit_timing.h"
#include "nexo/can/can_registers.h"
#include "nexo/can/frame_bits.h"
#include "nexo/can/identifier_form.h"

namespace nexo::can {
namespace {

// Receive buffer 0 goes with mask 0 and these two filters, buffer 1 with mask 1 and the other
// four.
constexpr int kRxBuffer0Filters[] = {0, 1};
constexpr int kRxBuffer1Filters[] = {2, 3, 4, 5};

// Matches only the control register's own address; the buffer's identifier, length and data bytes
// give -1 and are stored as plain memory.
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

CanModule::CanModule(Clock& clock, CanModuleConfig config, BusObserver* observer)
    : clock_(clock), config_(config), observer_(observer) {
  memory_[kCanControl] = kModeConfiguration;
  memory_[kStatus] = kModeConfiguration;
}

void CanModule::Inject(std::vector<InjectedFrame> frames) {
  injected_.insert(injected_.end(), std::make_move_iterator(frames.begin()),
                   std::make_move_iterator(frames.end()));
}

bool CanModule::InRange(uint32_t address, size_t size) const {
  // Adding address and size could wrap around and pass; the first test keeps the subtraction from
  // going below zero.
  return address < kDataMemorySize && size <= kDataMemorySize - address;
}

bool CanModule::Read(uint32_t address, std::span<uint8_t> out) {
  if (!InRange(address, out.size())) return false;
  Advance(clock_.Now());
  std::copy_n(memory_.begin() + address, out.size(), out.begin());
  return true;
}

bool CanModule::Write(uint32_t address, std::span<const uint8_t> data) {
  if (!InRange(address, data.size())) return false;
  const Nanos now = clock_.Now();
  // The bus catches up under the old register values first, or a frame already due would start
  // with the new ones.
  Advance(now);
  for (size_t i = 0; i < data.size(); ++i)
    WriteByte(address + static_cast<uint32_t>(i), data[i], now);
  return true;
}

void CanModule::CatchUp() { Advance(clock_.Now()); }

// With the largest time no frame end lies ahead, so the loop stops when the module is off the bus,
// nothing is left to send or a frame has stalled.
void CanModule::Drain() { Advance(Nanos::max()); }

void CanModule::Advance(Nanos now) {
  for (;;) {
    if (wire_) {
      if (wire_->stalled || wire_->end > now) return;
      CompleteFrame();
      continue;
    }
    if (!on_bus_) return;
    // While the module waits to leave the bus, only the frames requested before still go.
    const std::optional<Contender> next =
        leave_request_ ? NextTxContender(leaving_buffers_) : NextContender();
    if (leave_request_ && !next) return LeaveBus(*leave_request_);
    // A frame due later is not started yet, because a write before then may still change or
    // withdraw it.
    if (!next || next->ready > now) return;
    StartFrame(*next);
    // A stalled frame never ends and would hold up the leave forever, so it comes off the wire;
    // its request bit stays set.
    if (leave_request_ && wire_->stalled) {
      wire_.reset();
      return LeaveBus(*leave_request_);
    }
  }
}

bool CanModule::TxPending(int buffer) const {
  return (memory_[kTxBuffers[buffer]] & kTxRequest) && !(wire_ && wire_->tx_buffer == buffer);
}

// The earliest ready time wins, and priority decides only between equal ones. Requests made while
// the bus is busy become equal: with bus_free_ at 500, requests from 100 and 300 are both ready at
// 500.
std::optional<CanModule::Contender> CanModule::NextTxContender(uint8_t buffers) const {
  std::optional<Contender> best;
  uint8_t best_priority = 0;
  for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
    if (!(buffers & (1u << i)) || !TxPending(i)) continue;
    const Contender candidate{std::max(bus_free_, tx_requested_[i]), i};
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

std::optional<CanModule::Contender> CanModule::NextContender() const {
  std::optional<Contender> tx = NextTxContender();
  if (next_injected_ == injected_.size()) return tx;
  const InjectedFrame& injected = injected_[next_injected_];
  // Only the front injected frame competes, so one with a smaller offset than its predecessor
  // still waits behind it.
  const Contender other{std::max(bus_free_, *first_on_bus_ + injected.offset), kInjected};
  if (!tx || other.ready < tx->ready) return other;
  // On a tie the lower arbitration key wins; equal keys let the transmit buffer go first.
  if (other.ready == tx->ready &&
      ArbitrationKey(injected.frame) < ArbitrationKey(LatchTxBuffer(tx->tx_buffer))) {
    return other;
  }
  return tx;
}

CanFrame CanModule::LatchTxBuffer(int buffer) const {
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

void CanModule::StartFrame(const Contender& contender) {
  OnWire wire;
  wire.tx_buffer = contender.tx_buffer;
  if (contender.tx_buffer == kInjected) {
    wire.frame = injected_[next_injected_++].frame;
  } else {
    wire.frame = LatchTxBuffer(contender.tx_buffer);
    // With an ack_limit of 2, two transmitted frames complete and the third stalls; injected
    // frames do not count.
    wire.stalled = config_.ack_limit && acknowledged_ >= *config_.ack_limit;
  }
  const BitTiming timing =
      BitTiming::FromRegisters(memory_[kBitTiming1], memory_[kBitTiming2], memory_[kBitTiming3]);
  const int bits = FrameBitCount(wire.frame);
  // Times run from the moment the frame was ready, not from the clock, so a late catch-up gives
  // the same times as a prompt one.
  wire.end = contender.ready + timing.Duration(bits, config_.osc_hz);
  wire.bus_free = contender.ready + timing.Duration(bits + kIntermissionBits, config_.osc_hz);
  wire_ = wire;
}

void CanModule::CompleteFrame() {
  const OnWire wire = *std::exchange(wire_, std::nullopt);
  bus_free_ = wire.bus_free;
  if (wire.tx_buffer == kInjected) {
    Receive(wire.frame);
  } else {
    memory_[kTxBuffers[wire.tx_buffer]] &= static_cast<uint8_t>(~kTxRequest);
    // This request is done; a new one in the same buffer must not count among those the leave
    // waits for.
    leaving_buffers_ &= static_cast<uint8_t>(~(1u << wire.tx_buffer));
    ++acknowledged_;
    ++stats_.frames_sent;
  }
  if (observer_) observer_->OnBusFrame(wire.frame, wire.end);
}

void CanModule::WriteByte(uint32_t address, uint8_t value, Nanos now) {
  if (const int tx = TxBufferAt(address); tx >= 0) return WriteTxControl(tx, value, now);
  if (const int rx = RxBufferAt(address); rx >= 0) return WriteRxControl(rx, value);
  if (address == kCanControl) return WriteCanControl(value, now);
  if (address == kStatus) return;  // read-only
  memory_[address] = value;
}

void CanModule::WriteTxControl(int buffer, uint8_t value, Nanos now) {
  uint8_t& control = memory_[kTxBuffers[buffer]];
  if (wire_ && wire_->tx_buffer == buffer) {
    if (!wire_->stalled) {
      // A frame in transmission cannot be withdrawn: its request bit stays set until
      // CompleteFrame() clears it, while the other bits take the new value.
      control = value | kTxRequest;
      return;
    }
    if (!(value & kTxRequest)) {
      wire_.reset();
      bus_free_ = std::max(bus_free_, now);
    }
    control = value;
    return;
  }
  // Only a change from clear to set stamps the time, so writing a set bit again keeps the earlier
  // request time.
  if (!(control & kTxRequest) && (value & kTxRequest)) tx_requested_[buffer] = now;
  control = value;
  // A withdrawn request asked again counts as asked after a pending leave.
  if (!(control & kTxRequest)) leaving_buffers_ &= static_cast<uint8_t>(~(1u << buffer));
}

void CanModule::WriteRxControl(int buffer, uint8_t value) {
  uint8_t& control = memory_[kRxBuffers[buffer]];
  const bool was_full = control & kRxFull;
  // The host can clear the full bit but not set it: it survives only when set in both the register
  // and the value.
  control = static_cast<uint8_t>((value & ~kRxFull) | (control & value & kRxFull));
  if (was_full && !(control & kRxFull)) DeliverWaiting();
}

void CanModule::WriteCanControl(uint8_t value, Nanos now) {
  memory_[kCanControl] = value;
  if (value == kControlOnBus) {
    leave_request_.reset();
    memory_[kStatus] = 0;
    if (!on_bus_) {
      // Set once, so injected offsets still count from the first time on the bus after a leave and
      // return.
      if (!first_on_bus_) first_on_bus_ = now;
      bus_free_ = std::max(bus_free_, now);
    }
    on_bus_ = true;
    return;
  }
  if (!on_bus_) return LeaveBus(value);
  if (wire_ && wire_->stalled) {  // nothing acknowledges: nothing pending will ever go
    wire_.reset();
    bus_free_ = std::max(bus_free_, now);
    return LeaveBus(value);
  }
  // The first leave write fixes the set of buffers to wait for; a further one only replaces the
  // mode to end in.
  if (!leave_request_) {
    leaving_buffers_ = 0;
    for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
      if (memory_[kTxBuffers[i]] & kTxRequest) leaving_buffers_ |= static_cast<uint8_t>(1u << i);
    }
  }
  leave_request_ = value;
  Advance(now);
}

// Transmit requests still set are left alone and compete again once the module is back on the bus.
void CanModule::LeaveBus(uint8_t value) {
  leave_request_.reset();
  on_bus_ = false;
  // A value off the bus whose mode bits read "normal" still leaves the module in configuration.
  memory_[kStatus] = (value & kModeMask) ? (value & kModeMask) : kModeConfiguration;
}

uint8_t CanModule::AcceptingBuffers(const CanFrame& frame) const {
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
  // Bit 0 stands for receive buffer 0 and bit 1 for buffer 1, so 3 means that either may take the
  // frame.
  return static_cast<uint8_t>((passes(0, kRxBuffer0Filters) ? 1 : 0) |
                              (passes(1, kRxBuffer1Filters) ? 2 : 0));
}

void CanModule::Receive(const CanFrame& frame) {
  const Waiting waiting{frame, AcceptingBuffers(frame)};
  if (waiting.buffers == 0) {
    ++stats_.frames_rejected;
    return;
  }
  ++stats_.frames_accepted;
  // A new frame must not overtake those already waiting. One that cannot be placed counts as an
  // overflow but is kept in the queue.
  if (waiting_.empty() && Place(waiting)) return;
  ++stats_.overflows;
  waiting_.push_back(waiting);
}

bool CanModule::Place(const Waiting& waiting) {
  for (size_t i = 0; i < kRxBuffers.size(); ++i) {
    const uint32_t base = kRxBuffers[i];
    // Buffer 0 is tried first, so a frame accepted by both goes to buffer 1 only while buffer 0 is
    // full.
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

// Stops at the first frame that finds no buffer, which keeps the order of arrival even when a
// later one would fit.
void CanModule::DeliverWaiting() {
  while (!waiting_.empty() && Place(waiting_.front())) waiting_.pop_front();
}

}  // namespace nexo::can

#include "can/can_controller.h"

#include <algorithm>
#include <utility>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "can/identifier_form.h"

namespace can {
namespace {

constexpr int kRxBuffer0Filters[] = {0, 1};
constexpr int kRxBuffer1Filters[] = {2, 3, 4, 5};
constexpr uint8_t kAllTxBuffers = 0x07;
// Leaving configuration or disable mode waits for an idle bus: 11 recessive bits.
constexpr int kSyncBits = 11;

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

// The transmit buffer whose identifier, length or data register this is; -1 if none.
int TxBufferHolding(uint32_t address) {
  for (size_t i = 0; i < kTxBuffers.size(); ++i) {
    if (address > kTxBuffers[i] && address < kTxBuffers[i] + kBufferSize) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool IsStatusCopy(uint32_t address) {
  return address == kCanStatus || std::find(kCanStatusCopies.begin(), kCanStatusCopies.end(),
                                            address) != kCanStatusCopies.end();
}

// REQOP 1xx asks for configuration mode, whatever the low two bits.
uint8_t RequestedMode(uint8_t control) {
  const uint8_t mode = control & kRequestModeMask;
  return mode >= kModeConfiguration ? kModeConfiguration : mode;
}

bool Synchronises(uint8_t mode) {
  return mode == kModeNormal || mode == kModeListenOnly || mode == kModeLoopback;
}

}  // namespace

CanController::CanController(Clock& clock, CanBus& bus, CanControllerOptions options)
    : clock_(clock), bus_(bus), options_(options) {
  Reset(ResetKind::kPowerOn);
}

void CanController::Reset(ResetKind kind) {
  if (joined_) {
    bus_.ModuleReset(*this);
    in_flight_.reset();
    mode_ = kModeConfiguration;
    joined_ = false;
    bus_.Leave(*this);
  }
  if (kind == ResetKind::kPowerOn) FillPowerOnContents(memory_, options_.power_on_seed);
  mode_ = kModeConfiguration;
  mode_since_ = Nanos(0);
  joined_ = false;
  syncing_.reset();
  leave_request_.reset();
  leaving_buffers_ = 0;
  in_flight_.reset();
  abort_asked_ = 0;
  looped_.reset();
  errors_.Clear();
  for (uint32_t buffer : kTxBuffers) memory_[buffer] = 0;
  for (uint32_t buffer : kRxBuffers) memory_[buffer] = 0;
  memory_[kCanControl] = kModeConfiguration;
  memory_[kBitTiming1] = memory_[kBitTiming2] = memory_[kBitTiming3] = 0;
  memory_[kIoControl] = 0;
  memory_[kComStatus] = 0;
  UpdateStatus();
}

bool CanController::InRange(uint32_t address, size_t size) const {
  return address < kDataMemorySize && size <= kDataMemorySize - address;
}

uint32_t CanController::Reached(uint32_t address) const {
  if (address < kWindowBase || address >= kWindowBase + kBufferSize) return address;
  uint32_t buffer = kRxBuffers[0];
  switch ((memory_[kCanControl] & kWindowMask) >> 1) {
    case 0b010:
      buffer = kTxBuffers[2];
      break;
    case 0b011:
      buffer = kTxBuffers[1];
      break;
    case 0b100:
      buffer = kTxBuffers[0];
      break;
    case 0b101:
      buffer = kRxBuffers[1];
      break;
    default:
      break;
  }
  return buffer + (address - kWindowBase);
}

bool CanController::Read(uint32_t address, std::span<uint8_t> out) {
  if (!InRange(address, out.size())) return false;
  Advance(clock_.Now());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = memory_[Reached(address + static_cast<uint32_t>(i))];
  }
  return true;
}

bool CanController::Write(uint32_t address, std::span<const uint8_t> data) {
  if (!InRange(address, data.size())) return false;
  const Nanos now = clock_.Now();
  Advance(now);
  for (size_t i = 0; i < data.size(); ++i) {
    if (!WriteByte(Reached(address + static_cast<uint32_t>(i)), data[i], now)) {
      UpdateStatus();
      return false;
    }
  }
  UpdateStatus();
  return true;
}

void CanController::Advance(Nanos now) {
  if (syncing_ && syncing_->at <= now) {
    const ModeChange change = *std::exchange(syncing_, std::nullopt);
    EnterMode(change.mode, change.at);
  }
  bus_.Advance(*this, now);
  if (mode_ == kModeLoopback) AdvanceLoopback(now);
  UpdateStatus();
}

BitTiming CanController::timing() const {
  return BitTiming::FromRegisters(memory_[kBitTiming1], memory_[kBitTiming2], memory_[kBitTiming3]);
}

bool CanController::receiving() const { return mode_ == kModeNormal || mode_ == kModeListenOnly; }

bool CanController::TxPending(int buffer) const {
  return (memory_[kTxBuffers[buffer]] & kTxRequest) && in_flight_ != buffer;
}

std::optional<CanController::TxContender> CanController::NextTx(Nanos bus_free) const {
  const uint8_t buffers = leave_request_ ? leaving_buffers_ : kAllTxBuffers;
  std::optional<TxContender> best;
  uint8_t best_priority = 0;
  for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
    if (!(buffers & (1u << i)) || !TxPending(i)) continue;
    const TxContender candidate{i, std::max({bus_free, tx_requested_[i], mode_since_})};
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
  abort_asked_ &= static_cast<uint8_t>(~(1u << buffer));
  // On a real bus its controller keeps the counts, and the bus side reports them.
  if (!bus_.Synchronised()) errors_.TransmitSuccess();
  ++stats_.frames_sent;
}

void CanController::TxFailed(bool acknowledgement_error) {
  const int buffer = *in_flight_;
  memory_[kTxBuffers[buffer]] |= kTxError;
  errors_.TransmitError(acknowledgement_error);
  TxNotSent();
}

void CanController::TxLostArbitration(int buffer) {
  memory_[kTxBuffers[buffer]] |= kTxLostArbitration;
}

void CanController::TxNotSent() {
  const int buffer = *std::exchange(in_flight_, std::nullopt);
  if (abort_asked_ & (1u << buffer)) Abort(buffer);
}

void CanController::Abort(int buffer) {
  uint8_t& control = memory_[kTxBuffers[buffer]];
  control = static_cast<uint8_t>((control & ~kTxRequest) | kTxAborted);
  abort_asked_ &= static_cast<uint8_t>(~(1u << buffer));
  leaving_buffers_ &= static_cast<uint8_t>(~(1u << buffer));
}

void CanController::AbortAll(Nanos now) {
  if (in_flight_ && on_bus()) {
    abort_asked_ |= static_cast<uint8_t>(1u << *in_flight_);
    bus_.DropIfStalled(*this, now);
  }
  for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
    if (TxPending(i)) Abort(i);
  }
}

bool CanController::FinishLeaving() {
  if (!leave_request_ || in_flight_ || NextTx(Nanos(0))) return false;
  LeaveBus();
  return true;
}

void CanController::LeaveStalled() {
  if (leave_request_) LeaveBus();
}

void CanController::ReportErrorCounts(int tx, int rx) {
  errors_.Set(tx, rx);
  UpdateStatus();
}

bool CanController::WriteByte(uint32_t address, uint8_t value, Nanos now) {
  if (const int tx = TxBufferAt(address); tx >= 0) {
    WriteTxControl(tx, value, now);
  } else if (const int rx = RxBufferAt(address); rx >= 0) {
    WriteRxControl(rx, value);
  } else if (address == kCanControl) {
    return WriteCanControl(value, now);
  } else if (address == kComStatus) {
    // Only the overflow bits can be cleared; the rest is the module's.
    const uint8_t kept = memory_[kComStatus] & value & kOverflowBits;
    memory_[kComStatus] = static_cast<uint8_t>((memory_[kComStatus] & ~kOverflowBits) | kept);
  } else if (IsStatusCopy(address) || address == kRxErrorCount || address == kTxErrorCount) {
    // read-only
  } else if (IsConfigurationOnly(address) && mode_ != kModeConfiguration) {
    // locked outside configuration mode
  } else if (const int holder = TxBufferHolding(address);
             holder >= 0 && (memory_[kTxBuffers[holder]] & kTxRequest)) {
    // a buffer whose request is set takes no writes
  } else {
    memory_[address] = value;
  }
  return true;
}

void CanController::WriteTxControl(int buffer, uint8_t value, Nanos now) {
  uint8_t& control = memory_[kTxBuffers[buffer]];
  const uint8_t bit = static_cast<uint8_t>(1u << buffer);
  const uint8_t priority = value & kTxPriorityMask;
  uint8_t status = control & kTxStatusBits;
  if (in_flight_ == buffer) {
    // A frame on its way goes on; clearing its request aborts it if it fails, or at once if it
    // never can complete.
    if (value & kTxRequest) {
      abort_asked_ &= static_cast<uint8_t>(~bit);
    } else {
      abort_asked_ |= bit;
      bus_.DropIfStalled(*this, now);
    }
    control = static_cast<uint8_t>((control & (kTxStatusBits | kTxRequest)) | priority);
    return;
  }
  const bool was_requested = control & kTxRequest;
  if (!was_requested && (value & kTxRequest)) {
    tx_requested_[buffer] = now;
    status = 0;  // a new request clears TXABT, TXLARB and TXERR
  } else if (was_requested && !(value & kTxRequest)) {
    status |= kTxAborted;
  }
  control = static_cast<uint8_t>(status | (value & kTxRequest) | priority);
  // A withdrawn request asked again counts as asked after a pending leave.
  if (!(control & kTxRequest)) leaving_buffers_ &= static_cast<uint8_t>(~bit);
}

void CanController::WriteRxControl(int buffer, uint8_t value) {
  uint8_t& control = memory_[kRxBuffers[buffer]];
  const uint8_t read_only = buffer == 0 ? static_cast<uint8_t>(kRxRemote | kRx0FilterHit)
                                        : static_cast<uint8_t>(kRxRemote | kRx1FilterHitMask);
  const uint8_t writable =
      buffer == 0 ? static_cast<uint8_t>(kRxModeMask | kRxDoubleBuffer) : kRxModeMask;
  uint8_t next = static_cast<uint8_t>((control & value & kRxFull) | (control & read_only) |
                                      (value & writable));
  if (buffer == 0 && (next & kRxDoubleBuffer)) next |= kRxJumpTableOffset;
  control = next;
}

bool CanController::WriteCanControl(uint8_t value, Nanos now) {
  const uint8_t mode = RequestedMode(value);
  if (mode == kModeNormal && !joined_) {
    // Frames the bus side brings while it joins are the module's.
    joined_ = true;
    if (!bus_.Join(*this, now)) {
      joined_ = false;
      return false;
    }
  }
  memory_[kCanControl] = static_cast<uint8_t>(value & ~0x01);
  if (value & kAbortAll) AbortAll(now);
  RequestMode(mode, now);
  return true;
}

void CanController::RequestMode(uint8_t mode, Nanos now) {
  if (mode_ == kModeNormal) {
    if (mode == kModeNormal) {
      leave_request_.reset();
      return;
    }
    if (!leave_request_) {
      leaving_buffers_ = 0;
      for (int i = 0; i < static_cast<int>(kTxBuffers.size()); ++i) {
        if (memory_[kTxBuffers[i]] & kTxRequest) leaving_buffers_ |= static_cast<uint8_t>(1u << i);
      }
    }
    leave_request_ = mode;
    if (bus_.DropIfStalled(*this, now)) return LeaveBus();
    Advance(now);
    return;
  }
  syncing_.reset();
  if (joined_ && mode != kModeNormal) {
    joined_ = false;
    bus_.Leave(*this);
  }
  if (mode == mode_) return;
  if (Synchronises(mode) && (mode_ == kModeConfiguration || mode_ == kModeDisable) &&
      !(mode == kModeNormal && bus_.Synchronised())) {
    syncing_ = ModeChange{mode, now + timing().Duration(kSyncBits, options_.osc_hz)};
    return;
  }
  EnterMode(mode, now);
}

void CanController::EnterMode(uint8_t mode, Nanos at) {
  if (mode_ == kModeLoopback && looped_) {
    looped_.reset();
    TxNotSent();
  }
  mode_ = mode;
  mode_since_ = at;
  if (mode == kModeConfiguration || mode == kModeListenOnly) errors_.Clear();
  if (mode == kModeLoopback) loop_free_ = at;
  if (receiving() && !first_on_bus_) first_on_bus_ = at;
  UpdateStatus();
}

void CanController::LeaveBus() {
  const uint8_t mode = *std::exchange(leave_request_, std::nullopt);
  const Nanos now = clock_.Now();
  EnterMode(mode, std::max(now, mode_since_));
  joined_ = false;
  bus_.Leave(*this);
}

void CanController::AdvanceLoopback(Nanos now) {
  for (;;) {
    if (looped_) {
      if (looped_->end > now) return;
      const LoopedFrame looped = *std::exchange(looped_, std::nullopt);
      TxDone();
      loop_free_ = looped.end + timing().Duration(kIntermissionBits, options_.osc_hz);
      Take(looped.frame);
      continue;
    }
    const std::optional<TxContender> next = NextTx(loop_free_);
    if (!next || next->ready > now) return;
    const CanFrame frame = StartTx(next->buffer);
    looped_ =
        LoopedFrame{frame, next->ready + timing().Duration(FrameBitCount(frame), options_.osc_hz)};
  }
}

void CanController::UpdateStatus() {
  const uint8_t comstat =
      static_cast<uint8_t>((memory_[kComStatus] & kOverflowBits) | errors_.StatusBits());
  memory_[kComStatus] = comstat;
  memory_[kRxErrorCount] = errors_.rx_count();
  memory_[kTxErrorCount] = errors_.tx_count();
  uint8_t code = kInterruptNone;
  if (comstat & (kOverflowBits | kTxBusOff | kTxPassive | kRxPassive)) {
    code = kInterruptError;
  } else if (memory_[kRxBuffers[1]] & kRxFull) {
    code = kInterruptRxBuffer1;
  } else if (memory_[kRxBuffers[0]] & kRxFull) {
    code = kInterruptRxBuffer0;
  }
  const uint8_t status = static_cast<uint8_t>(mode_ | code);
  memory_[kCanStatus] = status;
  for (uint32_t copy : kCanStatusCopies) memory_[copy] = status;
}

std::optional<int> CanController::Passing(int buffer, const CanFrame& frame) const {
  const std::span<const int> filters = buffer == 0 ? std::span<const int>(kRxBuffer0Filters)
                                                   : std::span<const int>(kRxBuffer1Filters);
  const uint8_t rx_mode = memory_[kRxBuffers[buffer]] & kRxModeMask;
  if (rx_mode == kRxModeAll) return filters.front();
  if (rx_mode == kRxModeStandard && frame.extended) return std::nullopt;
  if (rx_mode == kRxModeExtended && !frame.extended) return std::nullopt;
  const Identifier identifier{frame.id, frame.extended};
  const auto mask_form =
      std::span(memory_).subspan(kMaskBase + buffer * kIdentifierFormSize, kIdentifierFormSize);
  for (int filter : filters) {
    if (Accepts(mask_form,
                std::span(memory_).subspan(kFilterBase + filter * kIdentifierFormSize,
                                           kIdentifierFormSize),
                identifier)) {
      return filter;
    }
  }
  return std::nullopt;
}

void CanController::Receive(const CanFrame& frame) {
  // A bus side that has let the module join delivers what came after that, within the 11 bits
  // too: a real bus is already running.
  if (receiving() || joined_) Take(frame);
}

void CanController::Take(const CanFrame& frame) {
  auto full = [&](int buffer) { return (memory_[kRxBuffers[buffer]] & kRxFull) != 0; };
  auto lose = [&](uint8_t flag) {
    memory_[kComStatus] |= flag;
    ++stats_.overflows;
  };
  if (const std::optional<int> filter = Passing(0, frame)) {
    ++stats_.frames_accepted;
    if (!full(0)) return Store(0, frame, *filter);
    if (!(memory_[kRxBuffers[0]] & kRxDoubleBuffer)) return lose(kRx0Overflow);
    if (!full(1)) return Store(1, frame, *filter);
    return lose(kRx1Overflow);
  }
  if (const std::optional<int> filter = Passing(1, frame)) {
    ++stats_.frames_accepted;
    if (!full(1)) return Store(1, frame, *filter);
    return lose(kRx1Overflow);
  }
  ++stats_.frames_rejected;
}

void CanController::Store(int buffer, const CanFrame& frame, int filter) {
  const uint32_t base = kRxBuffers[buffer];
  const IdentifierForm form = PackIdentifier({frame.id, frame.extended});
  std::copy(form.begin(), form.end(), memory_.begin() + base + kBufferIdentifier);
  memory_[base + kBufferLength] =
      static_cast<uint8_t>(frame.length | (frame.remote ? kLengthRemote : 0));
  std::copy(frame.data.begin(), frame.data.end(), memory_.begin() + base + kBufferData);
  uint8_t control =
      memory_[base] &
      (buffer == 0 ? (kRxModeMask | kRxDoubleBuffer | kRxJumpTableOffset) : kRxModeMask);
  control |= kRxFull;
  if (frame.remote) control |= kRxRemote;
  control |= buffer == 0 ? static_cast<uint8_t>(filter & kRx0FilterHit)
                         : static_cast<uint8_t>(filter & kRx1FilterHitMask);
  memory_[base] = control;
  UpdateStatus();
}

}  // namespace can

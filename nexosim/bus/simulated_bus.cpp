#include "nexosim/bus/simulated_bus.h"

#include <algorithm>
#include <utility>

#include "can/bit_timing.h"
#include "can/can_registers.h"
#include "can/frame_bits.h"

namespace nexosim::bus {
namespace {

// The acknowledgement delimiter and the end of frame follow the acknowledgement slot.
constexpr int kAfterAckSlotBits = 8;
// An error flag (6 bits) and its delimiter (8).
constexpr int kErrorBits = 14;

}  // namespace

SimulatedBus::SimulatedBus(SimulatedBusConfig config, BusObserver* observer)
    : config_(config), observer_(observer) {}

void SimulatedBus::Inject(std::vector<InjectedFrame> frames) {
  injected_.insert(injected_.end(), std::make_move_iterator(frames.begin()),
                   std::make_move_iterator(frames.end()));
}

void SimulatedBus::Answer(const can::CanFrame& frame, can::Nanos at) {
  if (!first_on_bus_) return;
  const InjectedFrame answer{at - *first_on_bus_, frame};
  // Before the first injected frame still to come that is due later.
  auto place =
      std::find_if(injected_.begin() + static_cast<std::ptrdiff_t>(next_injected_), injected_.end(),
                   [&](const InjectedFrame& f) { return f.offset > answer.offset; });
  injected_.insert(place, answer);
}

bool SimulatedBus::Join(can::CanController&, can::Nanos now) {
  if (!first_on_bus_) first_on_bus_ = now;
  bus_free_ = std::max(bus_free_, now);
  return true;
}

void SimulatedBus::Advance(can::CanController& controller, can::Nanos now) {
  for (;;) {
    if (wire_) {
      if (wire_->stalled || wire_->end > now) return;
      CompleteFrame(controller);
      continue;
    }
    if (controller.on_bus() && controller.FinishLeaving()) continue;
    if (!controller.receiving()) return;
    // While the controller waits to leave the bus, only the frames requested before still go.
    const std::optional<Contender> next = !controller.on_bus()   ? NextInjected(controller)
                                          : controller.leaving() ? NextTxContender(controller)
                                                                 : NextContender(controller);
    if (!next || next->ready > now) return;
    StartFrame(controller, *next);
    if (controller.leaving() && wire_->stalled) {
      wire_.reset();
      controller.TxNotSent();
      return controller.LeaveStalled();
    }
  }
}

void SimulatedBus::ModuleReset(can::CanController&) {
  // A frame cut off by the reset never completes; the bus is free from the reset on.
  wire_.reset();
}

bool SimulatedBus::DropIfStalled(can::CanController& controller, can::Nanos now) {
  if (!wire_ || !wire_->stalled) return false;
  wire_.reset();
  controller.TxNotSent();
  bus_free_ = std::max(bus_free_, now);
  return true;
}

std::optional<SimulatedBus::Contender> SimulatedBus::NextTxContender(
    const can::CanController& controller) const {
  const auto tx = controller.NextTx(bus_free_);
  if (!tx) return std::nullopt;
  return Contender{tx->ready, tx->buffer};
}

std::optional<SimulatedBus::Contender> SimulatedBus::NextInjected(
    const can::CanController& controller) const {
  if (next_injected_ == injected_.size()) return std::nullopt;
  return Contender{
      std::max(bus_free_, *controller.first_on_bus() + injected_[next_injected_].offset),
      kInjected};
}

std::optional<SimulatedBus::Contender> SimulatedBus::NextContender(
    const can::CanController& controller) const {
  std::optional<Contender> tx = NextTxContender(controller);
  if (next_injected_ == injected_.size()) return tx;
  const InjectedFrame& injected = injected_[next_injected_];
  const Contender other = *NextInjected(controller);
  if (!tx || other.ready < tx->ready) return other;
  if (other.ready == tx->ready &&
      ArbitrationKey(injected.frame) < ArbitrationKey(controller.TxFrame(tx->tx_buffer))) {
    return Contender{other.ready, kInjected, tx->tx_buffer};
  }
  return tx;
}

void SimulatedBus::StartFrame(can::CanController& controller, const Contender& contender) {
  OnWire wire;
  wire.tx_buffer = contender.tx_buffer;
  if (contender.tx_buffer == kInjected) {
    wire.frame = injected_[next_injected_++].frame;
    if (contender.beaten != kInjected) controller.TxLostArbitration(contender.beaten);
  } else {
    wire.frame = controller.StartTx(contender.tx_buffer);
    const bool unacknowledged = config_.ack_limit && acknowledged_ >= *config_.ack_limit;
    // Error passive, a frame that has failed once fails for good: it holds the bus.
    wire.stalled = unacknowledged && controller.error_passive() &&
                   (controller.Peek(can::kTxBuffers[contender.tx_buffer]) & can::kTxError);
    wire.failing = unacknowledged && !wire.stalled;
  }
  const can::BitTiming timing = controller.timing();
  // A failing attempt: up to its acknowledgement slot, then the error flag and its delimiter.
  const int bits = wire.failing ? can::FrameBitCount(wire.frame) - kAfterAckSlotBits + kErrorBits
                                : can::FrameBitCount(wire.frame);
  wire.end = contender.ready + timing.Duration(bits, config_.osc_hz);
  wire.bus_free = contender.ready + timing.Duration(bits + can::kIntermissionBits, config_.osc_hz);
  wire_ = wire;
}

void SimulatedBus::CompleteFrame(can::CanController& controller) {
  const OnWire wire = *std::exchange(wire_, std::nullopt);
  bus_free_ = wire.bus_free;
  if (wire.failing) return controller.TxFailed(/*acknowledgement_error=*/true);
  if (wire.tx_buffer == kInjected) {
    controller.Receive(wire.frame);
  } else {
    controller.TxDone();
    ++acknowledged_;
  }
  if (!observer_) return;
  observer_->OnBusFrame(wire.frame, wire.end);
  if (wire.tx_buffer != kInjected) observer_->OnControllerFrame(wire.frame, wire.end);
}

}  // namespace nexosim::bus

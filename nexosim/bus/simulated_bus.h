// simulated_bus.h: nexosim's CAN bus, on which the controller is the one node the host drives
// and other nodes send the frames injected.
//
// Time: a controller's frame leaves its transmit buffer (bit 3 of the control register clears)
// once the clock has passed the frame's end, never earlier. A frame's time is its bit count,
// stuff bits included, times the bit time of the bit timing registers at the oscillator
// frequency; the next frame starts after the three intermission bits. A frame that starts
// together with an injected one arbitrates with it.
//
// Injected frames go on the bus `offset` after the controller first took frames from it (not
// while it takes none: configuration, disable or loopback mode; and after the bus is free), then
// reach the controller's filters, in normal and listen-only mode alike.
//
// When acknowledgement is cut off (`ack_limit`), each attempt of the controller's next frame ends
// in an acknowledgement error after its acknowledgement slot, an error flag and its delimiter,
// and the frame goes again after the intermission. Once the controller is error passive (16
// attempts), the acknowledgement exception keeps it there: a frame that has failed once is sent
// again and again and holds the bus, which is then stalled.
//
// Every frame that completes on the bus, either way, goes to the BusObserver.
#ifndef NEXOSIM_BUS_SIMULATED_BUS_H_
#define NEXOSIM_BUS_SIMULATED_BUS_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "can/can_controller.h"
#include "can/can_frame.h"

namespace nexosim::bus {

class BusObserver {
 public:
  virtual ~BusObserver() = default;
  // `end` is the time of the frame's last bit.
  virtual void OnBusFrame(const can::CanFrame& frame, can::Nanos end) = 0;
};

struct InjectedFrame {
  can::Nanos offset{0};  // after the controller first goes on the bus
  can::CanFrame frame;
};

struct SimulatedBusConfig {
  uint64_t osc_hz = can::kDefaultOscHz;  // must be above 0
  // Frames of the controller that get acknowledged; from then on none does. Unset: all do.
  std::optional<uint64_t> ack_limit;
};

class SimulatedBus final : public can::CanBus {
 public:
  // `observer` (may be null) must outlive the bus.
  SimulatedBus(SimulatedBusConfig config, BusObserver* observer);

  // Frames that other nodes will send, in the order given.
  void Inject(std::vector<InjectedFrame> frames);
  // A frame another node sends as soon as the bus is free from `at` on, among the injected ones
  // by time: an answer to a frame that has just completed. Only once the controller has been on
  // the bus.
  void Answer(const can::CanFrame& frame, can::Nanos at);

  bool Join(can::CanController& controller, can::Nanos now) override;
  void Leave(can::CanController&) override {}
  void Advance(can::CanController& controller, can::Nanos now) override;
  bool DropIfStalled(can::CanController& controller, can::Nanos now) override;
  void ModuleReset(can::CanController& controller) override;

  // When the frame on the wire ends, if one is and it ever ends.
  std::optional<can::Nanos> wire_end() const {
    return wire_ && !wire_->stalled ? std::optional(wire_->end) : std::nullopt;
  }

 private:
  static constexpr int kInjected = -1;

  struct OnWire {
    can::CanFrame frame;
    int tx_buffer = kInjected;
    bool failing = false;  // ends in an acknowledgement error at `end`
    bool stalled = false;  // tried for good: never ends
    can::Nanos end{0};
    can::Nanos bus_free{0};  // end plus intermission
  };
  struct Contender {
    can::Nanos ready{0};
    int tx_buffer = kInjected;
    int beaten = kInjected;  // the controller's buffer that this frame won arbitration from
  };

  std::optional<Contender> NextTxContender(const can::CanController& controller) const;
  std::optional<Contender> NextInjected(const can::CanController& controller) const;
  std::optional<Contender> NextContender(const can::CanController& controller) const;
  void StartFrame(can::CanController& controller, const Contender& contender);
  void CompleteFrame(can::CanController& controller);

  SimulatedBusConfig config_;
  BusObserver* observer_;
  can::Nanos bus_free_{0};
  std::optional<OnWire> wire_;
  uint64_t acknowledged_ = 0;
  std::optional<can::Nanos> first_on_bus_;  // of the controller, as Answer needs it
  std::vector<InjectedFrame> injected_;
  size_t next_injected_ = 0;
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_SIMULATED_BUS_H_

// simulated_bus.h: nexosim's CAN bus, on which the controller is the one node the host drives
// and other nodes send the frames injected.
//
// Time: a controller's frame leaves its transmit buffer (bit 3 of the control register clears)
// once the clock has passed the frame's end, never earlier. A frame's time is its bit count,
// stuff bits included, times the bit time of the bit timing registers at the oscillator
// frequency; the next frame starts after the three intermission bits. A frame that starts
// together with an injected one arbitrates with it.
//
// Injected frames go on the bus `offset` after the controller first went on the bus (not while
// it is off the bus, and after the bus is free), then reach the controller's filters.
//
// When acknowledgement is cut off (`ack_limit`), the controller's next frame never completes and
// holds the bus: the bus is stalled.
//
// Every frame that completes on the bus, either way, goes to the BusObserver.
#ifndef NEXO_CAN_SIMULATED_BUS_H_
#define NEXO_CAN_SIMULATED_BUS_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "nexo/can/can_controller.h"
#include "nexo/can/can_frame.h"

namespace nexo::can {

// With the default bit timing (prescaler 1, 3 + 8 + 8 quanta plus sync, 20 quanta per bit)
// 20 MHz gives 250 kbit/s.
inline constexpr uint64_t kDefaultOscHz = 20'000'000;

class BusObserver {
 public:
  virtual ~BusObserver() = default;
  // `end` is the time of the frame's last bit.
  virtual void OnBusFrame(const CanFrame& frame, Nanos end) = 0;
};

struct InjectedFrame {
  Nanos offset{0};  // after the controller first goes on the bus
  CanFrame frame;
};

struct SimulatedBusConfig {
  uint64_t osc_hz = kDefaultOscHz;  // must be above 0
  // Frames of the controller that get acknowledged; from then on none does. Unset: all do.
  std::optional<uint64_t> ack_limit;
};

class SimulatedBus final : public CanBus {
 public:
  // `observer` (may be null) must outlive the bus.
  SimulatedBus(SimulatedBusConfig config, BusObserver* observer);

  // Frames that other nodes will send, in the order given.
  void Inject(std::vector<InjectedFrame> frames);

  bool Join(CanController& controller, Nanos now) override;
  void Leave(CanController&) override {}
  void Advance(CanController& controller, Nanos now) override;
  bool DropIfStalled(CanController& controller, Nanos now) override;

 private:
  static constexpr int kInjected = -1;

  struct OnWire {
    CanFrame frame;
    int tx_buffer = kInjected;
    bool stalled = false;
    Nanos end{0};
    Nanos bus_free{0};  // end plus intermission
  };
  struct Contender {
    Nanos ready{0};
    int tx_buffer = kInjected;
  };

  std::optional<Contender> NextTxContender(const CanController& controller) const;
  std::optional<Contender> NextContender(const CanController& controller) const;
  void StartFrame(CanController& controller, const Contender& contender);
  void CompleteFrame(CanController& controller);

  SimulatedBusConfig config_;
  BusObserver* observer_;
  Nanos bus_free_{0};
  std::optional<OnWire> wire_;
  uint64_t acknowledged_ = 0;
  std::vector<InjectedFrame> injected_;
  size_t next_injected_ = 0;
};

}  // namespace nexo::can

#endif  // NEXO_CAN_SIMULATED_BUS_H_

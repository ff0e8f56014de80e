// can_module.h: the interface device's CAN module as nexosim has it: the register model of
// can_controller.h on the simulated bus of simulated_bus.h, as one DeviceMemory.
//
// Not thread-safe: one thread calls everything, as nexosim does.
#ifndef NEXO_CAN_CAN_MODULE_H_
#define NEXO_CAN_CAN_MODULE_H_

#include <vector>

#include "nexo/can/can_controller.h"
#include "nexo/can/clock.h"
#include "nexo/can/simulated_bus.h"
#include "nexo/device_memory.h"

namespace nexo::can {

class CanModule final : public DeviceMemory {
 public:
  // `clock` and `observer` (may be null) must outlive the module.
  CanModule(Clock& clock, SimulatedBusConfig config, BusObserver* observer)
      : clock_(clock), bus_(config, observer), controller_(clock, bus_) {}

  // Frames that other nodes will send, in the order given.
  void Inject(std::vector<InjectedFrame> frames) { bus_.Inject(std::move(frames)); }

  bool Read(uint32_t address, std::span<uint8_t> out) override {
    return controller_.Read(address, out);
  }
  bool Write(uint32_t address, std::span<const uint8_t> data) override {
    return controller_.Write(address, data);
  }

  // Plays the bus forward to the clock's time, as any access does.
  void CatchUp() { controller_.Advance(clock_.Now()); }
  // Plays the bus forward until every frame that can still go has gone: the device goes on
  // sending what was requested after its host has let go of the link.
  void Drain() { controller_.Advance(Nanos::max()); }

  const CanControllerStats& stats() const { return controller_.stats(); }

 private:
  Clock& clock_;
  SimulatedBus bus_;
  CanController controller_;
};

}  // namespace nexo::can

#endif  // NEXO_CAN_CAN_MODULE_H_

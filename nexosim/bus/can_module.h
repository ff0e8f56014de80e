// can_module.h: the interface device's CAN module as nexosim has it: the register model of
// can_controller.h on the simulated bus of simulated_bus.h, as one DeviceMemory.
//
// Not thread-safe: one thread calls everything, as nexosim does.
#ifndef NEXOSIM_BUS_CAN_MODULE_H_
#define NEXOSIM_BUS_CAN_MODULE_H_

#include <vector>

#include "can/can_controller.h"
#include "can/can_registers.h"
#include "can/clock.h"
#include "can/device_memory.h"
#include "can/register_access.h"
#include "nexosim/bus/simulated_bus.h"

namespace nexosim::bus {

class CanModule final : public can::DeviceMemory {
 public:
  // `clock` and `observer` (may be null) must outlive the module.
  CanModule(can::Clock& clock, SimulatedBusConfig config, BusObserver* observer)
      : clock_(clock), bus_(config, observer), controller_(clock, bus_, {config.osc_hz}) {}

  // Frames that other nodes will send, in the order given.
  void Inject(std::vector<InjectedFrame> frames) { bus_.Inject(std::move(frames)); }
  void Answer(const can::CanFrame& frame, can::Nanos at) { bus_.Answer(frame, at); }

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
  void Drain() { controller_.Advance(can::Nanos::max()); }

  // What the interface firmware does at the start of every session, so that the session starts
  // where its host expects: every pending transmission aborted and the module in configuration
  // mode, once the frame on the wire (if one is) has ended.
  void StartSession();
  // The part's reset (docs/simulator.md, "The module").
  void Reset(can::ResetKind kind) { controller_.Reset(kind); }

  const can::CanControllerStats& stats() const { return controller_.stats(); }
  const can::CanController& controller() const { return controller_; }

 private:
  can::Clock& clock_;
  SimulatedBus bus_;
  can::CanController controller_;
};

inline void CanModule::StartSession() {
  can::WriteRegister(controller_, can::kCanControl, can::kModeConfiguration | can::kAbortAll);
  // The firmware waits on CANSTAT for as long as the frame on the wire lasts: that wait is
  // played here, ahead of the clock, so that the session's first access finds the mode.
  if (controller_.mode() != can::kModeConfiguration) {
    if (const std::optional<can::Nanos> end = bus_.wire_end()) controller_.Advance(*end);
  }
  can::WriteRegister(controller_, can::kCanControl, can::kModeConfiguration);
}

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_CAN_MODULE_H_

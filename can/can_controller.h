// can_controller.h: the register model of the interface device's CAN module, and the bus side
// it sits on.
//
// The can folder is that module as every host of it sees it (nexosim, libtalvex.so's adapter
// ports, the firmware's test bench): frames, clock, bit timing, the register map, device memory,
// this model and register access. Each host gives it a bus of its own.
//
// The registers of can_registers.h act when they are accessed; every other address is plain
// memory. The controller starts off the bus (configuration mode) and goes on the bus when the CAN
// control register is written with 0x00, if its bus lets it join; any other value takes it off.
// What a register means is the controller's; how frames travel is the CanBus's: nexosim's
// simulated bus (simulated_bus.h) or a real adapter on the host.
//
// Transmission: a transmit buffer's identifier, length and data are taken when its frame starts.
// Of several pending buffers the one with the highest priority (control bits 1-0) goes first, and
// of equal priorities the higher-numbered buffer (2 before 1 before 0). One frame is on its way
// at a time; it cannot be withdrawn unless its bus says it will never complete. Off the bus
// nothing starts and request bits stay set. A request to leave the bus waits until every
// transmission already requested has gone, as a controller finishes its pending messages before
// it changes mode; the status register shows the new mode only then. Requests made after the
// leave request (or withdrawn and made again) wait for the next time on the bus. When the bus
// is stalled (nothing the controller sends can complete), a request to leave takes effect at
// once, with every request left pending.
//
// Reception: frames from other nodes meet the acceptance masks and filters: mask 0 with filters 0
// and 1 for receive buffer 0, mask 1 with filters 2 to 5 for receive buffer 1. An accepted frame
// lands in the first free buffer that accepts it, setting bit 7 of its control register. When
// none is free it waits, and later frames wait behind it, in order; each frame that had to wait
// counts as an overflow. Bit 7 can be cleared by the host, not set.
//
// Time: the controller is lazy. Each Read or Write first asks the clock for the time and lets
// the bus play forward to it. Not thread-safe: one thread calls everything.
#ifndef CAN_CAN_CONTROLLER_H_
#define CAN_CAN_CONTROLLER_H_

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "can/bit_timing.h"
#include "can/can_frame.h"
#include "can/clock.h"
#include "can/device_memory.h"

namespace can {

class CanController;

// The bus side of a controller. The controller calls these from inside its register accesses;
// the bus answers by calling the controller's bus-side members (StartTx, TxDone, ...).
class CanBus {
 public:
  virtual ~CanBus() = default;
  // The controller goes on the bus; false refuses, and the controller stays off it.
  virtual bool Join(CanController& controller, Nanos now) = 0;
  // The controller has left the bus: every frame that was to go before has gone.
  virtual void Leave(CanController& controller) = 0;
  // Plays the bus forward to `now`: starts and completes the controller's frames, delivers the
  // frames of other nodes.
  virtual void Advance(CanController& controller, Nanos now) = 0;
  // True when nothing the controller sends can complete. A frame on its way is then dropped
  // (TxNotSent) and the bus is free from `now`.
  virtual bool DropIfStalled(CanController& controller, Nanos now) = 0;
};

struct CanControllerStats {
  uint64_t frames_sent = 0;      // by the controller, confirmed by its bus
  uint64_t frames_accepted = 0;  // frames of other nodes that passed a filter
  uint64_t frames_rejected = 0;  // frames of other nodes that no filter passed
  uint64_t overflows = 0;        // accepted frames that found no free receive buffer
};

class CanController final : public DeviceMemory {
 public:
  // `clock` and `bus` must outlive the controller.
  CanController(Clock& clock, CanBus& bus);

  bool Read(uint32_t address, std::span<uint8_t> out) override;
  // Fails at the CAN control register, leaving it and what follows unwritten, when the bus
  // refuses to let the controller join.
  bool Write(uint32_t address, std::span<const uint8_t> data) override;

  // Plays the bus forward to `now`, as any access does at the clock's time.
  void Advance(Nanos now);

  // The bus side.
  struct TxContender {
    int buffer = 0;
    Nanos ready{0};  // the later of `bus_free` and the time the request was made
  };
  // The pending buffer that goes next when the bus is free from `bus_free`: the one ready first,
  // then by priority, then the higher-numbered. While leaving, only those requested before.
  std::optional<TxContender> NextTx(Nanos bus_free) const;
  // The frame that the buffer holds as it stands now.
  CanFrame TxFrame(int buffer) const;
  // Takes the buffer's frame as it stands now and marks it on its way.
  CanFrame StartTx(int buffer);
  // The frame on its way has been sent: its request bit clears.
  void TxDone();
  // The frame on its way was not sent: the request stays set and the buffer contends again.
  void TxNotSent();
  std::optional<int> in_flight() const { return in_flight_; }
  // A frame of another node, through the masks and filters into the receive buffers.
  void Receive(const CanFrame& frame);
  // While a leave request waits and nothing more is to go before it: leaves; true when it did.
  bool FinishLeaving();
  // A leave request that waits takes effect now, leaving every request pending: the bus stalled.
  void LeaveStalled();

  bool on_bus() const { return on_bus_; }
  bool leaving() const { return leave_request_.has_value(); }
  // When the controller first went on the bus.
  std::optional<Nanos> first_on_bus() const { return first_on_bus_; }
  // The bit time of the bit timing registers as they stand.
  BitTiming timing() const;
  // A byte of the memory as it stands, the bus not played forward.
  uint8_t Peek(uint32_t address) const { return memory_[address % kDataMemorySize]; }
  const CanControllerStats& stats() const { return stats_; }

 private:
  struct Waiting {
    CanFrame frame;
    uint8_t buffers = 0;  // bit i: receive buffer i accepts it
  };

  bool InRange(uint32_t address, size_t size) const;
  bool TxPending(int buffer) const;

  bool WriteByte(uint32_t address, uint8_t value, Nanos now);
  void WriteTxControl(int buffer, uint8_t value, Nanos now);
  void WriteRxControl(int buffer, uint8_t value);
  bool WriteCanControl(uint8_t value, Nanos now);
  // Takes the controller off the bus in the mode of the control value.
  void LeaveBus(uint8_t value);

  uint8_t AcceptingBuffers(const CanFrame& frame) const;
  bool Place(const Waiting& waiting);
  void DeliverWaiting();

  Clock& clock_;
  CanBus& bus_;
  std::array<uint8_t, kDataMemorySize> memory_{};

  bool on_bus_ = false;
  std::optional<uint8_t> leave_request_;  // control value of a mode change still waiting
  uint8_t leaving_buffers_ = 0;           // requested before that change: still to go before it
  std::optional<Nanos> first_on_bus_;
  std::array<Nanos, 3> tx_requested_{};
  std::optional<int> in_flight_;

  std::deque<Waiting> waiting_;
  CanControllerStats stats_;
};

}  // namespace can

#endif  // CAN_CAN_CONTROLLER_H_

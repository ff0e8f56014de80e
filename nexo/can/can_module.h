// can_module.h: the interface device's CAN module, as a DeviceMemory.
//
// The registers of can_registers.h act when they are accessed; every other address is plain
// memory. The module starts off the bus (configuration mode) and goes on the bus when the CAN
// control register is written with 0x00; any other value takes it off.
//
// Time: the module is lazy. Each Read or Write first asks the clock for the time and plays the
// bus forward to it: a frame leaves its transmit buffer (bit 3 of the control register clears)
// once the clock has passed the frame's end, never earlier. A frame's time is its bit count,
// stuff bits included, times the bit time of the bit timing registers at the oscillator
// frequency; the next frame starts after the three intermission bits.
//
// Transmission: the buffer's identifier, length and data are taken when its frame starts. Of
// several pending buffers the one with the highest priority (control bits 1-0) goes first, and
// of equal priorities the higher-numbered buffer (2 before 1 before 0). A frame on the wire
// cannot be withdrawn. Off the bus nothing starts and request bits stay set. A request to leave
// the bus waits until every transmission already requested has gone, as a controller finishes
// its pending messages before it changes mode; the status register shows the new mode only then.
// Requests made after the leave request (or withdrawn and made again) wait for the next time on
// the bus.
// When acknowledgement is cut off (`ack_limit`), the next frame of the module never completes
// and holds the bus; clearing its request bit stops it, leaving it unsent, and a request to
// leave the bus then takes effect at once, with every request left pending.
//
// Reception: injected frames come from another node. Each goes on the bus `offset` after the
// module first went on the bus (not while it is off the bus, and after the bus is free), then
// meets the acceptance masks and filters: mask 0 with filters 0 and 1 for receive buffer 0, mask
// 1 with filters 2 to 5 for receive buffer 1. An accepted frame lands in the first free buffer
// that accepts it, setting bit 7 of its control register. When none is free it waits, and later
// frames wait behind it, in order; each frame that had to wait counts as an overflow. Bit 7 can
// be cleared by the host, not set.
//
// Every frame that completes on the bus, either way, goes to the BusObserver.
// Not thread-safe: one thread calls everything, as nexosim does.
#ifndef NEXO_CAN_CAN_MODULE_H_
#define NEXO_CAN_CAN_MODULE_H_

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "nexo/can/can_frame.h"
#include "nexo/can/clock.h"
#include "nexo/device_memory.h"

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
  Nanos offset{0};  // after the module first goes on the bus
  CanFrame frame;
};

struct CanModuleConfig {
  uint64_t osc_hz = kDefaultOscHz;  // must be above 0
  // Frames of the module that get acknowledged; from then on none does. Unset: all do.
  std::optional<uint64_t> ack_limit;
};

struct CanModuleStats {
  uint64_t frames_sent = 0;      // by the module, acknowledged
  uint64_t frames_accepted = 0;  // injected frames that passed a filter
  uint64_t frames_rejected = 0;  // injected frames that no filter passed
  uint64_t overflows = 0;        // accepted frames that found no free receive buffer
};

class CanModule final : public DeviceMemory {
 public:
  // `clock` and `observer` (may be null) must outlive the module.
  CanModule(Clock& clock, CanModuleConfig config, BusObserver* observer);

  // Frames that other nodes will send, in the order given.
  void Inject(std::vector<InjectedFrame> frames);

  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;

  // Plays the bus forward to the clock's time, as any access does.
  void CatchUp();
  // Plays the bus forward until every frame that can still go has gone: the device goes on
  // sending what was requested after its host has let go of the link.
  void Drain();

  const CanModuleStats& stats() const { return stats_; }

 private:
  static constexpr int kInjected = -1;
  static constexpr uint8_t kAllTxBuffers = 0x07;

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
  struct Waiting {
    CanFrame frame;
    uint8_t buffers = 0;  // bit i: receive buffer i accepts it
  };

  bool InRange(uint32_t address, size_t size) const;
  void Advance(Nanos now);
  // Of the buffers in `buffers` (bit i: transmit buffer i).
  std::optional<Contender> NextTxContender(uint8_t buffers = kAllTxBuffers) const;
  std::optional<Contender> NextContender() const;
  void StartFrame(const Contender& contender);
  void CompleteFrame();
  CanFrame LatchTxBuffer(int buffer) const;
  bool TxPending(int buffer) const;

  void WriteByte(uint32_t address, uint8_t value, Nanos now);
  void WriteTxControl(int buffer, uint8_t value, Nanos now);
  void WriteRxControl(int buffer, uint8_t value);
  void WriteCanControl(uint8_t value, Nanos now);
  // Takes the module off the bus in the mode of the control value.
  void LeaveBus(uint8_t value);

  void Receive(const CanFrame& frame);
  uint8_t AcceptingBuffers(const CanFrame& frame) const;
  bool Place(const Waiting& waiting);
  void DeliverWaiting();

  Clock& clock_;
  CanModuleConfig config_;
  BusObserver* observer_;
  std::array<uint8_t, kDataMemorySize> memory_{};

  bool on_bus_ = false;
  std::optional<uint8_t> leave_request_;  // control value of a mode change still waiting
  uint8_t leaving_buffers_ = 0;           // requested before that change: still to go before it
  std::optional<Nanos> first_on_bus_;
  Nanos bus_free_{0};
  std::optional<OnWire> wire_;
  std::array<Nanos, 3> tx_requested_{};
  uint64_t acknowledged_ = 0;

  std::vector<InjectedFrame> injected_;
  size_t next_injected_ = 0;
  std::deque<Waiting> waiting_;

  CanModuleStats stats_;
};

}  // namespace nexo::can

#endif  // NEXO_CAN_CAN_MODULE_H_

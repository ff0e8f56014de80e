// can_controller.h: the register model of the interface device's CAN module (the PIC18F458's),
// and the bus side it sits on.
//
// The can folder is that module as every host of it sees it (nexosim, libtalvex.so's adapter
// and SocketCAN ports, the firmware's test bench): frames, clock, bit timing, the register map,
// device memory, this model and register access. Each host gives it a bus of its own.
//
// The registers of can_registers.h act when they are accessed; every other address is plain
// memory. docs/simulator.md ("The module") is the full account; in short:
//
// Modes: CANCON's REQOP asks for a mode, CANSTAT's OPMODE (and its four copies) shows the mode
// the module is in. Power-on and every reset leave it in configuration mode. Leaving
// configuration or disable mode for normal, listen-only or loopback takes 11 recessive bits at
// the bit timing. Leaving normal mode waits until every transmission requested before has gone
// (a frame that nobody acknowledges gives way at once, its request left pending). Bit timing,
// filters and masks take writes only in configuration mode; elsewhere they read back unchanged.
// Only normal mode sends; normal and listen-only receive; loopback sends its frames to its own
// receive buffers, never onto the bus; disable and configuration do neither.
//
// Transmission: of several pending buffers the one with the highest priority (TXPRI) goes first,
// and of equal priorities the higher-numbered buffer (2 before 1 before 0). A buffer's identifier,
// length and data are taken when its frame starts, and take no writes while its request is set.
// Clearing TXREQ, or setting CANCON's ABAT, aborts a request that has not started (TXABT); a
// frame on the wire goes on unless it fails, and is then aborted. A failed attempt sets TXERR
// and counts by the rules of fault_confinement.h; the request stays and the frame goes again.
//
// Reception: receive buffer 0 takes what passes mask 0 with filter 0 or 1, receive buffer 1 what
// passes mask 1 with filters 2 to 5 (RXM may take every frame, or only one kind). A frame that
// finds its buffer full is lost and sets RXB0OVFL or RXB1OVFL; with RXB0DBEN a frame for a full
// buffer 0 goes to buffer 1 if that is free. RXFUL is cleared by the host, never set by it.
//
// Time: the controller is lazy. Each Read or Write first asks the clock for the time and lets
// the bus play forward to it. Not thread-safe: one thread calls everything.
#ifndef CAN_CAN_CONTROLLER_H_
#define CAN_CAN_CONTROLLER_H_

#include <array>
#include <cstdint>
#include <optional>

#include "can/bit_timing.h"
#include "can/can_frame.h"
#include "can/can_registers.h"
#include "can/clock.h"
#include "can/device_memory.h"
#include "can/fault_confinement.h"
#include "can/power_on_contents.h"

namespace can {

class CanController;

// The bus side of a controller. The controller calls these from inside its register accesses;
// the bus answers by calling the controller's bus-side members (StartTx, TxDone, ...).
class CanBus {
 public:
  virtual ~CanBus() = default;
  // The controller asks for normal mode; false refuses, and the controller stays where it is.
  virtual bool Join(CanController& controller, Nanos now) = 0;
  // The controller has left normal mode: every frame that was to go before has gone.
  virtual void Leave(CanController& controller) = 0;
  // Plays the bus forward to `now`: starts and completes the controller's frames, delivers the
  // frames of other nodes.
  virtual void Advance(CanController& controller, Nanos now) = 0;
  // True when nothing the controller sends can complete. A frame on its way is then dropped
  // (TxNotSent) and the bus is free from `now`.
  virtual bool DropIfStalled(CanController& controller, Nanos now) = 0;
  // The module was reset: a frame of its on the wire is cut off, never completed.
  virtual void ModuleReset(CanController&) {}
  // True when joining puts the module on a bus already running, that a controller of its own
  // has synchronised to (an adapter, a SocketCAN interface): normal mode is then reached at
  // once, not after the 11 recessive bits. Its controller keeps the error counts; the bus side
  // reports them (ReportErrorCounts).
  virtual bool Synchronised() const { return false; }
};

struct CanControllerStats {
  uint64_t frames_sent = 0;      // by the controller, confirmed by its bus
  uint64_t frames_accepted = 0;  // frames of other nodes that passed a filter
  uint64_t frames_rejected = 0;  // frames of other nodes that no filter passed
  uint64_t overflows = 0;        // accepted frames lost, their receive buffer full
};

struct CanControllerOptions {
  uint64_t osc_hz = kDefaultOscHz;  // must be above 0
  uint64_t power_on_seed = kDefaultPowerOnSeed;
};

enum class ResetKind {
  kPowerOn,  // buffers, filters and masks get the power-on contents
  kOther,    // MCLR, watchdog: they keep what they held
};

class CanController final : public DeviceMemory {
 public:
  // `clock` and `bus` must outlive the controller. Starts as after power-on.
  CanController(Clock& clock, CanBus& bus, CanControllerOptions options = {});

  bool Read(uint32_t address, std::span<uint8_t> out) override;
  // Fails at CANCON, leaving it and what follows unwritten, when it asks for normal mode and
  // the bus refuses to let the controller join.
  bool Write(uint32_t address, std::span<const uint8_t> data) override;

  // Plays the bus forward to `now`, as any access does at the clock's time.
  void Advance(Nanos now);

  // The part's reset: configuration mode at once, every control and status register at its
  // reset value, nothing pending; a frame on the wire is cut off.
  void Reset(ResetKind kind);

  // The bus side.
  struct TxContender {
    int buffer = 0;
    Nanos ready{0};  // the later of `bus_free`, the time the request was made, and the mode's
  };
  // The pending buffer that goes next when the bus is free from `bus_free`: the one ready first,
  // then by priority, then the higher-numbered. While leaving, only those requested before.
  std::optional<TxContender> NextTx(Nanos bus_free) const;
  // The frame that the buffer holds as it stands now.
  CanFrame TxFrame(int buffer) const;
  // Takes the buffer's frame as it stands now and marks it on its way.
  CanFrame StartTx(int buffer);
  // The frame on its way has been sent: its request clears.
  void TxDone();
  // The frame on its way failed on the bus (TXERR; the counts as fault confinement has them):
  // the request stays, unless an abort was asked for (TXABT).
  void TxFailed(bool acknowledgement_error);
  // The frame on its way was not sent, without an error of its own: the request stays set and
  // the buffer contends again, unless an abort was asked for.
  void TxNotSent();
  // The buffer's frame lost arbitration to another node's (TXLARB); it goes again.
  void TxLostArbitration(int buffer);
  std::optional<int> in_flight() const { return in_flight_; }
  // A frame of another node, through the masks and filters into the receive buffers; passed
  // over unless the module receives (normal, listen-only).
  void Receive(const CanFrame& frame);
  // While a leave request waits and nothing more is to go before it: leaves; true when it did.
  bool FinishLeaving();
  // A leave request that waits takes effect now, leaving every request pending: the bus stalled.
  void LeaveStalled();
  // The error counts the real bus's controller reports (hosted modules).
  void ReportErrorCounts(int tx, int rx);

  // In normal mode: sends and receives.
  bool on_bus() const { return mode_ == kModeNormal; }
  // Takes frames of other nodes: normal or listen-only mode.
  bool receiving() const;
  bool leaving() const { return leave_request_.has_value(); }
  // OPMODE (bits 7-5 in place).
  uint8_t mode() const { return mode_; }
  bool error_passive() const { return errors_.error_passive(); }
  // When the controller first took frames from the bus (normal or listen-only mode).
  std::optional<Nanos> first_on_bus() const { return first_on_bus_; }
  // The bit time of the bit timing registers as they stand.
  BitTiming timing() const;
  uint64_t osc_hz() const { return options_.osc_hz; }
  // A byte of the memory as it stands, the bus not played forward.
  uint8_t Peek(uint32_t address) const { return memory_[address % kDataMemorySize]; }
  const CanControllerStats& stats() const { return stats_; }

 private:
  struct ModeChange {
    uint8_t mode = 0;
    Nanos at{0};
  };
  struct LoopedFrame {
    CanFrame frame;
    Nanos end{0};
  };

  bool InRange(uint32_t address, size_t size) const;
  // The address a host access reaches: the window at 0xF60 shows the buffer WIN chooses.
  uint32_t Reached(uint32_t address) const;
  bool TxPending(int buffer) const;

  bool WriteByte(uint32_t address, uint8_t value, Nanos now);
  void WriteTxControl(int buffer, uint8_t value, Nanos now);
  void WriteRxControl(int buffer, uint8_t value);
  bool WriteCanControl(uint8_t value, Nanos now);
  void RequestMode(uint8_t mode, Nanos now);
  void EnterMode(uint8_t mode, Nanos at);
  // Takes the controller out of normal mode into the mode it waited for.
  void LeaveBus();
  void AbortAll(Nanos now);
  // The buffer's request ends unsent: TXREQ clears, TXABT sets.
  void Abort(int buffer);
  void AdvanceLoopback(Nanos now);
  void UpdateStatus();

  // The filter of the receive buffer that passes the frame, if one does.
  std::optional<int> Passing(int buffer, const CanFrame& frame) const;
  void Store(int buffer, const CanFrame& frame, int filter);
  void Take(const CanFrame& frame);

  Clock& clock_;
  CanBus& bus_;
  const CanControllerOptions options_;
  std::array<uint8_t, kDataMemorySize> memory_{};

  uint8_t mode_ = kModeConfiguration;
  Nanos mode_since_{0};
  bool joined_ = false;                   // the bus let the controller join for normal mode
  std::optional<ModeChange> syncing_;     // waiting for 11 recessive bits
  std::optional<uint8_t> leave_request_;  // the mode that leaving normal mode waits for
  uint8_t leaving_buffers_ = 0;           // requested before that change: still to go before it
  std::optional<Nanos> first_on_bus_;
  std::array<Nanos, 3> tx_requested_{};
  std::optional<int> in_flight_;
  uint8_t abort_asked_ = 0;  // bit i: transmit buffer i's frame on the wire is to be aborted
  std::optional<LoopedFrame> looped_;
  Nanos loop_free_{0};

  FaultConfinement errors_;
  CanControllerStats stats_;
};

}  // namespace can

#endif  // CAN_CAN_CONTROLLER_H_

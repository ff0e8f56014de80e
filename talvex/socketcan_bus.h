// socketcan_bus.h: the CAN module's bus side when the bus is a SocketCAN interface, reached
// through a CAN_RAW socket (socketcan/can_socket.h); the register model stays the controller's.
//
//   Joining: where the interface reports a bit rate of its own, the bit timing registers' rate at
//   the oscillator frequency must be within 1 % of it (what the controllers of one bus tolerate
//   between them); otherwise the join fails and one line on standard error names both rates and
//   the command that sets the interface's. An interface that reports none (vcan, slcan set up by
//   slcand) is taken as it is. Nothing about the interface is ever changed.
//   Leaving: nothing to tell the interface; the controller has let its frames go first, and every
//   frame in flight has been confirmed.
//   Transmission: each frame is written to the socket once, and the kernel gives it back
//   (MSG_CONFIRM). Where the driver echoes frames itself (IFF_ECHO: drivers of real controllers
//   once the frame has gone on the bus, a USB adapter's about a millisecond after it was
//   written), a frame's transmit buffer reads free as soon as the kernel has taken it, so that
//   more frames follow while its echo is on its way: up to `window` frames are in flight, each
//   confirmed by its own echo, in order (tx_window.h). Once the window is full, the next frame
//   waits in its buffer until the window has drained to half, and a reader waiting for it
//   sleeps the bus time of those echoes rather than waking for each. The window is the pace
//   here: the controller's queue and the bus decide when echoes come.
//   Where the CAN core echoes instead, as the frame is written (the serial-line driver, which
//   also passes over an adapter's refusal; vcan's default), the echo tells nothing of the bus:
//   one frame is in flight at a time, its request clearing on its echo, and so that such a
//   driver is never handed frames faster than the bus carries them, a frame is offered no sooner
//   than the previous one's time on the bus at the registers' rate, intermission included,
//   after it was taken.
//   A full queue (ENOBUFS, or EAGAIN for a full socket buffer) leaves the request set, nothing
//   offered behind it, and the frame is offered again once the bus has had the time to carry
//   that frame, kMinRequeueDelay at the least. A frame the kernel has taken is never offered
//   again.
//   The controller's error state the interface reports at the open sets the module's error
//   counts as it joins; error frames keep them up to date (Reception).
//   Stalled: the bus counts as stalled when the oldest frame in flight has waited a whole
//   time-out for its echo, when every offer has been refused for a whole time-out, and while the
//   controller reports bus off (until it reports a restart; nothing is offered meanwhile, as a
//   controller off the bus sends nothing). A request to leave then takes effect at once;
//   otherwise it waits until every frame in flight is confirmed. Frames the kernel still holds
//   then hold the bus, as unacknowledged frames do: nothing more is offered until the oldest
//   one's echo comes, and each is journaled when its echo comes. (A frame whose request clears
//   on its echo is let go by the controller, its request left set; if its echo comes after all,
//   the request clears, if its buffer still asks for that frame.)
//   Reception: frames of other nodes go to the controller's filters while it is on the bus. The
//   socket is looked at on every access while the window has no room or its oldest frame is
//   overdue, otherwise on the first access kLookInterval after the last look: a look is a system
//   call, and a host polling a buffer makes many accesses a frame. Error frames are counted and
//   traced, and set the module's error counts (bus_error_state.h), so that COMSTAT shows the
//   controller's state; only bus off and restart change what the bus does. The interface going
//   down or away (ENETDOWN, ENODEV) or the socket failing loses the port for good, with one line
//   on standard error naming the interface and the system's reason.
//
// Every frame confirmed by its echo, or received while on the bus, goes to the journal, when
// there is one, under the interface's name. Not thread-safe.
#ifndef TALVEX_SOCKETCAN_BUS_H_
#define TALVEX_SOCKETCAN_BUS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "can/bit_timing.h"
#include "can/can_controller.h"
#include "can/clock.h"
#include "socketcan/can_socket.h"
#include "talvex/bus_error_state.h"
#include "talvex/frame_journal.h"
#include "talvex/tx_window.h"

namespace talvex {

inline constexpr std::chrono::milliseconds kMinRequeueDelay{1};
inline constexpr std::chrono::milliseconds kLookInterval{1};
// Frames in flight unless TALVEX_COMn_WINDOW says otherwise, the most it allows: a window that
// drains to half before the next run holds twice what the bus carries while an echo is late.
// Through an echo 1 ms late at 1 Mbit/s, 16 gave 0.82 of the speed without latency and 32 0.99
// (docs/performance.md).
inline constexpr int kDefaultSocketCanWindow = 32;

struct SocketCanBusConfig {
  std::string port_name;                   // names the port in messages ("COM2")
  std::string interface;                   // "can0"
  uint64_t osc_hz = can::kDefaultOscHz;    // the module's oscillator
  int time_out_ms = 1000;                  // for each frame's echo
  int32_t handle = 0;                      // names the link in the trace (trace.h)
  std::optional<uint32_t> interface_rate;  // the rate the interface reports, if it reports one
  int window = kDefaultSocketCanWindow;    // frames in flight at most, 1 or more
  bool driver_echoes = true;               // IFF_ECHO; otherwise one frame at a time
  // The error counts the interface reports at the open (its state), if it reports them.
  std::optional<ErrorCounts> interface_errors = std::nullopt;
};

class SocketCanBus final : public can::CanBus {
 public:
  // `socket` and `clock` must outlive the bus; `journal` may be null.
  SocketCanBus(socketcan::CanSocket& socket, can::Clock& clock, SocketCanBusConfig config,
               std::shared_ptr<FrameJournal> journal);

  // For a reader that finds a transmit buffer busy, or a close: waits at most max_ms until a
  // frame may be offered (an echo frees the window, the time to offer the next frame or a refused
  // one again comes) or, with none to offer, until every frame in flight is confirmed.
  void AwaitProgress(can::CanController& controller, int max_ms);
  // For a close past its time-out: waits at most max_ms for the echoes awaited, offering nothing.
  void AwaitEchoes(can::CanController& controller, int max_ms);
  // Offers the next frame when one may go, as Advance does, without reading the socket first.
  void Step(can::CanController& controller, can::Nanos now);

  bool lost() const { return lost_; }
  // Frames taken by the kernel whose echoes have not come: each may or may not have gone.
  size_t in_flight() const { return window_.size(); }
  // Those of them whose requests cleared as the kernel took them (the driver echoing): the host
  // was told they had gone.
  size_t unconfirmed() const { return config_.driver_echoes ? window_.size() : 0; }
  uint64_t error_frames() const { return error_frames_; }

  bool Join(can::CanController& controller, can::Nanos now) override;
  void Leave(can::CanController& controller) override;
  void Advance(can::CanController& controller, can::Nanos now) override;
  bool DropIfStalled(can::CanController& controller, can::Nanos now) override;
  bool Synchronised() const override { return true; }

 private:
  // Takes in what the socket has, waiting at most `wait` for the first event.
  void Poll(can::CanController& controller, can::Nanos wait);
  void Take(can::CanController& controller, const socketcan::SocketEvent& event);
  // When a frame may be offered: now or later; none while the window has no room or is stalled,
  // or when there is none to offer.
  std::optional<can::Nanos> NextOffer(const can::CanController& controller, can::Nanos now) const;
  bool Overdue(can::Nanos now) const;
  // The echo of the frame in flight, where the CAN core echoes: its request clears.
  void ClearOnEcho(can::CanController& controller, const can::CanFrame& frame);
  void Offer(can::CanController& controller, int buffer, can::Nanos now);
  void Lose(int error);
  void Journal(const can::CanFrame& frame);

  socketcan::CanSocket& socket_;
  can::Clock& clock_;
  SocketCanBusConfig config_;
  std::shared_ptr<FrameJournal> journal_;

  TxWindow window_;
  // Where the CAN core echoes: the buffer of the frame in flight, whose request clears on its
  // echo.
  int echo_buffer_ = 0;
  can::Nanos next_offer_at_{0};  // the last frame taken has had its time on the bus
  // Since when every frame offered has been refused; unset once one is taken.
  std::optional<can::Nanos> refused_since_;
  can::Nanos reoffer_at_{0};
  can::Nanos next_look_{0};
  bool bus_off_ = false;
  bool lost_ = false;
  uint64_t error_frames_ = 0;
  ErrorCounts error_counts_;
};

}  // namespace talvex

#endif  // TALVEX_SOCKETCAN_BUS_H_

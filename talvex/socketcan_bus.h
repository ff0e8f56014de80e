// socketcan_bus.h: the CAN module's bus side when the bus is a SocketCAN interface, reached
// through a CAN_RAW socket (socketcan/can_socket.h); the register model stays the controller's.
//
//   Joining: where the interface reports a bit rate of its own, the bit timing registers' rate at
//   the oscillator frequency must be within 1 % of it (what the controllers of one bus tolerate
//   between them); otherwise the join fails and one line on standard error names both rates and
//   the command that sets the interface's. An interface that reports none (vcan, slcan set up by
//   slcand) is taken as it is. Nothing about the interface is ever changed.
//   Leaving: nothing to tell the interface; the controller has let its frames go first.
//   Transmission: one frame at a time, written to the socket once. Its request clears when the
//   kernel gives it back to this socket (MSG_CONFIRM): drivers of real controllers do that once
//   it has gone on the bus, vcan and the serial-line driver once they have taken it. So that a
//   driver that confirms early (the serial-line driver, which passes over an adapter's refusal)
//   is never handed frames faster than the bus carries them, a frame is offered no sooner than
//   the previous one's time on the bus at the registers' rate, intermission included, after it
//   was taken. A full queue (ENOBUFS) leaves the request set, and the frame is offered again
//   once the bus has had the time to carry that frame, kMinRequeueDelay at the least. A frame
//   the kernel has taken is never offered again.
//   The controller's error state the interface reports at the open sets the module's error
//   counts as it joins; error frames keep them up to date (Reception).
//   Stalled: the bus counts as stalled when the echo of the frame on its way has not come for a
//   whole time-out, when every offer has been refused for a whole time-out, and while the
//   controller reports bus off (until it reports a restart; nothing is offered meanwhile, as a
//   controller off the bus sends nothing). A request to leave then takes
//   effect at once. A frame the kernel still holds then holds the bus, as an unacknowledged
//   frame does: nothing more is offered until its echo comes; then it is journaled, and its
//   request clears if its buffer still asks for that frame.
//   Reception: frames of other nodes go to the controller's filters while it is on the bus. The
//   socket is looked at on every access while an echo is awaited (a stalled frame's too), otherwise
//   on the first access kLookInterval after the last look: a look is a system call, and a host
//   polling a buffer makes many accesses a frame. Error frames are counted and traced, and set
//   the module's error counts (bus_error_state.h), so that COMSTAT shows the controller's state;
//   only bus off and restart change what the bus does. The interface going down or away (ENETDOWN,
//   ENODEV) or the socket failing loses the port for good, with one line on standard error naming
//   the interface and the system's reason.
//
// Every frame confirmed, or received while on the bus, goes to the journal, when there is one,
// under the interface's name. Not thread-safe.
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

namespace talvex {

inline constexpr std::chrono::milliseconds kMinRequeueDelay{1};
inline constexpr std::chrono::milliseconds kLookInterval{1};

struct SocketCanBusConfig {
  std::string port_name;                   // names the port in messages ("COM2")
  std::string interface;                   // "can0"
  uint64_t osc_hz = can::kDefaultOscHz;    // the module's oscillator
  int time_out_ms = 1000;                  // for each frame's echo
  int32_t handle = 0;                      // names the link in the trace (trace.h)
  std::optional<uint32_t> interface_rate;  // the rate the interface reports, if it reports one
  // The error counts the interface reports at the open (its state), if it reports them.
  std::optional<ErrorCounts> interface_errors = std::nullopt;
};

class SocketCanBus final : public can::CanBus {
 public:
  // `socket` and `clock` must outlive the bus; `journal` may be null.
  SocketCanBus(socketcan::CanSocket& socket, can::Clock& clock, SocketCanBusConfig config,
               std::shared_ptr<FrameJournal> journal);

  // For a reader that finds a transmit buffer busy: waits at most max_ms for the echo of the
  // frame on its way, or for the time to offer the next frame or a refused one again.
  void AwaitProgress(can::CanController& controller, int max_ms);
  // Offers the next frame when one may go, as Advance does, without reading the socket first.
  void Step(can::CanController& controller, can::Nanos now);

  bool lost() const { return lost_; }
  // A frame taken by the kernel whose echo has not come: it may or may not have gone.
  bool unconfirmed() const { return sending_ || abandoned_; }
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
  void TakeEcho(can::CanController& controller, const can::CanFrame& frame);
  void Offer(can::CanController& controller, int buffer, can::Nanos now);
  void Lose(int error);
  void Journal(const can::CanFrame& frame);

  socketcan::CanSocket& socket_;
  can::Clock& clock_;
  SocketCanBusConfig config_;
  std::shared_ptr<FrameJournal> journal_;

  std::optional<can::CanFrame> sending_;  // taken by the kernel, its echo still to come
  can::Nanos sent_at_{0};
  can::Nanos next_offer_at_{0};  // the last frame taken has had its time on the bus
  // A frame on its way when the bus was found stalled; the kernel may still send it.
  struct Abandoned {
    can::CanFrame frame;
    int buffer = 0;
  };
  std::optional<Abandoned> abandoned_;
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

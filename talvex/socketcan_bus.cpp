#include "talvex/socketcan_bus.h"

#include <linux/can/error.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "candump/candump_format.h"
#include "serial/deadline.h"
#include "talvex/bus_error_state.h"
#include "talvex/trace.h"

namespace talvex {

using can::CanController;
using can::CanFrame;
using can::Nanos;
using socketcan::ReceiveStatus;
using socketcan::SendStatus;
using socketcan::SocketEvent;

SocketCanBus::SocketCanBus(socketcan::CanSocket& socket, can::Clock& clock,
                           SocketCanBusConfig config, std::shared_ptr<FrameJournal> journal)
    : socket_(socket),
      clock_(clock),
      config_(std::move(config)),
      journal_(std::move(journal)),
      window_(config_.driver_echoes ? config_.window : 1) {}

bool SocketCanBus::Join(CanController& controller, Nanos) {
  if (config_.interface_rate) {
    const uint64_t rate = controller.timing().BitRate(config_.osc_hz);
    const uint64_t own = *config_.interface_rate;
    if ((rate > own ? rate - own : own - rate) * 100 > own) {
      std::fprintf(stderr,
                   "talvex: %s: CAN bit rate %llu bit/s (bit timing registers 0x%02X 0x%02X 0x%02X "
                   "at %llu Hz) differs from %s's %llu bit/s; set the interface's with: ip link "
                   "set %s type can bitrate %llu\n",
                   config_.port_name.c_str(), static_cast<unsigned long long>(rate),
                   controller.Peek(can::kBitTiming1), controller.Peek(can::kBitTiming2),
                   controller.Peek(can::kBitTiming3),
                   static_cast<unsigned long long>(config_.osc_hz), config_.interface.c_str(),
                   static_cast<unsigned long long>(own), config_.interface.c_str(),
                   static_cast<unsigned long long>(rate));
      return false;
    }
  }
  refused_since_.reset();
  if (config_.interface_errors) {
    error_counts_ = *config_.interface_errors;
    controller.ReportErrorCounts(error_counts_.tx, error_counts_.rx);
  }
  // What came while off the bus is not for the module: taken in now, it is passed over.
  Poll(controller, Nanos(0));
  return !lost_;
}

void SocketCanBus::Leave(CanController&) { refused_since_.reset(); }

bool SocketCanBus::Overdue(Nanos now) const {
  return window_.Overdue(now, std::chrono::milliseconds(config_.time_out_ms));
}

void SocketCanBus::Advance(CanController& controller, Nanos now) {
  if (!window_.has_room() || Overdue(now) || now >= next_look_) {
    next_look_ = now + kLookInterval;
    Poll(controller, Nanos(0));
  }
  Step(controller, now);
}

std::optional<Nanos> SocketCanBus::NextOffer(const CanController& controller, Nanos now) const {
  // A controller that reports bus off sends nothing until it reports a restart, whatever an
  // interface that loops frames back (vcan) would still echo.
  if (lost_ || bus_off_ || !controller.on_bus() || !window_.has_room() || Overdue(now) ||
      !controller.NextTx(now)) {
    return std::nullopt;
  }
  return std::max(next_offer_at_, refused_since_ ? reoffer_at_ : Nanos(0));
}

void SocketCanBus::Step(CanController& controller, Nanos now) {
  if (lost_ || !controller.on_bus()) return;
  // A leave waits for the echoes of the frames in flight, as for frames still to go.
  if (window_.empty() && controller.FinishLeaving()) return;
  if (const std::optional<Nanos> offer_at = NextOffer(controller, now);
      offer_at && *offer_at <= now) {
    Offer(controller, controller.NextTx(now)->buffer, now);
  }
}

bool SocketCanBus::DropIfStalled(CanController& controller, Nanos now) {
  // What has come and is not yet taken in (an echo, bus off) decides too; but not under a write
  // to the buffer of a frame on its way, which must not see it complete meanwhile.
  if (!controller.in_flight()) Poll(controller, Nanos(0));
  const Nanos time_out = std::chrono::milliseconds(config_.time_out_ms);
  const bool stalled =
      bus_off_ || Overdue(now) || (refused_since_ && now - *refused_since_ >= time_out);
  if (stalled && controller.in_flight()) controller.TxNotSent();
  return stalled;
}

void SocketCanBus::AwaitProgress(CanController& controller, int max_ms) {
  const serial::Deadline deadline(max_ms);
  while (!lost_) {
    const Nanos now = clock_.Now();
    const std::optional<Nanos> offer_at = NextOffer(controller, now);
    if ((offer_at && *offer_at <= now) || (!offer_at && window_.empty()) || deadline.Passed()) {
      return;
    }
    Nanos wait = std::chrono::milliseconds(deadline.RemainingMs());
    if (offer_at) wait = std::min(wait, *offer_at - now);
    const size_t echoes = window_.to_drain();
    if (config_.driver_echoes && echoes > 0 && !Overdue(now)) {
      // The echoes that give the window room come at the bus's pace at the quickest: waking for
      // each would cost the host more than the frame.
      const Nanos run =
          static_cast<int64_t>(echoes) *
          controller.timing().Duration(
              can::FrameBitCount(window_.oldest()) + can::kIntermissionBits, config_.osc_hz);
      socket_.Pause(std::min(wait, run));
      Poll(controller, Nanos(0));
    } else {
      Poll(controller, wait);
    }
  }
}

void SocketCanBus::AwaitEchoes(CanController& controller, int max_ms) {
  const serial::Deadline deadline(max_ms);
  while (!window_.empty() && !lost_ && !deadline.Passed()) {
    Poll(controller, std::chrono::milliseconds(deadline.RemainingMs()));
  }
}

void SocketCanBus::Poll(CanController& controller, Nanos wait) {
  SocketEvent event;
  // Only the first Receive may wait; the later ones pass 0, so the loop drains what is queued and
  // returns on kNone.
  for (; !lost_; wait = Nanos(0)) {
    const ReceiveStatus status = socket_.Receive(&event, wait);
    if (status == ReceiveStatus::kNone) return;
    if (status == ReceiveStatus::kFailed) return Lose(socket_.error());
    Take(controller, event);
  }
}

void SocketCanBus::Take(CanController& controller, const SocketEvent& event) {
  switch (event.kind) {
    case SocketEvent::Kind::kEcho:
      TraceAdapterReceived(config_.handle, "echo", candump::FormatCandumpFrame(event.frame));
      if (!window_.Confirm(event.frame, clock_.Now())) return;
      if (!config_.driver_echoes) ClearOnEcho(controller, event.frame);
      return Journal(event.frame);
    case SocketEvent::Kind::kFrame:
      TraceAdapterReceived(config_.handle, "frame", candump::FormatCandumpFrame(event.frame));
      if (!controller.on_bus()) return;
      Journal(event.frame);
      return controller.Receive(event.frame);
    case SocketEvent::Kind::kError: {
      ++error_frames_;
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", event.error_class);
      TraceAdapterReceived(config_.handle, "error", text);
      if (event.error_class & CAN_ERR_BUSOFF) bus_off_ = true;
      if (event.error_class & CAN_ERR_RESTARTED) bus_off_ = false;
      // The module shows the controller's error state in its counts and COMSTAT.
      error_counts_ = FromErrorFrame(event.error_class, event.error_data, error_counts_);
      controller.ReportErrorCounts(error_counts_.tx, error_counts_.rx);
      return;
    }
  }
}

void SocketCanBus::ClearOnEcho(CanController& controller, const CanFrame& frame) {
  if (controller.in_flight()) return controller.TxDone();
  // Let go when the bus stalled, it went after all: a request still standing for it is done.
  if ((controller.Peek(can::kTxBuffers[echo_buffer_]) & can::kTxRequest) &&
      controller.TxFrame(echo_buffer_) == frame) {
    controller.StartTx(echo_buffer_);
    controller.TxDone();
  }
}

void SocketCanBus::Offer(CanController& controller, int buffer, Nanos now) {
  const CanFrame frame = controller.StartTx(buffer);
  TraceFrameSent(config_.handle, candump::FormatCandumpFrame(frame));
  switch (socket_.Send(frame)) {
    case SendStatus::kSent:
      window_.Push(frame, now);
      refused_since_.reset();
      if (config_.driver_echoes) return controller.TxDone();
      // Its echo says nothing of the bus: the next waits until the bus could have carried it.
      echo_buffer_ = buffer;
      next_offer_at_ =
          now + controller.timing().Duration(can::FrameBitCount(frame) + can::kIntermissionBits,
                                             config_.osc_hz);
      return;
    case SendStatus::kQueueFull: {
      controller.TxNotSent();
      const Nanos frame_time =
          controller.timing().Duration(can::FrameBitCount(frame), config_.osc_hz);
      reoffer_at_ = now + std::max<Nanos>(kMinRequeueDelay, frame_time);
      if (!refused_since_) refused_since_ = now;
      return;
    }
    case SendStatus::kFailed:
      controller.TxNotSent();
      return Lose(socket_.error());
  }
}

void SocketCanBus::Lose(int error) {
  if (lost_) return;
  lost_ = true;
  // A cancelled socket loses the port as well, but without a message.
  if (error == ECANCELED) return;
  std::fprintf(stderr, "talvex: %s: %s: %s\n", config_.port_name.c_str(), config_.interface.c_str(),
               std::strerror(error));
}

// The time written is that of the echo or reception, not that of the offer.
void SocketCanBus::Journal(const CanFrame& frame) {
  if (journal_) journal_->Write(frame, clock_.Now(), config_.interface);
}

}  // namespace talvex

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
    : socket_(socket), clock_(clock), config_(std::move(config)), journal_(std::move(journal)) {}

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

void SocketCanBus::Advance(CanController& controller, Nanos now) {
  if (sending_ || abandoned_ || now >= next_look_) {
    next_look_ = now + kLookInterval;
    Poll(controller, Nanos(0));
  }
  Step(controller, now);
}

void SocketCanBus::Step(CanController& controller, Nanos now) {
  if (lost_ || sending_ || abandoned_ || !controller.on_bus() || controller.FinishLeaving()) return;
  if ((refused_since_ && now < reoffer_at_) || now < next_offer_at_) return;
  // A controller that reports bus off sends nothing until it reports a restart, whatever an
  // interface that loops frames back (vcan) would still echo.
  if (bus_off_) return;
  if (const auto next = controller.NextTx(now)) Offer(controller, next->buffer, now);
}

bool SocketCanBus::DropIfStalled(CanController& controller, Nanos now) {
  const Nanos time_out = std::chrono::milliseconds(config_.time_out_ms);
  const bool stalled = bus_off_ || abandoned_ || (sending_ && now - sent_at_ >= time_out) ||
                       (!sending_ && refused_since_ && now - *refused_since_ >= time_out);
  if (!stalled) return false;
  if (sending_ && controller.in_flight()) {
    abandoned_ = Abandoned{*std::exchange(sending_, std::nullopt), *controller.in_flight()};
    controller.TxNotSent();
  }
  return true;
}

void SocketCanBus::AwaitProgress(CanController& controller, int max_ms) {
  if (lost_) return;
  if (sending_) {
    const serial::Deadline deadline(max_ms);
    do {
      Poll(controller, std::chrono::milliseconds(deadline.RemainingMs()));
    } while (sending_ && !lost_ && !deadline.Passed());
    return;
  }
  const Nanos offer_at = std::max(next_offer_at_, refused_since_ ? reoffer_at_ : Nanos(0));
  const Nanos until_offer = offer_at - clock_.Now();
  if (until_offer > Nanos(0)) {
    Poll(controller, std::min<Nanos>(until_offer, std::chrono::milliseconds(max_ms)));
  }
}

void SocketCanBus::Poll(CanController& controller, Nanos wait) {
  SocketEvent event;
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
      return TakeEcho(controller, event.frame);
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

void SocketCanBus::TakeEcho(CanController& controller, const CanFrame& frame) {
  if (sending_ && *sending_ == frame) {
    sending_.reset();
    refused_since_.reset();
    controller.TxDone();
    Journal(frame);
  } else if (abandoned_ && abandoned_->frame == frame) {
    // It went after all: the bus is free again, and a request still standing for it is done.
    const int buffer = std::exchange(abandoned_, std::nullopt)->buffer;
    if (!controller.in_flight() && (controller.Peek(can::kTxBuffers[buffer]) & can::kTxRequest) &&
        controller.TxFrame(buffer) == frame) {
      controller.StartTx(buffer);
      controller.TxDone();
    }
    Journal(frame);
  }
}

void SocketCanBus::Offer(CanController& controller, int buffer, Nanos now) {
  const CanFrame frame = controller.StartTx(buffer);
  TraceFrameSent(config_.handle, candump::FormatCandumpFrame(frame));
  switch (socket_.Send(frame)) {
    case SendStatus::kSent:
      sending_ = frame;
      sent_at_ = now;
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
  if (error == ECANCELED) return;
  std::fprintf(stderr, "talvex: %s: %s: %s\n", config_.port_name.c_str(), config_.interface.c_str(),
               std::strerror(error));
}

void SocketCanBus::Journal(const CanFrame& frame) {
  if (journal_) journal_->Write(frame, clock_.Now(), config_.interface);
}

}  // namespace talvex

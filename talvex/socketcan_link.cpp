#include "talvex/socketcan_link.h"

#include <algorithm>
#include <array>

#include "can/register_access.h"
#include "serial/deadline.h"
#include "talvex/talvex.h"
#include "talvex/unconfirmed.h"

namespace talvex {

SocketCanLink::SocketCanLink(std::unique_ptr<socketcan::CanSocket> socket,
                             std::unique_ptr<can::Clock> clock, SocketCanBusConfig config,
                             std::shared_ptr<FrameJournal> journal)
    : socket_(std::move(socket)),
      clock_(std::move(clock)),
      time_out_ms_(config.time_out_ms),
      osc_hz_(config.osc_hz),
      bus_(*socket_, *clock_, std::move(config), std::move(journal)),
      controller_(*clock_, bus_, {osc_hz_}) {}

int16_t SocketCanLink::Read(uint16_t address, uint8_t count, int16_t, uint8_t* buffer) {
  std::lock_guard lock(mutex_);
  if (!socket_) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  std::array<uint8_t, 255> bytes;
  const auto read = std::span(bytes).first(count);
  if (!controller_.Read(address, read)) {
    return bus_.lost() ? TALVEX_ERR_PORT_LOST : TALVEX_ERR_REFUSED;
  }
  if (can::ShowsTxRequest(address, read)) {
    bus_.AwaitProgress(controller_, kEchoWaitMs);
    bus_.Step(controller_, clock_->Now());
    for (size_t i = 0; i < read.size(); ++i) read[i] = controller_.Peek(address + i);
  }
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  std::copy(read.begin(), read.end(), buffer);
  return 1;
}

int16_t SocketCanLink::Write(uint16_t address, std::span<const uint8_t> data, int16_t) {
  std::lock_guard lock(mutex_);
  if (!socket_) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  const bool written = controller_.Write(address, data);
  // A frame just requested goes to the socket now, not at the next access.
  if (written) bus_.Step(controller_, clock_->Now());
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  return written ? 1 : TALVEX_ERR_REFUSED;
}

bool SocketCanLink::HasWorkLeft() const {
  return controller_.in_flight() || bus_.in_flight() > 0 || controller_.leaving() ||
         (controller_.on_bus() && controller_.NextTx(can::Nanos(0)));
}

int16_t SocketCanLink::Close() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A call in flight: its wait ends at once, and so does everything the close would wait for.
    socket_->Interrupt();
    lock.lock();
  }
  const serial::Deadline deadline(time_out_ms_);
  for (;;) {
    controller_.Advance(clock_->Now());
    if (bus_.lost() || !HasWorkLeft()) break;
    if (deadline.Passed()) {
      // The echoes of the frames taken are awaited, and nothing is offered after them.
      bus_.AwaitEchoes(controller_, kEchoWaitMs);
      break;
    }
    bus_.AwaitProgress(controller_, std::min(kEchoWaitMs, deadline.RemainingMs()));
  }
  // Frames whose requests cleared as the kernel took them and whose echoes never came may or may
  // not have gone: the host is told how many, so that it counts only what the echoes confirmed.
  // A request still standing is a frame that never went (refused by the kernel until the bus
  // counted as stalled) or whose echo, which would clear it, never came: the close fails for it
  // too, or a host that put its last frame and left would take it as gone.
  const uint64_t unconfirmed = bus_.unconfirmed();
  const bool held = controller_.in_flight() || bus_.in_flight() > unconfirmed || RequestStands();
  socket_.reset();
  if (unconfirmed > 0) return UnconfirmedResult(unconfirmed);
  return held ? TALVEX_ERR_PORT_LOST : 1;
}

bool SocketCanLink::RequestStands() const {
  return std::any_of(can::kTxBuffers.begin(), can::kTxBuffers.end(), [&](uint32_t buffer) {
    return (controller_.Peek(buffer) & can::kTxRequest) != 0;
  });
}

}  // namespace talvex

#include "talvex/socketcan_link.h"

#include <algorithm>
#include <array>

#include "can/register_access.h"
#include "serial/deadline.h"
#include "talvex/talvex.h"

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
  return controller_.in_flight() || controller_.leaving() ||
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
      // The echo of the last frame taken is awaited, and nothing is offered after it.
      if (controller_.in_flight()) bus_.AwaitProgress(controller_, kEchoWaitMs);
      break;
    }
    bus_.AwaitProgress(controller_, std::min(kEchoWaitMs, deadline.RemainingMs()));
  }
  const bool finished = !bus_.unconfirmed();
  socket_.reset();
  return finished ? 1 : TALVEX_ERR_PORT_LOST;
}

}  // namespace talvex

#include "talvex/adapter_link.h"

#include <algorithm>
#include <array>

#include "can/register_access.h"
#include "serial/deadline.h"
#include "talvex/talvex.h"
#include "talvex/unconfirmed.h"

namespace talvex {

std::unique_ptr<AdapterLink> AdapterLink::Open(std::unique_ptr<AdapterLine> line,
                                               std::unique_ptr<can::Clock> clock,
                                               AdapterBusConfig config,
                                               std::shared_ptr<FrameJournal> journal) {
  std::unique_ptr<AdapterLink> link(
      new AdapterLink(std::move(line), std::move(clock), std::move(config), std::move(journal)));
  if (!link->bus_.Reset(link->controller_)) return nullptr;
  return link;
}

AdapterLink::AdapterLink(std::unique_ptr<AdapterLine> line, std::unique_ptr<can::Clock> clock,
                         AdapterBusConfig config, std::shared_ptr<FrameJournal> journal)
    : line_(std::move(line)),
      clock_(std::move(clock)),
      time_out_ms_(config.time_out_ms),
      osc_hz_(config.osc_hz),
      bus_(*line_, *clock_, std::move(config), std::move(journal)),
      controller_(*clock_, bus_, {osc_hz_}) {}

int16_t AdapterLink::Read(uint16_t address, uint8_t count, int16_t, uint8_t* buffer) {
  std::lock_guard lock(mutex_);
  if (!line_) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  std::array<uint8_t, 255> bytes;
  const auto read = std::span(bytes).first(count);
  // The adapter's error state comes in where a host looks at it.
  if (address <= can::kTxErrorCount && address + count > can::kComStatus) {
    bus_.AskStatus(controller_);
  }
  if (!controller_.Read(address, read))
    return bus_.lost() ? TALVEX_ERR_PORT_LOST : TALVEX_ERR_REFUSED;
  if (can::ShowsTxRequest(address, read)) {
    bus_.AwaitProgress(controller_, kBusyWaitMs);
    for (size_t i = 0; i < read.size(); ++i) read[i] = controller_.Peek(address + i);
  }
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  std::copy(read.begin(), read.end(), buffer);
  return 1;
}

int16_t AdapterLink::Write(uint16_t address, std::span<const uint8_t> data, int16_t) {
  std::lock_guard lock(mutex_);
  if (!line_) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  const bool written = controller_.Write(address, data);
  // A frame just requested goes to the adapter now, not at the next access.
  if (written) bus_.Step(controller_, clock_->Now());
  if (bus_.lost()) return TALVEX_ERR_PORT_LOST;
  return written ? 1 : TALVEX_ERR_REFUSED;
}

bool AdapterLink::HasWorkLeft() const {
  return controller_.in_flight() || bus_.in_flight() > 0 || controller_.leaving() ||
         (controller_.on_bus() && controller_.NextTx(can::Nanos(0)));
}

int16_t AdapterLink::Close() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A call in flight: its wait ends at once, and so does everything the close would wait for.
    line_->Interrupt();
    lock.lock();
  }
  const serial::Deadline deadline(time_out_ms_);
  for (;;) {
    controller_.Advance(clock_->Now());
    if (bus_.lost() || !HasWorkLeft()) break;
    if (deadline.Passed()) {
      // The answers to the last offers are awaited, and nothing is offered after them.
      bus_.AwaitAnswers(controller_, kBusyWaitMs);
      break;
    }
    bus_.AwaitProgress(controller_, std::min(kBusyWaitMs, deadline.RemainingMs()));
  }
  // A frame left in its buffer shows as not sent; one taken from it and not confirmed may or may
  // not have gone, or was refused after the host had been told it had: the host is told how
  // many, so that it counts only what reached the bus.
  const uint64_t unconfirmed = bus_.unconfirmed();
  const bool held = controller_.in_flight().has_value();
  line_.reset();
  if (unconfirmed > 0) return UnconfirmedResult(unconfirmed);
  return held ? TALVEX_ERR_PORT_LOST : 1;
}

}  // namespace talvex

// adapter_link.h: an open adapter port. The interface device's CAN module lives here, in the
// library: the register model that nexosim has (can_controller.h), on the adapter as its bus
// (adapter_bus.h). Plain memory outside the registers behaves as in nexosim.
//
// Results are those of talvex.h: an access outside the memory, and a write that the module
// refuses (going on the bus at a rate the adapter cannot set, or an adapter that does not
// answer the commands), give TALVEX_ERR_REFUSED; once the line is lost every call gives
// TALVEX_ERR_PORT_LOST, at once. A failed read leaves the buffer as it was. The retry count
// has nothing to retry: register accesses never leave the library. A read that finds a
// transmit buffer busy waits up to kBusyWaitMs for the adapter's next answer, so that a host
// polling the buffer does not spin. Closing lets the module finish, for at most the time-out,
// what it still has to do (the frames requested, a leave of the bus with its C), as the
// interface device goes on after its host lets go; it fails (TALVEX_ERR_UNCONFIRMED minus their
// number) when frames taken from their buffers were not confirmed by then (refused until the bus
// counted as stalled, or their answers never came): the host was told they had gone. Frames still
// in their buffers stay there, requested: a host sees that they have not gone. Thread-safe: calls
// are taken one at a time; Close() may come from another thread while a call is in flight, which
// then ends at once with TALVEX_ERR_PORT_LOST.
#ifndef TALVEX_ADAPTER_LINK_H_
#define TALVEX_ADAPTER_LINK_H_

#include <memory>
#include <mutex>

#include "can/can_controller.h"
#include "can/clock.h"
#include "talvex/adapter_bus.h"
#include "talvex/adapter_line.h"
#include "talvex/memory_link.h"

namespace talvex {

inline constexpr int kBusyWaitMs = 20;

class AdapterLink final : public MemoryLink {
 public:
  // Opens the link: the adapter is put into a known state first. nullptr when it does not
  // answer within the time-out.
  static std::unique_ptr<AdapterLink> Open(std::unique_ptr<AdapterLine> line,
                                           std::unique_ptr<can::Clock> clock,
                                           AdapterBusConfig config,
                                           std::shared_ptr<FrameJournal> journal);

  int16_t Read(uint16_t address, uint8_t count, int16_t retries, uint8_t* buffer) override;
  int16_t Write(uint16_t address, std::span<const uint8_t> data, int16_t retries) override;
  // Once only; the port is closed when it returns, and later calls return
  // TALVEX_ERR_UNKNOWN_HANDLE.
  int16_t Close() override;

 private:
  AdapterLink(std::unique_ptr<AdapterLine> line, std::unique_ptr<can::Clock> clock,
              AdapterBusConfig config, std::shared_ptr<FrameJournal> journal);
  // Whether the module has frames to send or a leave of the bus to finish.
  bool HasWorkLeft() const;

  std::mutex mutex_;
  // Null once closed; the bus, which reads and writes it, is not used again then.
  std::unique_ptr<AdapterLine> line_;
  const std::unique_ptr<can::Clock> clock_;
  const int time_out_ms_;
  const uint64_t osc_hz_;
  AdapterBus bus_;
  can::CanController controller_;
};

}  // namespace talvex

#endif  // TALVEX_ADAPTER_LINK_H_

// socketcan_link.h: an open SocketCAN port. The interface device's CAN module lives here, in the
// library, as on an adapter port (adapter_link.h), with a SocketCAN interface as its bus
// (socketcan_bus.h).
//
// Results are those of talvex.h: an access outside the memory, and a write that the module
// refuses (going on the bus at a rate other than the interface's), give TALVEX_ERR_REFUSED;
// once the interface is lost every call gives TALVEX_ERR_PORT_LOST, at once. A failed read
// leaves the buffer as it was; the retry count has nothing to retry. A read that finds a
// transmit buffer busy waits up to kEchoWaitMs for the frame to go (an echo freeing the window of
// frames in flight, or its time to be offered), so that a host polling the buffer does not spin.
// Closing lets the module finish, for at most the time-out, the frames requested, their echoes
// and a leave of the bus. It fails with TALVEX_ERR_UNCONFIRMED minus their number when frames
// whose requests cleared as the kernel took them never echoed (they may not have gone), as an
// adapter port's close does, and otherwise with TALVEX_ERR_PORT_LOST while a request still stands:
// a frame the kernel refused until the bus counted as stalled, or one whose echo, clearing its
// request, never came. Frames still in their buffers stay there, requested.
// Thread-safe: calls are taken one at a time; Close() may come from another thread while a call
// is in flight, which then ends at once with TALVEX_ERR_PORT_LOST.
#ifndef TALVEX_SOCKETCAN_LINK_H_
#define TALVEX_SOCKETCAN_LINK_H_

#include <memory>
#include <mutex>

#include "can/can_controller.h"
#include "can/clock.h"
#include "socketcan/can_socket.h"
#include "talvex/memory_link.h"
#include "talvex/socketcan_bus.h"

namespace talvex {

inline constexpr int kEchoWaitMs = 20;

class SocketCanLink final : public MemoryLink {
 public:
  SocketCanLink(std::unique_ptr<socketcan::CanSocket> socket, std::unique_ptr<can::Clock> clock,
                SocketCanBusConfig config, std::shared_ptr<FrameJournal> journal);

  int16_t Read(uint16_t address, uint8_t count, int16_t retries, uint8_t* buffer) override;
  int16_t Write(uint16_t address, std::span<const uint8_t> data, int16_t retries) override;
  // Once only; the socket is closed when it returns, and later calls return
  // TALVEX_ERR_UNKNOWN_HANDLE.
  int16_t Close() override;

 private:
  // Whether the module has frames to send or a leave of the bus to finish.
  bool HasWorkLeft() const;
  // Whether a transmit buffer's request is set, whatever the mode.
  bool RequestStands() const;

  std::mutex mutex_;
  // Null once closed; the bus, which reads and writes it, is not used again then.
  std::unique_ptr<socketcan::CanSocket> socket_;
  const std::unique_ptr<can::Clock> clock_;
  const int time_out_ms_;
  const uint64_t osc_hz_;
  SocketCanBus bus_;
  can::CanController controller_;
};

}  // namespace talvex

#endif  // TALVEX_SOCKETCAN_LINK_H_

// bus_peer.h: the link between two simulated buses that stand for one: nexosim's and the bus of
// a target simulated in another process (nexosim --target-firmware).
//
// Each side sends the frames its own controller completed, with the time each ended; the other
// side puts them on its bus as another node's from that time on, as soon as the bus is free. Both
// sides' clocks read the wall clock (the target's simulation is held to it), so a side that runs
// late still meets the frames at their spacing. One frame is one message of a datagram socket
// (a socket pair's end): the end time (8 bytes, nanoseconds, low first), identifier (4 bytes,
// low first), flags (bit 0 extended, bit 1 remote), length and the 8 data bytes. A one-byte
// message says that the far side runs. Not thread-safe.
#ifndef NEXOSIM_BUS_BUS_PEER_H_
#define NEXOSIM_BUS_BUS_PEER_H_

#include <vector>

#include "can/can_frame.h"

namespace nexosim::bus {

class BusPeer {
 public:
  // Takes `fd` (a SOCK_SEQPACKET socket) and closes it when destroyed.
  explicit BusPeer(int fd) : fd_(fd) {}
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  struct TimedFrame {
    can::CanFrame frame;
    can::Nanos end{0};
  };

  void Send(const can::CanFrame& frame, can::Nanos end);
  void SendRunning();
  // The frames that have come, without waiting; `running` set when the far side said it runs.
  std::vector<TimedFrame> Receive(bool* running = nullptr);
  // Waits up to `ms` for something to come; false when nothing did.
  bool WaitReadable(int ms) const;
  // The far side has gone.
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool closed_ = false;
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_BUS_PEER_H_

// bus_peer.h: the link between two simulated buses that stand for one: nexosim's and the bus of
// a target simulated in another process (nexosim --target-firmware).
//
// Each side sends the frames its own controller completed, with the time each ended; the other
// side puts them on its bus as another node's from that time on, as soon as the bus is free.
// nexosim's bus keeps to its host, in real time; it also tells how far it has played its bus (the
// horizon: no frame of it ending earlier is still to come), and the target's simulation never
// runs past that time, so that every frame of nexosim's reaches it before the frame's time,
// however late either process is scheduled. One message of a datagram socket (a socket pair's
// end) is one frame: the end time (8 bytes, nanoseconds, low first), identifier (4 bytes, low
// first), flags (bit 0 extended, bit 1 remote), length and the 8 data bytes; or a horizon (the
// 8 bytes of time alone); or one byte: 1, the far side runs; 2, a reset of the PIC (nexosim asks
// for it once its host has gone; the target's simulation answers it once done, before the frames
// the PIC sends after it). The target's simulation tells its horizon too, so that nexosim knows
// how far the PIC has run. Not thread-safe.
#ifndef NEXOSIM_BUS_BUS_PEER_H_
#define NEXOSIM_BUS_BUS_PEER_H_

#include <optional>
#include <utility>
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
  void SendReset();
  // Every frame of this side's bus that ends before `played` has been sent.
  void SendHorizon(can::Nanos played);
  // The frames that have come, without waiting; the signals that came with them are kept below.
  std::vector<TimedFrame> Receive();
  // The far side has said that it runs.
  bool running() const { return running_; }
  // True once for each reset signal that came.
  bool TakeReset() { return std::exchange(reset_asked_, false); }
  // The frames that came after the last reset signal (or since the start).
  size_t frames_since_reset() const { return frames_since_reset_; }
  // The latest horizon the far side has told, if it has told one.
  std::optional<can::Nanos> horizon() const { return horizon_; }
  // Waits up to `ms` for something to come; false when nothing did.
  bool WaitReadable(int ms) const;
  // The far side has gone.
  bool closed() const { return closed_; }

 private:
  void SendRecord(const uint8_t* record, size_t size);

  int fd_;
  bool closed_ = false;
  bool running_ = false;
  bool reset_asked_ = false;
  size_t frames_since_reset_ = 0;
  std::optional<can::Nanos> horizon_;
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_BUS_PEER_H_

// tx_window.h: the frames a SocketCAN port has handed to the kernel whose echoes are still to
// come, oldest first.
//
// The kernel gives a socket's own frames back (MSG_CONFIRM) in the order it took them, so an
// echo can only confirm the oldest frame in flight; one that is not that frame confirms nothing
// (the frames before it would otherwise pass as sent unseen). Frames alike are told apart by
// their order alone. At most `capacity` frames are in flight. The oldest is overdue once it has
// waited a whole time-out for its echo, counted from when it was taken or from the echo before
// it, whichever came later: a queue of frames that the bus is working through is not stalled.
// Once full, the window has room again only when it has drained to half its capacity, so that
// frames follow in runs and their sender wakes once a run, not once an echo. Not thread-safe.
#ifndef TALVEX_TX_WINDOW_H_
#define TALVEX_TX_WINDOW_H_

#include <cstddef>
#include <deque>

#include "can/can_frame.h"

namespace talvex {

class TxWindow {
 public:
  explicit TxWindow(int capacity) : capacity_(capacity) {}

  bool has_room() const { return !draining_ && frames_.size() < static_cast<size_t>(capacity_); }
  bool empty() const { return frames_.empty(); }
  size_t size() const { return frames_.size(); }
  // The frames to be confirmed before the window has room; 0 when it has.
  size_t to_drain() const;
  // The oldest frame in flight; the window must not be empty.
  const can::CanFrame& oldest() const { return frames_.front().frame; }

  // A frame the kernel has taken at `now`.
  void Push(const can::CanFrame& frame, can::Nanos now);
  // An echo at `now`: true when it is the oldest frame in flight, which it then confirms.
  bool Confirm(const can::CanFrame& echo, can::Nanos now);
  // Whether the oldest frame in flight has waited `time_out` for its echo by `now`.
  bool Overdue(can::Nanos now, can::Nanos time_out) const;

 private:
  struct InFlight {
    can::CanFrame frame;
    can::Nanos taken_at;
  };

  int capacity_;
  std::deque<InFlight> frames_;
  bool draining_ = false;  // filled up, not yet drained to half
  can::Nanos last_echo_at_{0};
};

}  // namespace talvex

#endif  // TALVEX_TX_WINDOW_H_

// can_socket.h: a CAN_RAW socket bound to one SocketCAN interface, as the bus sides read and
// write it.
//
// An interface, so that what is built on it can be tested without AF_CAN against a fake;
// RawCanSocket (raw_can_socket.h) is the real one.
#ifndef SOCKETCAN_CAN_SOCKET_H_
#define SOCKETCAN_CAN_SOCKET_H_

#include <cstdint>

#include "can/can_frame.h"

namespace socketcan {

enum class SendStatus {
  kSent,       // the kernel has taken the frame
  kQueueFull,  // the interface's queue has no room (ENOBUFS): the frame was not taken
  kFailed,     // the interface is down or gone, or the socket failed: error() tells why
};

struct SocketEvent {
  enum class Kind {
    kFrame,  // a frame of another node (or of another socket on this host)
    kEcho,   // a frame of this socket, back from the interface (MSG_CONFIRM)
    kError,  // an error frame of the interface's controller
  };
  Kind kind = Kind::kFrame;
  can::CanFrame frame;         // kFrame and kEcho
  uint32_t error_class = 0;    // kError: the CAN_ERR_* class bits of linux/can/error.h
  uint8_t error_data[8] = {};  // kError: the error frame's data bytes (their details)
};

enum class ReceiveStatus { kEvent, kNone, kFailed };

class CanSocket {
 public:
  virtual ~CanSocket() = default;
  virtual SendStatus Send(const can::CanFrame& frame) = 0;
  // The next event into *event; when none is waiting, waits at most `wait` for one.
  // kFailed when the interface went down or away (error() tells why).
  virtual ReceiveStatus Receive(SocketEvent* event, can::Nanos wait) = 0;
  // Waits `wait` without looking at what comes meanwhile, so that a run of frames arriving one by
  // one wakes nobody; ends early only when interrupted.
  virtual void Pause(can::Nanos wait) = 0;
  // The errno value of the last kFailed.
  virtual int error() const = 0;
  // From any thread: the wait in progress, and every later call, ends at once with kFailed and
  // ECANCELED. For a socket about to be closed while another thread may be waiting on it.
  virtual void Interrupt() = 0;
};

}  // namespace socketcan

#endif  // SOCKETCAN_CAN_SOCKET_H_

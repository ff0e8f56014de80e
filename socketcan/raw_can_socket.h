// raw_can_socket.h: the real CanSocket: a non-blocking CAN_RAW socket bound to one interface.
//
// Its own frames come back to it (CAN_RAW_RECV_OWN_MSGS) marked MSG_CONFIRM, every class of
// error frame is received, and its receive buffer is raised (SO_RCVBUFFORCE where this process
// may, SO_RCVBUF otherwise) so that a burst of frames is not dropped while its reader is busy.
// Frames are taken from the kernel kBatch at a time, and a batch short of full counts as having
// emptied the socket for the next look that may not wait: system calls are what a frame costs.
// The interface is taken as it is: nothing about it is changed.
#ifndef SOCKETCAN_RAW_CAN_SOCKET_H_
#define SOCKETCAN_RAW_CAN_SOCKET_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "socketcan/can_socket.h"

namespace socketcan {

inline constexpr int kReceiveBufferBytes = 1 << 20;
inline constexpr size_t kBatch = 32;

class RawCanSocket final : public CanSocket {
 public:
  // nullptr with *error set to the system's reason when it cannot be bound: no AF_CAN in this
  // kernel (EAFNOSUPPORT), no such interface (ENODEV), an interface that is not up (ENETDOWN)
  // or is no CAN interface.
  static std::unique_ptr<RawCanSocket> Open(const std::string& interface, int* error);
  ~RawCanSocket() override;
  RawCanSocket(const RawCanSocket&) = delete;
  RawCanSocket& operator=(const RawCanSocket&) = delete;

  SendStatus Send(const can::CanFrame& frame) override;
  ReceiveStatus Receive(SocketEvent* event, can::Nanos wait) override;
  void Pause(can::Nanos wait) override;
  int error() const override { return error_; }
  void Interrupt() override;
  // For a caller that waits for it beside other descriptors: readable when an event waits.
  int descriptor() const { return fd_; }

 private:
  RawCanSocket(int fd, int interrupt_fd) : fd_(fd), interrupt_fd_(interrupt_fd) {}

  int fd_;
  int interrupt_fd_;  // an eventfd, readable once interrupted
  std::atomic<bool> interrupted_{false};
  int error_ = 0;
  std::array<SocketEvent, kBatch> batch_;  // taken from the kernel, [next_, received_) not read
  size_t next_ = 0;
  size_t received_ = 0;
  bool emptied_ = false;
};

}  // namespace socketcan

#endif  // SOCKETCAN_RAW_CAN_SOCKET_H_

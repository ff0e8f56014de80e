// fake_can_socket.h: a SocketCAN interface at the far end of a CanSocket, for the tests of the
// mapping.
#ifndef TALVEX_TESTING_FAKE_CAN_SOCKET_H_
#define TALVEX_TESTING_FAKE_CAN_SOCKET_H_

#include <cerrno>
#include <deque>
#include <vector>

#include "socketcan/can_socket.h"

namespace talvex::testing {

// Takes frames and gives them back as echoes, as told.
class FakeCanSocket final : public socketcan::CanSocket {
 public:
  socketcan::SendStatus Send(const can::CanFrame& frame) override {
    ++sends;
    if (send_error != 0) {
      error_ = send_error;
      return socketcan::SendStatus::kFailed;
    }
    if (refusals > 0) {
      --refusals;
      return socketcan::SendStatus::kQueueFull;
    }
    taken.push_back(frame);
    if (echo) Echo(frame);
    return socketcan::SendStatus::kSent;
  }
  socketcan::ReceiveStatus Receive(socketcan::SocketEvent* event, can::Nanos) override {
    if (!events.empty()) {
      *event = events.front();
      events.pop_front();
      return socketcan::ReceiveStatus::kEvent;
    }
    if (receive_error != 0) {
      error_ = receive_error;
      return socketcan::ReceiveStatus::kFailed;
    }
    return socketcan::ReceiveStatus::kNone;
  }
  // Nothing comes meanwhile but what the test makes come.
  void Pause(can::Nanos wait) override { paused += wait; }
  int error() const override { return error_; }
  void Interrupt() override { receive_error = send_error = ECANCELED; }

  void Echo(const can::CanFrame& frame) {
    events.push_back({socketcan::SocketEvent::Kind::kEcho, frame});
  }
  void Arrive(const can::CanFrame& frame) {
    events.push_back({socketcan::SocketEvent::Kind::kFrame, frame});
  }
  void Error(uint32_t error_class) {
    socketcan::SocketEvent event;
    event.kind = socketcan::SocketEvent::Kind::kError;
    event.error_class = error_class;
    events.push_back(event);
  }

  bool echo = true;       // each frame taken comes back at once
  int refusals = 0;       // sends still to refuse as a full queue
  int send_error = 0;     // errno for every send; 0: none
  int receive_error = 0;  // errno once no event is waiting; 0: none
  int sends = 0;          // attempts, refused ones included
  can::Nanos paused{0};   // waited in Pause
  std::vector<can::CanFrame> taken;
  std::deque<socketcan::SocketEvent> events;

 private:
  int error_ = 0;
};

}  // namespace talvex::testing

#endif  // TALVEX_TESTING_FAKE_CAN_SOCKET_H_

// guest_raw_socket.h: test helper, in a guest kernel (guest_test.h): a CAN_RAW socket of the
// test's own on an interface, a node beside the programs under test.
#ifndef TESTS_KERNEL_GUEST_RAW_SOCKET_H_
#define TESTS_KERNEL_GUEST_RAW_SOCKET_H_

#include <linux/can.h>

#include <chrono>
#include <optional>
#include <string>

namespace kernel_test {

class RawSocket {
 public:
  // Bound to `interface`; with `own_frames`, this socket's frames come back to it too.
  RawSocket(const std::string& interface, bool own_frames);
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool bound() const { return bound_; }
  bool Send(const can_frame& frame);

  struct Received {
    can_frame frame{};
    bool confirmed = false;  // MSG_CONFIRM: this socket's own frame, back from the interface
  };
  // The next frame within `bound`; nullopt when none came.
  std::optional<Received> Receive(std::chrono::milliseconds bound);

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace kernel_test

#endif  // TESTS_KERNEL_GUEST_RAW_SOCKET_H_
